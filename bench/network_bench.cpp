// Device search and compilation times against the simulator in real DALI timing, over the real
// stack (brisa-gateway-sim on a loopback port, Modbus TCP, the gateway link with its 25 ms
// pauses, the DALI channel, the 10 ms search tick).
//
// The floor of a search is what the protocol itself imposes:
//   per address one QUERY DEVICE TYPE, per device two group queries; each query is a confirmed
//   write of register 25 followed by 25 ms and a read of register 24 that starts 25 ms late, so
//   50 ms of fixed waits, or the bus time of the exchange when that is longer; every step waits
//   at least for its 10 ms tick, and one more tick ends the search.
// The goal is a measured search of at most 1.10 times that floor.

#include "cli/ConnectionOptions.h"
#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"
#include "core/shell/OperationLock.h"
#include "simulator/BusTiming.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>

using namespace brisa;
using namespace brisa::network;

namespace {

constexpr double MandatedQueryWaitMs = 50.0; // 25 ms after the write + 25 ms before the read
constexpr double TickMs = 10.0;

struct Simulator {
    QTemporaryDir dir;
    QProcess process;
    QString port;

    bool start(const QByteArray& scenario)
    {
        QFile file(dir.filePath(QStringLiteral("line.json")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(scenario);
        file.close();
        process.start(QStringLiteral(BRISA_BIN_DIR "/brisa-gateway-sim"),
                      {QStringLiteral("--scenario"), file.fileName(), QStringLiteral("--tcp-port"), QStringLiteral("0"),
                       QStringLiteral("--no-monitor"), QStringLiteral("--no-stdin"), QStringLiteral("--timing"),
                       QStringLiteral("real")});
        if (!process.waitForStarted())
            return false;
        QByteArray banner;
        while (!banner.contains('\n') && process.waitForReadyRead(10000))
            banner += process.readAllStandardOutput();
        port = QRegularExpression(QStringLiteral("tcp=(\\d+)")).match(QString::fromLatin1(banner)).captured(1);
        return !port.isEmpty();
    }
    ~Simulator()
    {
        process.kill();
        process.waitForFinished();
    }
};

QByteArray scenario(int addressed, int unaddressed)
{
    QByteArray devices;
    if (addressed > 0)
        devices += QStringLiteral(R"({"kind": "gear", "count": %1, "shortAddress": 0, "deviceType": 6})")
                       .arg(addressed)
                       .toLatin1();
    if (unaddressed > 0) {
        if (!devices.isEmpty())
            devices += ',';
        devices += QStringLiteral(R"({"kind": "gear", "count": %1, "deviceType": 6})").arg(unaddressed).toLatin1();
    }
    return "{\"timing\": {\"mode\": \"real\"}, \"devices\": [" + devices + "]}";
}

// Per-query time the bus needs, from the forward frame to the end of the settling time.
double busMs(bool answered)
{
    sim::BusTiming timing;
    timing.mode = sim::BusTiming::Mode::Real;
    return static_cast<double>(timing.transaction(answered).count()) / 1000.0;
}

double searchFloorMs(int devices)
{
    const double answered = std::max(MandatedQueryWaitMs, busMs(true));
    const double unanswered = std::max(MandatedQueryWaitMs, busMs(false));
    double floor = 0;
    for (int a = 0; a < 64; ++a)
        floor += std::max(TickMs, a < devices ? 3 * answered : unanswered);
    return floor + TickMs;
}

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
    std::unique_ptr<NetworkSubsystem> net;

    bool open(const QString& port)
    {
        cli::ConnectionOptions options;
        options.mode = ConnectionMode::Tcp;
        options.host = QStringLiteral("127.0.0.1");
        options.port = static_cast<quint16>(port.toUInt());
        connection = cli::CliConnection::open(options, io);
        if (!connection || !connection->probe())
            return false;
        channel = std::make_unique<DaliChannel>(connection->access(), prompts, store, [] { return 3; });
        process = std::make_unique<ProcessRecord>(channel->flags());
        net = std::make_unique<NetworkSubsystem>(
            NetworkSubsystem::Services{connection->access(), *channel, *process, clock, prompts, status, [] { return 3; }});
        return true;
    }

    // The search as the window runs it: one step per 10 ms timer tick.
    double timedSearchMs()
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
        return static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
    }
};

int benchSearch(int devices)
{
    Simulator sim;
    Rig rig;
    if (!sim.start(scenario(devices, 0)) || !rig.open(sim.port)) {
        std::cerr << "cannot start the simulator or connect to it\n";
        return 1;
    }
    const double measured = rig.timedSearchMs();
    const int found = static_cast<int>(rig.net->model.presentAddresses().size());
    const double floor = searchFloorMs(devices);
    std::printf("search %2d devices: found %2d, measured %7.0f ms, floor %7.0f ms, ratio %.3f%s\n", devices, found,
                measured, floor, measured / floor, devices == 16 ? (measured / floor <= 1.10 ? "  (goal <= 1.10 met)" : "  (goal <= 1.10 MISSED)") : "");
    return found == devices ? 0 : 1;
}

int benchCompilation(int devices)
{
    Simulator sim;
    Rig rig;
    if (!sim.start(scenario(0, devices)) || !rig.open(sim.port)) {
        std::cerr << "cannot start the simulator or connect to it\n";
        return 1;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    auto& c = rig.net->compilation;
    c.startCompilation(false);
    QTimer poll;
    poll.setInterval(500);
    QEventLoop loop;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        c.poll();
        if (!c.running())
            loop.quit();
    });
    poll.start();
    loop.exec();
    const double compileMs = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
    const double searchMs = rig.timedSearchMs();
    const int found = static_cast<int>(rig.net->model.presentAddresses().size());
    std::printf("compilation of %d devices: gateway %7.0f ms, following search %7.0f ms (floor %7.0f ms), found %d\n",
                devices, compileMs, searchMs, searchFloorMs(devices), found);
    return found == devices ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir data;
    qputenv("BRISA_DATA_DIR", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    std::printf("query waits %.0f ms, bus time per query %.1f ms answered / %.1f ms unanswered, tick %.0f ms\n",
                MandatedQueryWaitMs, busMs(true), busMs(false), TickMs);
    int failures = 0;
    for (int devices : {16, 0, 64})
        failures += benchSearch(devices);
    failures += benchCompilation(20);
    return failures == 0 ? 0 : 1;
}
