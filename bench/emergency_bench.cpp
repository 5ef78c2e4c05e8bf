// The state of 64 emergency luminaires (device type 1) read against the simulator in real DALI
// timing, over the real stack (brisa-gateway-sim on a loopback port, Modbus TCP, the gateway link
// with its 25 ms pauses, the DALI channel), run in the background through a ProcedureRun as the
// page "Аварийное освещение" runs it.
//
// Floor (what the protocol itself imposes), with the link's 25 ms after each write and 25 ms
// before each poll: each of the four state queries (mode, failure status, emergency status,
// battery charge) goes after its ENABLE DEVICE TYPE 1, so it takes at least the enable's write
// pause and the query's wait, or the bus time of both frames when longer.
// The goal: at most 1.10 times the floor.

#include "BenchLine.h"
#include "cli/ConnectionOptions.h"
#include "core/dali/DaliChannel.h"
#include "core/emergency/EmergencyGear.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/ProcedureRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

using namespace brisa;
using namespace brisa::emergency;

namespace {

constexpr int Units = 64;
constexpr double WritePauseMs = 25.0;
constexpr double QueryWaitMs = 50.0;

double stateFloorMs()
{
    const double query = std::max(WritePauseMs + QueryWaitMs, bench::realBusMs(false) + bench::realBusMs(true));
    return 4 * query;
}

QByteArray scenario()
{
    return QStringLiteral(R"({"timing": {"mode": "real"}, "devices": [{"kind": "gear", "count": %1,
        "shortAddress": 0, "deviceType": 1, "emergency": {"ratedDurationMinutes": 180, "batteryCharge": 200}}]})")
        .arg(Units)
        .toUtf8();
}

std::string text(const std::optional<int>& v) { return v ? std::to_string(*v) : std::string("--"); }

procedure::Procedure readAll(std::vector<Reading>& into)
{
    for (int a = 0; a < Units; ++a)
        co_await EmergencyGear(a, 3).fetchState(into[static_cast<std::size_t>(a)]);
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir data;
    qputenv("BRISA_DATA_DIR", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    bench::BenchSimulator sim;
    std::ostringstream sink;
    cli::Output io{std::cout, sink};
    const auto connection = bench::openLine(sim, scenario(), io);
    if (!connection)
        return 1;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel(connection->access(), prompts, store, [] { return 3; });
    connection->paceChannel(channel);
    std::printf("bus time per frame %.1f ms answered / %.1f ms unanswered; %d frames per state read\n",
                bench::realBusMs(true), bench::realBusMs(false), EmergencyGear::StateFrameCount);

    std::vector<Reading> readings(Units);
    procedure::ChannelRunner runner(channel);
    procedure::ProcedureRun run(runner);
    QElapsedTimer t;
    t.start();
    run.begin(readAll(readings));
    run.runInBackground();
    run.runToEnd();
    const double measured = static_cast<double>(t.nsecsElapsed()) / 1e6;
    bench::reportRatio("state of 64 emergency units", measured, Units * stateFloorMs());
    int failures = 0;
    for (const Reading& r : readings) {
        const bool expected = r.stateRead() && r.batteryCharge == 200 && r.mode == mode::Normal;
        if (!expected && failures++ == 0)
            std::printf("first unexpected: mode %s failure %s status %s charge %s\n", text(r.mode).c_str(),
                        text(r.failure).c_str(), text(r.status).c_str(), text(r.batteryCharge).c_str());
    }
    if (failures)
        std::printf("%d units did not read as expected\n", failures);
    return failures == 0 ? 0 : 1;
}
