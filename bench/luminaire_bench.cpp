// Luminaire readout, store and write to all against the simulator in real DALI timing, over the
// real stack (brisa-gateway-sim on a loopback port, Modbus TCP, the gateway link with its 25 ms
// pauses, the DALI channel), each sequence run step by step from a 0 ms timer as the page runs it.
//
// Floors (what the protocol itself imposes):
//   a query is a confirmed write of register 25 followed by 25 ms and a read of register 24 that
//   starts 25 ms late: 50 ms, or the bus time of the exchange when longer. The firmware reads
//   (DTR1, DTR0, READ MEMORY LOCATION) cannot be answered before their three frames have passed
//   the bus. A configuration step writes its frames with 25 ms after each; the gateway queues them,
//   so a store ends when the last frame has left the bus: the larger of the write pauses and the
//   bus time of all its frames (measured until register 24 leaves "sending").
// The goal is a measured time of at most 1.10 times the floor.

#include "BenchLine.h"
#include "cli/ConnectionOptions.h"
#include "core/dali/DaliChannel.h"
#include "core/luminaires/GearReadout.h"
#include "core/luminaires/GearWrite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

using namespace brisa;
using namespace brisa::luminaires;

namespace {

constexpr int Luminaires = 16;
constexpr double WritePauseMs = 25.0;
constexpr double QueryWaitMs = 50.0;

double readoutFloorMs()
{
    const double query = std::max(QueryWaitMs, bench::realBusMs(true));
    const double readMemory = std::max(3 * WritePauseMs + 25.0, 2 * bench::realBusMs(false) + bench::realBusMs(true));
    // 26 queries (fade, 4 levels, physical minimum, 2 group bytes, status, actual, 16 scenes),
    // Solvane recognition and firmware (two READ MEMORY LOCATION from DTR, one more without).
    return 26 * query + 2 * readMemory + query;
}

// Frames of one store: 6 + 16 values as DTR0 and the command twice, 16 groups twice.
double storeFloorMs(int frames) { return std::max(frames * WritePauseMs, frames * bench::realBusMs(false)); }

QByteArray scenario()
{
    return QStringLiteral(R"({"timing": {"mode": "real"}, "devices": [{"kind": "gear", "count": %1,
        "shortAddress": 0, "deviceType": 6, "firmware": "2.7", "memory": {"0": {"255": 60}}}]})")
        .arg(Luminaires)
        .toUtf8();
}

// Waits until the gateway has put every queued frame on the bus.
void drain(RegisterAccess& access)
{
    while (access.tryReadRegister(DaliChannel::ReplyStateRegister).value_or(0) == 2) {
    }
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
    std::printf("bus time per frame %.1f ms answered / %.1f ms unanswered; 25 ms after each write, 25 ms before each poll\n",
                bench::realBusMs(true), bench::realBusMs(false));

    int failures = 0;
    QElapsedTimer t;
    t.start();
    for (int a = 0; a < Luminaires; ++a) {
        GearReadout readout(channel, a, 6, 3);
        bench::runTicked(readout.steps());
        if (!readout.reading().settings() || readout.reading().firmware == QStringLiteral("--"))
            ++failures;
    }
    bench::reportRatio("readout of 16 luminaires", static_cast<double>(t.nsecsElapsed()) / 1e6, Luminaires * readoutFloorMs(), 34);

    GearSettings settings;
    settings.groups[2] = true;
    settings.minLevel = 10;
    t.restart();
    for (int a = 0; a < Luminaires; ++a) {
        GearStore s(channel, a, settings);
        bench::runTicked(s.steps());
        drain(connection->access());
    }
    bench::reportRatio("store of 16 luminaires", static_cast<double>(t.nsecsElapsed()) / 1e6, Luminaires * storeFloorMs(98), 34);

    std::vector<int> all;
    for (int a = 0; a < Luminaires; ++a)
        all.push_back(a);
    settings.groups[3] = true;
    SystemClock clock;
    t.restart();
    GearStoreAll writeAll(channel, clock, all, settings);
    bench::runTicked(writeAll.steps());
    drain(connection->access());
    // Per luminaire 114 frames (the groups as DTR0 and the command twice) and a 50 ms pause; 50 ms at the end.
    const double allFloor = std::max(Luminaires * (114 * WritePauseMs + 50.0), Luminaires * 114 * bench::realBusMs(false)) + 50.0;
    bench::reportRatio("write to all of 16 luminaires", static_cast<double>(t.nsecsElapsed()) / 1e6, allFloor, 34);

    GearReadout check(channel, Luminaires - 1, 6, 3);
    check.steps().runToEnd();
    const auto read = check.reading().settings();
    if (!read || !read->groups[3] || read->minLevel != 10) {
        std::printf("the last luminaire does not read back what was written\n");
        ++failures;
    }
    if (!prompts.messages.empty())
        std::printf("%zu unanswered queries\n", prompts.messages.size());
    return failures == 0 ? 0 : 1;
}
