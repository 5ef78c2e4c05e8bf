// The link when Modbus answers get lost: the demo site's device search and the readout of 16
// luminaires against the simulator in real DALI timing, over the real stack (brisa-gateway-sim on
// a loopback port, Modbus TCP, the gateway link, the DALI channel), with 0, 10 and 30 % of the
// answers left out by the simulator ("drop"), once with the adaptive answer timeout and once
// with the fixed one (--fixed-timeout), at the default link settings (3 attempts, 500 ms);
// BRISA_BENCH_ADAPTIVE_ONLY=1 runs the adaptive one alone; BRISA_BENCH_TALLY=1 prints after each
// run where its time went per kind of register operation (attempts, unanswered attempts, their
// waits, the retry pauses).
//
// Goals: every device found and every luminaire read every time; with the adaptive timeout 10 %
// loss at most 1.3 times the clean time and 30 % at most 2 times.

#include "BenchSimulator.h"
#include "cli/ConnectionOptions.h"
#include "core/dali/DaliChannel.h"
#include "core/luminaires/GearReadout.h"
#include "core/network/NetworkSubsystem.h"
#include "core/shell/OperationLock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <sstream>

using namespace brisa;

namespace {

constexpr int Luminaires = 16;
constexpr double Losses[] = {0.0, 0.1, 0.3};

double msSince(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

struct Figure {
    double ms = -1;
    int done = -1; // devices found, luminaires read
    int lost = 0;  // "Устройство DALI не ответило" and the like
};

// A connection over the CLI's helper with the DALI channel and the network above it.
struct Rig {
    std::ostringstream sink;
    cli::Output io{std::cout, sink};
    std::unique_ptr<cli::CliConnection> connection;
    SystemClock clock;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    EmptyOfflineStore store;
    std::unique_ptr<DaliChannel> channel;
    std::unique_ptr<ProcessRecord> process;
    std::unique_ptr<network::NetworkSubsystem> net;

    bool open(const QString& port, bool fixed)
    {
        cli::ConnectionOptions options;
        options.mode = ConnectionMode::Tcp;
        options.host = QStringLiteral("127.0.0.1");
        options.port = static_cast<quint16>(port.toUInt());
        options.fixedTimeout = fixed;
        connection = cli::CliConnection::open(options, io);
        if (!connection || !connection->probe())
            return false;
        channel = std::make_unique<DaliChannel>(connection->access(), prompts, store, [] { return 3; });
        process = std::make_unique<ProcessRecord>(channel->flags());
        net = std::make_unique<network::NetworkSubsystem>(network::NetworkSubsystem::Services{
            connection->access(), *channel, *process, clock, prompts, status, [] { return 3; }});
        return true;
    }

    // The core's search driven by a 10 ms timer, as the window drives it.
    Figure search()
    {
        QTimer tick;
        tick.setInterval(10);
        QEventLoop loop;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (!net->search.step())
                loop.quit();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        net->search.start();
        tick.start();
        loop.exec();
        return {msSince(elapsed), static_cast<int>(net->model.presentAddresses().size()),
                static_cast<int>(prompts.messages.size())};
    }

    Figure readout()
    {
        QElapsedTimer elapsed;
        elapsed.start();
        int read = 0;
        for (int a = 0; a < Luminaires; ++a) {
            luminaires::GearReadout r(*channel, a, 6, 3);
            r.steps().runToEnd();
            if (r.reading().settings() && r.reading().firmware != QStringLiteral("--"))
                ++read;
        }
        return {msSince(elapsed), read, static_cast<int>(prompts.messages.size())};
    }
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray luminaireScenario()
{
    return QStringLiteral(R"({"timing": {"mode": "real"}, "devices": [{"kind": "gear", "count": %1,
        "shortAddress": 0, "deviceType": 6, "firmware": "2.7", "memory": {"0": {"255": 60}}}]})")
        .arg(Luminaires)
        .toUtf8();
}

// BRISA_BENCH_TALLY=1: where the time of a run went, per kind of register operation.
void printTally(const LinkTally& tally, double loss, bool fixed)
{
    std::printf("    %s, %.0f %% lost: operation  ops failed attempts unanswered  waited ms  paused ms\n",
                fixed ? "fixed" : "adaptive", loss * 100);
    for (const auto& [name, k] : tally.kinds)
        std::printf("      %-10s %6d %6d %8d %10d %10lld %10lld\n", qPrintable(name), k.operations, k.failed, k.attempts,
                    k.unanswered, static_cast<long long>(k.unansweredWait.count()),
                    static_cast<long long>(k.pauses.count()));
}

// One table: per loss the adaptive and the fixed figures; returns the number of missed goals.
int benchTable(const char* title, const QByteArray& scenario, int expected, Figure (Rig::*run)())
{
    bench::BenchSimulator sim;
    if (!sim.start(scenario)) {
        std::cerr << "cannot start the simulator\n";
        return 1;
    }
    std::printf("%s (%d expected)\n", title, expected);
    std::printf("  loss   adaptive ms  done  ratio  unanswered |   fixed ms  done  ratio  unanswered\n");
    int missed = 0;
    double clean[2] = {0, 0};
    // BRISA_BENCH_ADAPTIVE_ONLY=1 leaves out the (slow) fixed-timeout runs.
    const int kinds = qEnvironmentVariableIntValue("BRISA_BENCH_ADAPTIVE_ONLY") == 1 ? 1 : 2;
    for (const double loss : Losses) {
        Figure figures[2];
        for (int fixed = 0; fixed < kinds; ++fixed) {
            sim.process.command(QStringLiteral("drop 0"));
            Rig rig;
            if (!rig.open(sim.port, fixed == 1)) {
                std::cerr << "cannot connect to the simulator\n";
                return missed + 1;
            }
            sim.process.command(QStringLiteral("drop %1").arg(loss));
            rig.connection->link().clearTally();
            figures[fixed] = (rig.*run)();
            if (qEnvironmentVariableIntValue("BRISA_BENCH_TALLY") == 1)
                printTally(rig.connection->link().tally(), loss, fixed == 1);
            if (loss == 0.0)
                clean[fixed] = figures[fixed].ms;
        }
        const double goal = loss == 0.0 ? 1.0 : loss <= 0.1 ? 1.3 : 2.0;
        const double ratio = figures[0].ms / clean[0];
        const bool met = figures[0].done == expected && ratio <= goal + 1e-9;
        missed += met ? 0 : 1;
        std::printf("  %3.0f %%  %10.0f  %4d  %5.2f%s %10d | %10.0f  %4d  %5.2f  %10d\n", loss * 100, figures[0].ms,
                    figures[0].done, ratio, met ? " " : "!", figures[0].lost, figures[1].ms, figures[1].done,
                    kinds == 2 ? figures[1].ms / clean[1] : 0.0, figures[1].lost);
    }
    sim.process.command(QStringLiteral("drop 0"));
    return missed;
}

} // namespace

int main(int argc, char* argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir data;
    qputenv("BRISA_DATA_DIR", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    const QByteArray demo = readFile(QStringLiteral(BRISA_SOURCE_DIR "/scenarios/demo-site.json"));
    if (demo.isEmpty()) {
        std::cerr << "cannot read scenarios/demo-site.json\n";
        return 1;
    }
    std::printf("lost Modbus answers: adaptive and fixed answer timeout; ratio to the clean run of the same kind "
                "(! marks a missed goal: all done, 10 %% within 1.3, 30 %% within 2)\n");
    const int expected = qEnvironmentVariableIsSet("BRISA_BENCH_DEMO_DEVICES")
        ? qEnvironmentVariableIntValue("BRISA_BENCH_DEMO_DEVICES") : 22; // the demo site's devices
    int missed = benchTable("device search of the demo site", demo, expected, &Rig::search);
    missed += benchTable("readout of 16 luminaires", luminaireScenario(), Luminaires, &Rig::readout);
    return missed == 0 ? 0 : 1;
}
