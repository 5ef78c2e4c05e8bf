// A device replacement of one luminaire against the simulator in real DALI timing, over the real
// stack (brisa-gateway-sim on a loopback port, Modbus TCP, the gateway link with its 25 ms pauses,
// the DALI channel): 16 LED drivers planned, A5 swapped for a factory-new driver, then the whole
// workflow from the start to the read-back and the identity read.
//
// Floors (what the protocol itself imposes), summed over the exchanges the workflow asked for:
//   a query (QUERY DEVICE TYPE at every address, the read-back) is a confirmed write of register
//   25, 25 ms, and a read of register 24 that starts 25 ms late: 50 ms, or the bus time of the
//   exchange (with or without an answer) when longer;
//   a memory read with its DTRs writes three frames (25 ms after each) before its answer;
//   a stored value is DTR0 and the command twice, a configuration command the command twice: the
//   larger of the write pauses and the frames' bus time;
//   the extension is the gateway's own search: its time is measured on a second simulator by
//   looking at register 30 without pauses, and the workflow's 500 ms polls may add up to one
//   interval to it.
// The goal is a measured time of at most 1.10 times the floor.

#include "BenchLine.h"
#include "cli/ConnectionOptions.h"
#include "core/dali/DaliChannel.h"
#include "core/network/DeviceReplacement.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/procedure/BlockingDriver.h"
#include "core/procedure/ExchangeRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>

using namespace brisa;
using procedure::Exchange;

namespace {

constexpr int Luminaires = 16;
constexpr int Replaced = 5;
constexpr double WritePauseMs = 25.0;
constexpr double QueryWaitMs = 50.0;

QByteArray scenario()
{
    return QStringLiteral(R"({"timing": {"mode": "real"}, "seed": 11, "devices": [{"kind": "gear", "count": %1,
        "shortAddress": 0, "deviceType": 6, "firmware": "2.7", "gtin": 4012345678901}]})")
        .arg(Luminaires)
        .toUtf8();
}

profiles::ProfileRecord planned(int address)
{
    profiles::ProfileRecord r;
    r.name = QStringLiteral("LED");
    r.address = address;
    r.type = 6;
    r.fadeTime = 2;
    r.fadeRate = 5;
    r.minLevel = 30;
    r.maxLevel = 200;
    r.systemFailureLevel = 180;
    r.powerOnLevel = 150;
    r.groupsLow = 0b11;
    r.groupsHigh = 0;
    r.scenes.fill(255);
    r.scenes[0] = 254;
    r.scenes[1] = 120;
    return r;
}

// Counts what the workflow asks for, by kind, and whether each query was answered.
class CountingRunner final : public procedure::ExchangeRunner {
public:
    explicit CountingRunner(procedure::ExchangeRunner& inner) : inner_(inner) {}
    DaliReply run(const Exchange& e) override
    {
        const DaliReply r = inner_.run(e);
        switch (e.op) {
        case Exchange::Op::Query:
        case Exchange::Op::QueryOnce:
            (r.answered() ? answeredQueries : silentQueries)++;
            break;
        case Exchange::Op::ReadMemory: ++memoryReads; break;
        case Exchange::Op::ReadNextMemory: ++nextReads; break;
        case Exchange::Op::StoreValue: ++stores; break;
        case Exchange::Op::Config: ++configs; break;
        case Exchange::Op::Wait: ++pauses; break;
        default: ++other; break;
        }
        return r;
    }
    int answeredQueries = 0, silentQueries = 0, memoryReads = 0, nextReads = 0, stores = 0, configs = 0, pauses = 0,
        other = 0;

private:
    procedure::ExchangeRunner& inner_;
};

// The gateway's extension of one new driver, timed by looking at register 30 without pauses.
double extensionMs(cli::Output& io)
{
    bench::BenchSimulator sim;
    auto connection = bench::openLine(sim, scenario(), io);
    if (!connection)
        return -1;
    sim.process.command(QStringLiteral("swap %1").arg(Replaced));
    RegisterAccess& access = connection->access();
    QElapsedTimer t;
    t.start();
    if (!access.writeRegister(30, 2, false))
        return -1;
    while (t.elapsed() < 120000) {
        const auto state = access.tryReadRegister(30);
        if (state && (*state == 0 || *state == 3 || *state == 6))
            break;
    }
    return static_cast<double>(t.elapsed());
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir data;
    qputenv("BRISA_DATA_DIR", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    std::ostringstream sink;
    cli::Output io{std::cout, sink};

    const double extension = extensionMs(io);
    if (extension < 0)
        return 1;

    bench::BenchSimulator sim;
    auto connection = bench::openLine(sim, scenario(), io);
    if (!connection)
        return 1;
    const QString swapped = sim.process.command(QStringLiteral("swap %1").arg(Replaced));
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel(connection->access(), prompts, store, [] { return 3; });
    channel.setNoAnswerMessage(false);
    connection->paceChannel(channel);
    SystemClock clock;
    procedure::ChannelRunner onChannel(channel, &clock);
    CountingRunner runner(onChannel);
    std::vector<profiles::ProfileRecord> plan;
    for (int a = 0; a < Luminaires; ++a)
        plan.push_back(planned(a));
    network::DeviceReplacement replacement(plan, prompts, 3, std::nullopt, true);

    QElapsedTimer t;
    t.start();
    procedure::BlockingDriver(runner).run(replacement.run());
    const double measured = static_cast<double>(t.elapsed());

    const double answered = std::max(QueryWaitMs, bench::realBusMs(true));
    const double silent = std::max(QueryWaitMs, bench::realBusMs(false));
    const double withDtrs = std::max(3 * WritePauseMs + 25.0, 2 * bench::realBusMs(false) + bench::realBusMs(true));
    const double storeMs = std::max(3 * WritePauseMs, 3 * bench::realBusMs(false));
    const double config = std::max(2 * WritePauseMs, 2 * bench::realBusMs(false));
    const double floor = runner.answeredQueries * answered + runner.silentQueries * silent
                         + runner.memoryReads * withDtrs + runner.nextReads * answered + runner.stores * storeMs
                         + runner.configs * config + extension;

    std::printf("simulator: %s\n", swapped.toStdString().c_str());
    for (const QString& line : replacement.messages())
        std::printf("  %s\n", line.toStdString().c_str());
    std::printf("exchanges: %d answered and %d silent queries, %d memory reads with DTRs, %d in a run, %d stores, "
                "%d configuration commands, %d pauses (extension polls)\n",
                runner.answeredQueries, runner.silentQueries, runner.memoryReads, runner.nextReads, runner.stores,
                runner.configs, runner.pauses);
    std::printf("extension of one driver (register 30 looked at without pauses): %.0f ms\n", extension);
    bench::reportRatio("replacement of one luminaire", measured, floor);
    return replacement.succeeded() ? 0 : 1;
}
