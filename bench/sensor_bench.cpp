// The sensor page's DALI costs against the simulated Quadris in real DALI timing, over the real
// stack (brisa-gateway-sim on a loopback port, Modbus TCP, the gateway link with its 25 ms pauses,
// the DALI channel):
//
// - the page readout of a motion channel: binding the sensor (QUERY DEVICE TYPE, pair query) and
//   the readout (12 queries), 14 transactions. Its floor: each query is a confirmed write of
//   register 25 followed by 25 ms and a read of register 24 that starts 25 ms late, so 50 ms of
//   fixed waits, or the bus time of the exchange when that is longer. Goal: at most 1.10 x floor.
// - the 2 s state and illuminance update while the page sits idle on a light channel (state code,
//   status, actual level): the processor time it takes as a share of one core. Goal: below 1 %.

#include "BenchSimulator.h"
#include "cli/ConnectionOptions.h"
#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/QuadrisReadout.h"
#include "core/sensors/QuadrisSensor.h"
#include "core/shell/OperationLock.h"
#include "simulator/SimulatorProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

using namespace brisa;

namespace {

constexpr double MandatedQueryWaitMs = 50.0; // 25 ms after the write + 25 ms before the read
constexpr int ReadoutTransactions = 14;
constexpr double StateUpdatePeriodMs = 2000.0;

double cpuMs()
{
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct Rig {
    std::ostringstream sink;
    cli::Output io{std::cout, sink};
    std::unique_ptr<cli::CliConnection> connection;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    std::unique_ptr<DaliChannel> channel;
    std::unique_ptr<ProcessRecord> process;
    std::unique_ptr<sensors::QuadrisSensor> quadris;

    bool open(int port)
    {
        cli::ConnectionOptions options;
        options.mode = ConnectionMode::Tcp;
        options.host = QStringLiteral("127.0.0.1");
        options.port = static_cast<quint16>(port);
        connection = cli::CliConnection::open(options, io);
        if (!connection || !connection->probe())
            return false;
        channel = std::make_unique<DaliChannel>(connection->access(), prompts, store, [] { return 3; });
        process = std::make_unique<ProcessRecord>(channel->flags());
        quadris = std::make_unique<sensors::QuadrisSensor>(*channel, *process);
        return true;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir data;
    qputenv("BRISA_DATA_DIR", data.path().toLocal8Bit());
    QCoreApplication app(argc, argv);

    QFile scenario(data.filePath(QStringLiteral("sensor.json")));
    if (!scenario.open(QIODevice::WriteOnly))
        return 1;
    scenario.write(R"({"timing": {"mode": "real"}, "devices": [
        {"kind": "quadris", "motionAddress": 20, "lightAddress": 21, "groups": [3]}]})");
    scenario.close();
    sim::SimulatorProcess sim(QStringLiteral(BRISA_BIN_DIR "/brisa-gateway-sim"));
    Rig rig;
    if (!sim.start({QStringLiteral("--scenario"), scenario.fileName(), QStringLiteral("--no-monitor")})
        || !rig.open(sim.tcpPort())) {
        std::cerr << "cannot start the simulator or connect to it: " << sim.errorText().toStdString() << '\n';
        return 1;
    }

    // Page readout of the motion channel, best of five.
    const double floor = ReadoutTransactions * std::max(MandatedQueryWaitMs, bench::realBusMs(true));
    double best = 1e12;
    bool complete = true;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer elapsed;
        elapsed.start();
        complete = rig.quadris->bind(20) && complete;
        const auto r = sensors::readChannel(*rig.channel, 20, sensors::MotionChannelType);
        best = std::min(best, static_cast<double>(elapsed.nsecsElapsed()) / 1e6);
        complete = complete && r.complete();
    }
    std::printf("page readout of a motion channel (%d transactions): measured %6.0f ms, floor %6.0f ms, ratio %.3f%s\n",
                ReadoutTransactions, best, floor, best / floor,
                best / floor <= 1.10 ? "  (goal <= 1.10 met)" : "  (goal <= 1.10 MISSED)");

    // The state and illuminance update of an idle page on the light channel.
    constexpr int Updates = 20;
    const double cpuBefore = cpuMs();
    for (int i = 0; i < Updates; ++i) {
        rig.quadris->stateText();
        const auto status = rig.channel->QueryOnce(21, dali::cmd::QueryStatus).value();
        if (status && (*status & sensors::quadris_status::Calibrated))
            rig.channel->QueryOnce(21, dali::cmd::QueryActualLevel);
    }
    const double cpuPerUpdate = (cpuMs() - cpuBefore) / Updates;
    const double share = 100.0 * cpuPerUpdate / StateUpdatePeriodMs;
    std::printf("state update every 2 s while idle: %.3f ms of processor time each, %.4f %% of a core%s\n",
                cpuPerUpdate, share, share < 1.0 ? "  (goal < 1 % met)" : "  (goal < 1 % MISSED)");
    sim.stop();
    return complete ? 0 : 1;
}
