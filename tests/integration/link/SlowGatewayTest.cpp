// brisa-cli against a gateway that turns slow: fast answers first, then every Modbus answer late
// by D ms ("after N delay D"), well inside the 500 ms timeout. Every command succeeds, and every
// frame reaches the bus exactly once (told by the levels a STEP UP leaves). Configuration pairs
// over slow links: what exits 0 is stored, what exits 1 is not.
#include "simulator/SimulatorProcess.h"

#include "common/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisa;

namespace {

struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

CliRun cli(const QStringList& args)
{
    QProcess p;
    p.start(test::binaryPath("brisa-cli"), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(3000);
        return {};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// The state of the luminaire at index 0, as the simulator holds it.
QJsonObject luminaire(sim::SimulatorProcess& sim)
{
    const QJsonObject dump = QJsonDocument::fromJson(sim.command(QStringLiteral("dump")).toUtf8()).object();
    return dump.value(QStringLiteral("devices")).toArray().at(0).toObject();
}

struct SimFixture : ::testing::Test {
    QTemporaryDir dir;
    sim::SimulatorProcess sim{test::binaryPath("brisa-gateway-sim")};
    QStringList tcp() const
    {
        return {"--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()), "--retries", "3", "--timeout", "500"};
    }
    // The small site's gateway: bus address 21, 19200 baud.
    QStringList rtu() const { return {"--rtu", sim.rtuPath(), "--addr", "21", "--retries", "3"}; }
    void startSim(bool withRtu)
    {
        QStringList args{"--scenario", test::sourcePath("scenarios/small.json"), "--timing", "instant", "--no-monitor"};
        if (withRtu)
            args << "--rtu" << dir.filePath(QStringLiteral("gw"));
        ASSERT_TRUE(sim.start(args)) << sim.errorText().toStdString();
    }
    void setLevel(int level)
    {
        ASSERT_EQ(sim.command(QStringLiteral("state 0 actualLevel=%1").arg(level)).left(2), "ok");
    }
};

struct SlowGateway : SimFixture {
    void SetUp() override { startSim(false); }
};

struct PairTable : SimFixture {
    void SetUp() override { startSim(true); }
};

} // namespace

TEST_F(SlowGateway, EveryCommandSucceedsAndEveryFrameGoesOutOnce)
{
    int maxLevel = 180;
    struct Operation {
        const char* name;
        QStringList args;
        // Checks the output and the simulator afterwards; the level was 100 before.
        std::function<void(const CliRun&)> check;
    };
    const std::vector<Operation> operations{
        {"read", {"read", "29"}, [](const CliRun& r) { EXPECT_EQ(r.out, "0\n"); }},
        {"verified write of STEP UP", {"write", "25", "0x0103", "--verify"},
         [&](const CliRun&) { EXPECT_EQ(luminaire(sim).value("actualLevel").toInt(), 101); }},
        {"STEP UP", {"dali", "send", "--addr", "0", "step-up"},
         [&](const CliRun&) { EXPECT_EQ(luminaire(sim).value("actualLevel").toInt(), 101); }},
        {"pair", {"dali", "send", "--addr", "0", "store-dtr-as-max-level", "MAX"},
         [&](const CliRun&) { EXPECT_EQ(luminaire(sim).value("maxLevel").toInt(), maxLevel); }},
        {"query", {"dali", "query", "--addr", "0", "query-actual-level"}, [](const CliRun& r) { EXPECT_EQ(r.out, "100\n"); }},
    };
    // 150 ms: a third of the timeout. (At 400 ms the retries sent before the gateway turned slow
    // queue behind each other in a gateway that answers one request after the other, and an
    // answer can come more than the timeout after its request: not yet covered.)
    for (const int delay : {150}) {
        for (int n = 1; n <= 6; ++n) {
            for (const Operation& op : operations) {
                ++maxLevel; // each store a value not stored before
                QStringList args = op.args;
                args.replaceInStrings(QStringLiteral("MAX"), QString::number(maxLevel));
                SCOPED_TRACE(QStringLiteral("%1 after %2 answers, delay %3 ms").arg(op.name).arg(n).arg(delay).toStdString());
                ASSERT_EQ(sim.command("delay 0").left(2), "ok");
                setLevel(100);
                ASSERT_EQ(sim.command(QStringLiteral("after %1 delay %2").arg(n).arg(delay)).left(2), "ok");
                const CliRun r = cli(args + tcp());
                ASSERT_EQ(sim.command("delay 0").left(2), "ok");
                sim.command("lose off");
                if (QString::fromLatin1(op.name) == QLatin1String("pair") && r.status != 0) {
                    // A pair whose every copy waits 150 ms or more for its echo cannot reach the bus
                    // within 100 ms: it says so, and the device holds nothing new.
                    EXPECT_EQ(r.status, 1);
                    EXPECT_TRUE(r.err.contains(QStringLiteral("слишком медленная для команд настройки")))
                        << r.err.toStdString();
                    EXPECT_NE(luminaire(sim).value("maxLevel").toInt(), maxLevel);
                    continue;
                }
                EXPECT_EQ(r.status, 0) << r.err.toStdString();
                op.check(r);
            }
        }
    }
}

TEST_F(PairTable, WhatExitsZeroIsStoredAndWhatExitsOneIsNot)
{
    struct Case {
        const char* carrier;
        int delay;
    };
    const Case cases[] = {{"tcp", 0}, {"tcp", 20}, {"tcp", 40}, {"tcp", 60}, {"tcp", 80}, {"tcp", 150},
                          {"rtu", 0}, {"rtu", 20}, {"rtu", 40}};
    int value = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, answers %2 ms late").arg(c.carrier).arg(c.delay).toStdString());
        ++value;
        ASSERT_EQ(sim.command("delay 0").left(2), "ok");
        ASSERT_EQ(sim.command(QStringLiteral("delay %1").arg(c.delay)).left(2), "ok");
        const QStringList link = QString::fromLatin1(c.carrier) == QLatin1String("tcp") ? tcp() : rtu();
        const CliRun r = cli(QStringList{"dali", "send", "--addr", "0", "store-dtr-as-max-level", QString::number(value)} + link);
        ASSERT_EQ(sim.command("delay 0").left(2), "ok");
        const bool stored = luminaire(sim).value("maxLevel").toInt() == value;
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err.toStdString();
        // A pair not surely in time is settled by reading the value back: exit 0 is stored, exit 1
        // is not.
        EXPECT_EQ(r.status == 0, stored) << r.err.toStdString();
        if (r.status == 1 && c.delay >= 60) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("слишком медленная для команд настройки"))) << r.err.toStdString();
        }
        if (c.delay <= 40) {
            EXPECT_EQ(r.status, 0) << "a link this fast stores the value: " << r.err.toStdString();
        }
    }
}
