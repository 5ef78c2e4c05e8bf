// Colour temperature readout of tunable-white luminaires against the simulator in real DALI
// timing, over the real stack (brisa-gateway-sim on a loopback port, Modbus TCP, the gateway link
// with its 25 ms pauses, the DALI channel), run step by step from a 0 ms timer as the page runs it.
//
// Floors (what the protocol itself imposes), with the link's 25 ms after each write and 25 ms
// before each poll:
//   a query: 50 ms, or the bus time of the exchange when longer;
//   a colour value (DTR0, ENABLE DEVICE TYPE 8, QUERY COLOUR VALUE, QUERY CONTENT DTR0): the
//   colour query cannot be answered before its two set-up frames have passed the bus, then one
//   more query for the low byte;
//   a level colour: the level query, then a colour value;
//   the capability: ENABLE DEVICE TYPE 8 and QUERY COLOUR TYPE FEATURES.
// The goal: reading Tc adds at most 1.10 times the floor of its exchanges, both alone and on top
// of the rest of the luminaire readout.

#include "BenchLine.h"
#include "cli/ConnectionOptions.h"
#include "core/dali/DaliChannel.h"
#include "core/luminaires/ColourTemperature.h"
#include "core/luminaires/GearReadout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

using namespace brisa;
using namespace brisa::luminaires;

namespace {

constexpr int Luminaires = 4;
constexpr double WritePauseMs = 25.0;
constexpr double QueryWaitMs = 50.0;

double queryFloorMs() { return std::max(QueryWaitMs, bench::realBusMs(true)); }

double valueFloorMs()
{
    const double first = std::max(2 * WritePauseMs + QueryWaitMs, 2 * bench::realBusMs(false) + bench::realBusMs(true));
    return first + queryFloorMs();
}

double colourFloorMs()
{
    const double capability = std::max(WritePauseMs + QueryWaitMs, bench::realBusMs(false) + bench::realBusMs(true));
    return capability + 5 * valueFloorMs() + 18 * (queryFloorMs() + valueFloorMs());
}

QByteArray scenario()
{
    return QStringLiteral(R"({"timing": {"mode": "real"}, "devices": [{"kind": "gear", "count": %1,
        "shortAddress": 0, "deviceType": 8, "firmware": "2.7", "powerOnLevel": 200, "scenes": {"1": 120},
        "colourTemperature": {"current": 250}}]})")
        .arg(Luminaires)
        .toUtf8();
}

double elapsedMs(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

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
    std::printf("bus time per frame %.1f ms answered / %.1f ms unanswered; %d frames per colour readout\n",
                bench::realBusMs(true), bench::realBusMs(false), ColourTemperature::ReadFrameCount);

    int failures = 0;
    QElapsedTimer t;
    t.start();
    for (int a = 0; a < Luminaires; ++a) {
        TcReading r;
        ColourTemperature colour(channel, a, 3); // the steps use it: it must outlive them
        StepSequence steps(colour.runner());
        colour.addReadSteps(steps, r);
        bench::runTicked(steps);
        failures += r.tunable() && r.current == 250 && r.range() && r.scenes[15] ? 0 : 1;
    }
    const double alone = elapsedMs(t);
    bench::reportRatio("colour readout of 4 luminaires", alone, Luminaires * colourFloorMs());

    t.restart();
    for (int a = 0; a < Luminaires; ++a) {
        GearReadout readout(channel, a, 8, 3);
        bench::runTicked(readout.steps());
    }
    const double levels = elapsedMs(t);
    t.restart();
    for (int a = 0; a < Luminaires; ++a) {
        GearReadout readout(channel, a, 8, 3);
        TcReading r;
        ColourTemperature tc(channel, a, 3);
        tc.addReadSteps(readout.steps(), r);
        bench::runTicked(readout.steps());
        failures += r.tunable() ? 0 : 1;
    }
    const double both = elapsedMs(t);
    std::printf("readout without colour %.0f ms, with colour %.0f ms\n", levels, both);
    bench::reportRatio("colour added to the readout of 4", both - levels, Luminaires * colourFloorMs());
    if (!prompts.messages.empty())
        std::printf("%zu unanswered queries\n", prompts.messages.size());
    if (failures)
        std::printf("%d luminaires did not read as expected\n", failures);
    return failures == 0 ? 0 : 1;
}
