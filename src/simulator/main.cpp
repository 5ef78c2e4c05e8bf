// brisa-gateway-sim: a simulated ZX2 gateway (or DALI-USB programmer) with its DALI line.
#include "BrisaVersion.h"
#include "core/platform/ProgramInfoOptions.h"
#include "simulator/server/SimulatorServer.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {
// Set only between a successful start() and the end of run(), so a signal outside that span does
// nothing.
brisa::sim::SimulatorServer* runningServer = nullptr;

void onSignal(int)
{
    if (runningServer)
        runningServer->requestStop();
}
} // namespace

int main(int argc, char* argv[])
{
    // A value means an information option was answered, and that value is the exit status.
    if (const auto status = brisa::answerInfoOption(argc, argv, {"brisa-gateway-sim", BRISA_VERSION, nullptr}))
        return *status;
    QCoreApplication app(argc, argv);
    QString error;
    const auto options = brisa::sim::parseSimOptions(app.arguments().mid(1), &error);
    if (!options) {
        std::fprintf(stderr, "brisa-gateway-sim: %s\n%s", qPrintable(error), qPrintable(brisa::sim::SimOptions::usage()));
        return 2;
    }
    if (options->help) {
        std::fputs(qPrintable(brisa::sim::SimOptions::usage()), stdout);
        return 0;
    }
    // Without --scenario the server gets a default Scenario: default gateway registers, default
    // timing and no devices.
    brisa::sim::Scenario scenario;
    if (!options->scenario.isEmpty()) {
        try {
            scenario = brisa::sim::Scenario::fromFile(options->scenario);
        } catch (const brisa::sim::ScenarioError& e) {
            std::fprintf(stderr, "brisa-gateway-sim: %s\n", e.what());
            return 2;
        }
    }

    // Writing to a closed socket then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    brisa::sim::SimulatorServer server(*options, std::move(scenario));
    if (!server.start(&error)) {
        std::fprintf(stderr, "brisa-gateway-sim: %s\n", qPrintable(error));
        return 1;
    }
    runningServer = &server;
    struct sigaction action {};
    // SIGINT and SIGTERM only ask the server to stop, so run() returns and main exits with 0.
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::printf("%s\n", qPrintable(server.readyLine()));
    // stdout going to a pipe is block-buffered; flushing lets SimulatorProcess::start() see the
    // ready line at once.
    std::fflush(stdout);
    server.run();
    runningServer = nullptr;
    return 0;
}
