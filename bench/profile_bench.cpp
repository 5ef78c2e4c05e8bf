// Network profile save and write-back against the simulator in real DALI timing, over the real
// stack (brisa-gateway-sim on a loopback port, Modbus TCP, the gateway link with its 25 ms
// pauses, the DALI channel), driven one DALI operation per event-loop turn as the window does;
// and one setting of the offline store with 64 devices in it.
//
// The floor is what the protocol itself imposes, frame by frame:
//   a query is a confirmed write of register 25 followed by 25 ms and a read of register 24 that
//   starts 25 ms late (50 ms of fixed waits), or the bus time of an answered frame when longer;
//   every other frame is a confirmed write followed by 25 ms, or the bus time of a frame without
//   an answer (the gateway listens for one after every frame) when longer.
// Save: 25 queries per device. Write-back: the type query, then DTR0 and the command twice for
// each of the six settings and the 16 scenes, the group command twice for each of the 16 groups.
// The goal is a measured time of at most 1.10 times that floor.

#include "BenchSimulator.h"
#include "cli/ConnectionOptions.h"
#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"
#include "core/profiles/NetworkProfile.h"
#include "core/profiles/OfflineDeviceStore.h"
#include "core/profiles/ProfileTasks.h"
#include "core/shell/OperationLock.h"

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
#include <sstream>

using namespace brisa;
using namespace brisa::profiles;

namespace {

constexpr double QueryWaitsMs = 50.0; // 25 ms after the write + 25 ms before the read of register 24
constexpr double WriteWaitMs = 25.0;  // 25 ms after a write of register 25

double queryFloorMs() { return std::max(QueryWaitsMs, bench::realBusMs(true)); }
double frameFloorMs() { return std::max(WriteWaitMs, bench::realBusMs(false)); }

QByteArray scenario(int devices)
{
    return QStringLiteral(R"({"timing": {"mode": "real"}, "devices": [)"
                          R"({"kind": "gear", "count": %1, "shortAddress": 0, "deviceType": 6}]})")
        .arg(devices)
        .toLatin1();
}

struct Rig {
    std::ostringstream sink;
    cli::Output io{std::cout, sink};
    std::unique_ptr<cli::CliConnection> connection;
    SystemClock clock;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    QTemporaryDir dir;
    std::unique_ptr<OfflineDeviceStore> store;
    std::unique_ptr<DaliChannel> main;
    std::unique_ptr<DaliChannel> quadris;
    std::unique_ptr<ProcessRecord> process;
    std::unique_ptr<network::NetworkSubsystem> net;
    ProfileChanges changes;
    std::unique_ptr<ProfileServices> services;

    bool open(const QString& port)
    {
        cli::ConnectionOptions options;
        options.mode = ConnectionMode::Tcp;
        options.host = QStringLiteral("127.0.0.1");
        options.port = static_cast<quint16>(port.toUInt());
        connection = cli::CliConnection::open(options, io);
        if (!connection || !connection->probe())
            return false;
        store = std::make_unique<OfflineDeviceStore>(&status, OfflineDeviceStore::Paths{dir.filePath("bckp.tmp"), {}});
        main = std::make_unique<DaliChannel>(connection->access(), prompts, *store, [] { return 3; });
        quadris = std::make_unique<DaliChannel>(connection->access(), prompts, *store, [] { return 3; });
        process = std::make_unique<ProcessRecord>(main->flags());
        net = std::make_unique<network::NetworkSubsystem>(network::NetworkSubsystem::Services{
            connection->access(), *main, *process, clock, prompts, status, [] { return 3; }});
        services = std::make_unique<ProfileServices>(
            ProfileServices{net->model, *quadris, *process, prompts, status, *store, changes});
        net->search.start();
        net->search.runToEnd();
        return true;
    }

    // Runs the steps as the window does: one per turn of the event loop (a zero timer).
    template <class Task>
    double timed(Task& task, bool started)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        if (started) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.setInterval(0);
            QEventLoop loop;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                if (task.step())
                    tick.start();
                else
                    loop.quit();
            });
            tick.start();
            loop.exec();
        }
        return static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
    }
};

void report(const char* what, int devices, double measured, double floor)
{
    const double ratio = measured / floor;
    std::printf("%-10s %2d devices: measured %8.0f ms, floor %8.0f ms, ratio %.3f  (goal <= 1.10 %s)\n", what, devices,
                measured, floor, ratio, ratio <= 1.10 ? "met" : "MISSED");
}

int benchProfile(int devices)
{
    bench::BenchSimulator sim;
    Rig rig;
    if (!sim.start(scenario(devices)) || !rig.open(sim.port)) {
        std::cerr << "cannot start the simulator or connect to it\n";
        return 1;
    }
    const QString file = rig.dir.filePath(QStringLiteral("site.dnp"));
    rig.prompts.files.push_back(file);
    ProfileSave save(*rig.services);
    const double saveMs = rig.timed(save, save.start());
    report("save", devices, saveMs, devices * SettingsReadout::QueriesPerDevice * queryFloorMs());
    if (save.outcome() != ProfileSave::Outcome::Written || save.readout().failures() != 0) {
        std::cerr << "the save did not complete\n";
        return 1;
    }

    const ProfileReading reading = readProfileFile(file);
    double writeBackFloor = 0;
    for (const ProfileRecord& r : reading.profile->records) {
        writeBackFloor += queryFloorMs();
        for (const auto& op : ProfileWriteBack::operationsFor(r))
            writeBackFloor += (op.config ? 2 : 3) * frameFloorMs();
    }
    rig.prompts.files.push_back(file);
    rig.prompts.answers.push_back(true); // write the settings into the devices
    ProfileLoad load(*rig.services);
    QElapsedTimer untilSent;
    untilSent.start();
    rig.timed(load, load.start());
    // The last device's frames may still be queued in the gateway: the write-back ends when
    // they have left the bus.
    while (rig.connection->access().tryReadRegister(DaliChannel::ReplyStateRegister).value_or(0) == 2) {
    }
    const double loadMs = static_cast<double>(untilSent.nsecsElapsed()) / 1e6;
    report("write-back", devices, loadMs, writeBackFloor);
    if (load.outcome() != ProfileLoad::Outcome::WrittenBack || !load.writeBack().skipped().empty()) {
        std::cerr << "the write-back did not complete (" << load.writeBack().skipped().size() << " devices skipped)\n";
        return 1;
    }
    return 0;
}

int benchStoreSetting()
{
    QTemporaryDir dir;
    OfflineDeviceStore store(nullptr, {dir.filePath(QStringLiteral("bckp.tmp")), {}});
    std::vector<ProfileRecord> records;
    for (int a = 0; a < 64; ++a) {
        ProfileRecord r;
        r.address = a;
        r.type = 6;
        r.name = QStringLiteral("Светильник %1").arg(a);
        r.fadeTime = r.fadeRate = 0;
        r.minLevel = r.maxLevel = r.systemFailureLevel = r.powerOnLevel = r.physicalMinLevel = 100;
        r.groupsLow = r.groupsHigh = 0;
        r.scenes.fill(255);
        records.push_back(r);
    }
    const QByteArray bytes = profileFileBytes(buildProfileDocument(records, {}));
    if (store.importIntoStore(bytes, readProfileBytes(bytes).document) != 0)
        return 1;
    std::vector<double> times;
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer t;
        t.start();
        const int result = store.storeSetting(i % 64, 42 + i % 6, i % 255);
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (result != 0)
            return 1;
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("store setting with 64 devices (%lld bytes): median %.3f ms, 90th percentile %.3f ms  (goal < 1 ms %s)\n",
                static_cast<long long>(bytes.size()), median, times[times.size() * 9 / 10], median < 1.0 ? "met" : "MISSED");
    return median < 1.0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir data;
    qputenv("BRISA_DATA_DIR", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    std::printf("query floor %.1f ms, frame floor %.1f ms (bus %.1f ms answered / %.1f ms unanswered)\n",
                queryFloorMs(), frameFloorMs(), bench::realBusMs(true), bench::realBusMs(false));
    int failures = benchStoreSetting();
    const QStringList args = app.arguments();
    const bool quick = args.contains(QStringLiteral("--quick"));
    for (int devices : quick ? std::vector<int>{16} : std::vector<int>{16, 64})
        failures += benchProfile(devices);
    return failures == 0 ? 0 : 1;
}
