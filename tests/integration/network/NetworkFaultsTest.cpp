// Single lost exchanges at chosen places (the simulator's request faults): no failure may turn into
// a wrong value or a reported success, and nothing may change on the line that should not.
#include "common/TestSupport.h"

#include "SimulatedNetwork.h"
#include "core/dali/DaliFrames.h"
#include "core/gateway/GatewayAdmin.h"
#include "core/network/NetworkTexts.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "simulator/SimulatorProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::network;
using Part = sim::RequestFaults::WritePart;

namespace {

// Builds one simulated control gear. The seed is 100 plus the short address, so each device of a
// scenario gets its own fixed seed and repeated runs behave the same.
sim::ControlGearSettings gear(int type, int address, std::uint16_t groups = 0)
{
    sim::ControlGearSettings g;
    g.deviceType = type;
    g.shortAddress = address;
    g.groups = groups;
    g.seed = static_cast<std::uint32_t>(100 + address);
    return g;
}

// An LED gear at A1 (in group 2) and a dimmer at A9.
struct Line : test::SimulatedNetwork {
    // The gateway is built from the scenario on the clock owned by SimulatedNetwork, whose
    // constructor hands that clock to this lambda.
    explicit Line(const sim::Scenario& scenario)
        : SimulatedNetwork([&](ManualClock& c) { return sim::InMemoryGatewayAccess::fromScenario(scenario, &c); })
    {
    }
    static sim::Scenario twoDevices()
    {
        sim::Scenario s;
        // The LED gear is type 6 at A1. Mask 0x0004 sets bit 2, which is group 2.
        s.addControlGear(gear(6, 1, 0x0004));
        s.addControlGear(gear(4, 9));
        return s;
    }
    // A failing ASSERT here returns from search() only, not from the calling test, so the test
    // still reaches its own checks after a refused start.
    void search()
    {
        ASSERT_TRUE(net.search.start());
        net.search.runToEnd();
    }
    // DTR0 of the line's devices holds 19 ((9 << 1) | 1) from earlier traffic.
    void staleDtr0() { ASSERT_EQ(gateway.writeRegister(25, dali::SetDtr0Frame(19), true), 1); }
    // Returns -1 unless exactly one device answers at the address and it is control gear. A
    // readdress that lands two devices on one address therefore shows as -1, not as a type.
    int typeAt(int address)
    {
        const auto at = gateway.gateway().line().devicesAt(address);
        return at.size() == 1 && gateway.gearAt(address) ? gateway.gearAt(address)->settings().deviceType : -1;
    }
    std::size_t countAt(int address) { return gateway.gateway().line().devicesAt(address).size(); }
};

// True when the frame appears anywhere in the gateway's write log of register 25, the register
// every DALI frame in these tests goes through.
bool sentFrame(const sim::InMemoryGatewayAccess& gw, std::uint16_t frame)
{
    const auto frames = gw.writtenValues(25);
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

TEST(NetworkFaults, ReaddressStopsAtALostDtr0AndKeepsTheModel)
{
    // Every request of the DTR0 carrying (10 << 1) | 1 = 21 is lost, so the readdress can never
    // load its new address. A STORE sent anyway would take the stale 19 and move A1 onto A9.
    Line line(Line::twoDevices());
    line.search();
    line.staleDtr0();
    line.gateway.faults().loseWrites(25, dali::SetDtr0Frame((10 << 1) | 1), sim::RequestFaults::Always, Part::Request);

    EXPECT_FALSE(line.net.constructor.changeShortAddress(1, 10));
    EXPECT_FALSE(sentFrame(line.gateway, dali::CommandToAddress(1, dali::cmd::StoreDtrAsShortAddress)))
        << "nothing is sent after the frame the gateway did not take";
    // Line and model stay as they were: A1 still holds the type 6 gear, A9 still has one device,
    // and nothing is at A10.
    EXPECT_EQ(line.typeAt(1), 6);
    EXPECT_EQ(line.countAt(9), 1u);
    EXPECT_EQ(line.countAt(10), 0u);
    EXPECT_TRUE(line.net.model.device(1).present);
    EXPECT_FALSE(line.net.model.device(10).present);
}

// One lost DTR0: DTR0 and the STORE pair go again together, never the STORE after a DTR0 that
// did not arrive (the device would move onto the stale 9).
TEST(NetworkFaults, ReaddressSendsItsWholeGroupAgainAfterOneLostDtr0)
{
    Line line(Line::twoDevices());
    line.search();
    line.staleDtr0();
    const std::uint16_t dtr0 = dali::SetDtr0Frame((10 << 1) | 1);
    // A count of 1 loses only the first request of this DTR0, so the next attempt gets through.
    line.gateway.faults().loseWrites(25, dtr0, 1, Part::Request);
    // Drops the search traffic so that the frame list holds only the readdress.
    line.gateway.clearLog();

    EXPECT_TRUE(line.net.constructor.changeShortAddress(1, 10));
    const auto frames = line.gateway.writtenValues(25);
    const std::uint16_t store = dali::CommandToAddress(1, dali::cmd::StoreDtrAsShortAddress);
    const auto first = std::find(frames.begin(), frames.end(), store);
    ASSERT_NE(first, frames.end());
    // Expected frames around the first STORE are the lost DTR0, the resent DTR0, then STORE,
    // STORE. At least two frames must come before it for the look-back below.
    ASSERT_GE(first - frames.begin(), 2);
    EXPECT_EQ(*(first - 1), dtr0) << "the pair follows its DTR0";
    EXPECT_EQ(*(first - 2), dtr0) << "after the lost one";
    ASSERT_NE(first + 1, frames.end());
    EXPECT_EQ(*(first + 1), store) << "as a pair";
    // The device now sits alone at A10 with its type, A1 is empty, and A9 did not gain a second
    // device.
    EXPECT_EQ(line.typeAt(10), 6);
    EXPECT_EQ(line.countAt(1), 0u);
    EXPECT_EQ(line.countAt(9), 1u);
    EXPECT_TRUE(line.net.model.device(10).present);
}

TEST(NetworkFaults, DeleteStopsAtALostDtr0AndSaysSo)
{
    Line line(Line::twoDevices());
    line.search();
    line.staleDtr0();
    // Delete loads DTR0 with 255 before its STORE. With that frame always lost, the STORE must not
    // go out, since against the stale 19 it would move the device onto A9 instead of removing it.
    line.gateway.faults().loseWrites(25, dali::SetDtr0Frame(255), sim::RequestFaults::Always, Part::Request);

    EXPECT_FALSE(line.net.constructor.deleteDevice(1, false));
    EXPECT_FALSE(sentFrame(line.gateway, dali::CommandToAddress(1, dali::cmd::StoreDtrAsShortAddress)));
    EXPECT_EQ(line.typeAt(1), 6);
    EXPECT_EQ(line.countAt(9), 1u);
    EXPECT_TRUE(line.net.model.device(1).present);
    // Exactly one prompt is raised, and it is the delete failure.
    ASSERT_EQ(line.prompts.messages.size(), 1u);
    EXPECT_EQ(line.prompts.messages[0].text, QString::fromUtf8(texts::DeleteFailed));

    // With the line healthy the same delete goes through and is confirmed on the line.
    line.gateway.faults().clear();
    line.prompts.messages.clear();
    EXPECT_TRUE(line.net.constructor.deleteDevice(1, false));
    EXPECT_EQ(line.countAt(1), 0u);
    EXPECT_FALSE(line.net.model.device(1).present);
    EXPECT_TRUE(line.prompts.messages.empty());
}

TEST(NetworkFaults, GroupChangeStopsAtALostDtr0)
{
    Line line(Line::twoDevices());
    line.search();
    // The group change is expected to load DTR0 with 0 ahead of its command, and every request of
    // that frame is lost.
    line.gateway.faults().loseWrites(25, dali::SetDtr0Frame(0), sim::RequestFaults::Always, Part::Request);
    line.gateway.clearLog();

    EXPECT_FALSE(line.net.constructor.addToGroup(1, 3));
    EXPECT_FALSE(sentFrame(line.gateway, dali::CommandToAddress(1, dali::cmd::AddToGroup0 + 3)));
    // Register 24 is read back only after a command that went out. Zero reads there shows the ADD
    // TO GROUP was never treated as sent.
    EXPECT_EQ(line.gateway.readCount(24), 0) << "no read-back after a command that did not go out";
    // 0x0004 (group 2 only) stays in both the model and the device.
    EXPECT_EQ(line.net.model.device(1).groups, 0x0004u);
    EXPECT_EQ(line.gateway.gearAt(1)->settings().groups, 0x0004u);
    EXPECT_EQ(line.status.lastText(), QString::fromUtf8(texts::GroupAddFailed));
}

TEST(NetworkFaults, GroupChangeSendsItsWholeGroupAgainAfterOneLostDtr0)
{
    Line line(Line::twoDevices());
    line.search();
    line.gateway.faults().loseWrites(25, dali::SetDtr0Frame(0), 1, Part::Request);
    line.gateway.clearLog();

    EXPECT_TRUE(line.net.constructor.addToGroup(1, 3));
    const auto frames = line.gateway.writtenValues(25);
    const std::uint16_t add = dali::CommandToAddress(1, dali::cmd::AddToGroup0 + 3);
    const auto first = std::find(frames.begin(), frames.end(), add);
    ASSERT_NE(first, frames.end());
    ASSERT_NE(first, frames.begin());
    EXPECT_EQ(*(first - 1), dali::SetDtr0Frame(0)) << "the command follows its DTR0";
    ASSERT_NE(first + 1, frames.end());
    EXPECT_EQ(*(first + 1), add) << "as a pair";
    // Group 3 is bit 3, 0x0008. Added to the existing 0x0004 it gives 0x000C in both the device
    // and the model.
    EXPECT_EQ(line.gateway.gearAt(1)->settings().groups, 0x000Cu);
    EXPECT_EQ(line.net.model.device(1).groups, 0x000Cu);
}

TEST(NetworkFaults, LostAnswerReadsNeverBecomeTypeZero)
{
    Line line(Line::twoDevices());
    // Every read of the answer register is lost: nothing is known, no device is invented.
    line.gateway.faults().loseReads(26, sim::RequestFaults::Always);
    line.search();
    // With no answer readable, no address may turn up present as type 0. Addresses that did
    // respond are kept as unknown, which leaves the search incomplete.
    EXPECT_TRUE(line.net.model.presentAddresses().empty());
    EXPECT_FALSE(line.net.search.complete());
    EXPECT_TRUE(line.net.search.unknownAddresses().contains(1));
    EXPECT_TRUE(line.net.search.unknownAddresses().contains(9));
    EXPECT_FALSE(line.net.search.unknownAddresses().contains(2)) << "silent addresses are simply absent";
    EXPECT_TRUE(line.status.lastText().startsWith(QString::fromUtf8(texts::SearchIncomplete)));

    // One lost read is asked again: the device is found with its real type and groups.
    line.gateway.faults().clear();
    // Only one read of register 26 is lost, and the search asks again, so both devices come back
    // with their real type and groups.
    line.gateway.faults().loseReads(26, 1);
    line.search();
    EXPECT_EQ(line.net.model.presentAddresses(), (std::vector<int>{1, 9}));
    EXPECT_EQ(line.net.model.device(1).type, 6);
    EXPECT_EQ(line.net.model.device(1).groups, 0x0004u);
    EXPECT_TRUE(line.net.search.complete());
}

TEST(NetworkFaults, BusyLooksDoNotMakeDevicesVanish)
{
    sim::Scenario s;
    s.addControlGear(gear(6, 0));
    s.addControlGear(gear(6, 1));
    Line line(s);
    // The gateway is made to answer busy. The search must wait that out and still find A0 and A1
    // rather than drop them.
    line.gateway.faults().answerBusy(4);
    line.search();
    EXPECT_EQ(line.net.model.presentAddresses(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(line.net.search.complete());
}

TEST(NetworkFaults, AnAddressTheGatewayCannotBeAskedIsUnknownNotAbsent)
{
    Line line(Line::twoDevices());
    // Every QUERY DEVICE TYPE to A9 is refused by the link.
    line.gateway.faults().loseWrites(25, dali::CommandToAddress(9, dali::cmd::QueryDeviceType),
                                     sim::RequestFaults::Always, Part::Request);
    line.search();
    // A1 is found normally. A9 could never be asked, so it stays unknown rather than absent.
    EXPECT_EQ(line.net.model.presentAddresses(), std::vector<int>{1});
    EXPECT_EQ(line.net.search.unknownAddresses(), std::set<int>{9});
    EXPECT_FALSE(line.net.search.complete());
    // The status line lists each unknown address after the incomplete message, here " 9".
    EXPECT_EQ(line.status.lastText(), QString::fromUtf8(texts::SearchIncomplete) + QStringLiteral(" 9"));

    // A single refusal is asked again.
    line.gateway.faults().clear();
    line.gateway.faults().loseWrites(25, dali::CommandToAddress(9, dali::cmd::QueryDeviceType), 1, Part::Request);
    line.search();
    EXPECT_EQ(line.net.model.presentAddresses(), (std::vector<int>{1, 9}));
    EXPECT_TRUE(line.net.search.complete());
}

TEST(NetworkFaults, BusFaultEndsTheSearchWithItsMessage)
{
    Line line(Line::twoDevices());
    line.gateway.gateway().setBusFault(true);
    line.search();
    EXPECT_FALSE(line.net.search.running());
    EXPECT_TRUE(line.net.search.endedByBusFault());
    EXPECT_FALSE(line.net.search.complete());
    // All 64 short addresses (0 to 63) stay unknown, because the fault ended the search before any
    // address was decided.
    EXPECT_EQ(line.net.search.unknownAddresses().size(), 64u);
    EXPECT_EQ(line.status.lastText(), QString::fromUtf8(gateway::texts::BusFault));
    // The DALI channel must be released after the aborted search.
    EXPECT_FALSE(line.channel.IsBusy());
}

TEST(NetworkFaults, LostCompilationStartIsNotStarted)
{
    Line line(Line::twoDevices());
    line.search();
    // Register 30 takes the compilation start. The request part of the write of value 1 is lost
    // once.
    line.gateway.faults().loseWrites(30, 1, 1, Part::Request);
    std::optional<NetworkCompilation::End> end;
    QObject::connect(&line.net.compilation, &NetworkCompilation::ended, [&](NetworkCompilation::End e) { end = e; });
    // A true return only means the procedure began. Whether the gateway started is learned while
    // stepping, and here the run ends NotStarted.
    EXPECT_TRUE(line.net.compilation.startCompilation(false));
    line.net.compilation.runToEnd();
    EXPECT_EQ(end, NetworkCompilation::End::NotStarted);
    EXPECT_FALSE(line.net.compilation.running());
    EXPECT_FALSE(line.channel.IsBusy());
    EXPECT_EQ(line.status.lastText(), QString::fromUtf8(texts::CompilationNotStarted));
    // After a NotStarted end, the model from the earlier search still lists A1 and A9.
    EXPECT_EQ(line.net.model.presentAddresses(), (std::vector<int>{1, 9})) << "the model is untouched";

    // A start whose answer was lost after the gateway took it shows running: it is started.
    line.gateway.faults().loseWrites(30, 1, 1, Part::Answer);
    QSignalSpy started(&line.net.compilation, &NetworkCompilation::started);
    EXPECT_TRUE(line.net.compilation.startCompilation(false));
    // Steps until the started signal fires or step() reports nothing left, so a missing signal
    // ends the loop instead of hanging.
    while (started.isEmpty() && line.net.compilation.step()) {
    }
    EXPECT_EQ(started.size(), 1);
    EXPECT_TRUE(line.net.compilation.running());
}

TEST(NetworkFaults, NoSecondCompilationWhileOneRuns)
{
    sim::Scenario s;
    for (int i = 0; i < 6; ++i)
        s.addControlGear(gear(6, i));
    Line line(s);
    // Six gear keep the compilation running past its first step.
    ASSERT_TRUE(line.net.compilation.startCompilation(false));
    ASSERT_TRUE(line.net.compilation.step()); // the start write
    ASSERT_TRUE(line.net.compilation.running());
    EXPECT_FALSE(line.net.compilation.startCompilation(false));
    EXPECT_FALSE(line.net.compilation.startExtension(false));
    // Only the first start reached register 30; both refused starts wrote nothing.
    EXPECT_EQ(line.gateway.writtenValues(30).size(), 1u);
    EXPECT_EQ(line.status.lastText(), QString::fromUtf8(texts::ProcedureRunning));
}

TEST(NetworkFaults, TransparentModeNeverShowsAFailedRead)
{
    Line line(Line::twoDevices());
    // The admin works on the same gateway, status line, prompts and clock as the line.
    gateway::GatewayAdmin admin(line.gateway, line.status, line.prompts, line.clock);
    // Every read of register 24, which holds the reply state, is lost.
    line.gateway.faults().loseReads(24, sim::RequestFaults::Always);
    auto r = admin.transparentSend(dali::CommandToAddress(1, dali::cmd::QueryDeviceType));
    EXPECT_TRUE(r.written);
    EXPECT_TRUE(r.readFailed);
    EXPECT_FALSE(r.replyState.has_value());
    // Without a reply state the send is reported as written with no data, never as a reply state
    // of 0.
    EXPECT_EQ(r.statusText(), QString::fromUtf8(gateway::texts::NoData));

    line.gateway.faults().clear();
    // Only one read of the answer register 26 is lost. transparentSend reads it again and gets
    // type 6.
    line.gateway.faults().loseReads(26, 1);
    r = admin.transparentSend(dali::CommandToAddress(1, dali::cmd::QueryDeviceType));
    ASSERT_TRUE(r.answer.has_value()) << "the answer whose read was lost is read again";
    EXPECT_EQ(*r.answer, 6);
}

// ---------------------------------------------------------------------------------------------
// brisa-cli against the simulator program, with the faults switched by its control commands.

struct CliResult {
    int status = -1;
    QString out;
    QString err;
};

// Each test starts the separate simulator program with its own temp dir. brisa-cli talks to it
// over TCP, and faults are switched through the simulator's control commands.
struct SimulatorLine : ::testing::Test {
    QTemporaryDir dir;
    sim::SimulatorProcess sim{test::binaryPath(QStringLiteral("brisa-gateway-sim"))};

    void SetUp() override
    {
        QFile scenario(dir.filePath(QStringLiteral("line.json")));
        ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
        // These are the same two devices as Line::twoDevices: type 6 at A1 in group 2, and type 4
        // at A9.
        scenario.write(R"({"devices": [{"kind": "gear", "shortAddress": 1, "deviceType": 6, "groups": [2]},
                                        {"kind": "gear", "shortAddress": 9, "deviceType": 4}]})");
        scenario.close();
        // Instant timing keeps each CLI run short. A failed start stops the test and prints the
        // simulator's error text.
        ASSERT_TRUE(sim.start({QStringLiteral("--scenario"), scenario.fileName(), QStringLiteral("--timing"),
                               QStringLiteral("instant"), QStringLiteral("--no-monitor")}))
            << sim.errorText().toStdString();
    }

    // Points the CLI at the simulator's TCP port with 2 retries and a timeout of 100. It waits up
    // to 120000 ms for the CLI to exit and returns the exit code and both streams decoded as
    // UTF-8.
    CliResult cli(QStringList args)
    {
        args << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()) << QStringLiteral("--retries")
             << QStringLiteral("2") << QStringLiteral("--timeout") << QStringLiteral("100");
        QProcess p;
        p.start(test::binaryPath(QStringLiteral("brisa-cli")), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // An accepted control command answers "ok". The ASSERT only leaves this helper, so the test
    // and any loop around it carry on after a refused command.
    void control(const QString& command) { ASSERT_EQ(sim.command(command), QStringLiteral("ok")) << command.toStdString(); }
    // The devices of the dump without their DTRs (those carry what was sent, not what changed).
    QJsonArray devices()
    {
        QJsonArray result;
        const auto dump = QJsonDocument::fromJson(sim.command(QStringLiteral("dump")).toUtf8()).object();
        // Each device object is copied and its three DTR fields are removed, so that before/after
        // comparisons only see real changes.
        for (const auto d : dump[QStringLiteral("devices")].toArray()) {
            QJsonObject o = d.toObject();
            o.remove(QStringLiteral("dtr0"));
            o.remove(QStringLiteral("dtr1"));
            o.remove(QStringLiteral("dtr2"));
            result.append(o);
        }
        return result;
    }
    // Returns the whole dump, including the compilation state compared in
    // LostCompilationStartIsReportedAndChangesNothing.
    QJsonObject dump() { return QJsonDocument::fromJson(sim.command(QStringLiteral("dump")).toUtf8()).object(); }
};

TEST_F(SimulatorLine, ConstructorCommandsStopAtALostFrame)
{
    // Taken once before the loop: every case must leave the devices exactly as they were at the
    // start.
    const QJsonArray before = devices();
    struct Case {
        const char* lose;
        QStringList command;
    };
    // Each case loses all requests of one written frame value and runs one constructor command
    // through the CLI.
    const Case cases[] = {
        {"lose write 25 value=0xA315 count=all part=request", {"readdress", "1", "10"}},
        {"lose write 25 value=0xA3FF count=all part=request", {"delete", "1"}},
        {"lose write 25 value=0xA300 count=all part=request", {"group", "add", "1", "3"}},
        {"lose write 25 value=0xA300 count=all part=request", {"group", "remove", "1", "2"}},
    };
    for (const auto& c : cases) {
        // Reloads the stale DTR0 before every case, so a STORE sent by mistake would visibly move
        // or change a device.
        ASSERT_EQ(cli({"dali", "frame", "0xA313"}).status, 0); // DTR0 := 19 on the line
        control(QString::fromLatin1(c.lose));
        const CliResult r = cli(c.command);
        // Failure must show as exit status 1 with something on stderr.
        EXPECT_EQ(r.status, 1) << c.command.join(' ').toStdString() << "\n" << r.out.toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << c.command.join(' ').toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("deleted"))) << r.out.toStdString();
        EXPECT_EQ(devices(), before) << c.command.join(' ').toStdString();
        // Switches the loss off so the next case's DTR0 frame goes through.
        control(QStringLiteral("lose off"));
    }
}

TEST_F(SimulatorLine, ExtensionWhoseStateCannotBeReadEndsWithAMessageNeverFinished)
{
    // All reads of register 30 are lost, so the extension can never learn the procedure state.
    control(QStringLiteral("lose read 30 count=all"));
    const CliResult r = cli({"commission", "--extend", "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(texts::GatewayUnreadable))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("finished"))) << r.out.toStdString();
    // Scan output lines begin with the address, so "A1 " would show that a search ran.
    EXPECT_FALSE(r.out.contains(QStringLiteral("A1 "))) << "no search follows";
}

TEST_F(SimulatorLine, LostCompilationStartIsReportedAndChangesNothing)
{
    const QJsonObject before = dump();
    // Every request writing 1 to register 30 is lost, so the start never reaches the gateway.
    control(QStringLiteral("lose write 30 value=1 count=all part=request"));
    const CliResult r = cli({"commission", "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(texts::CompilationNotStarted))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("finished"))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("found"))) << r.out.toStdString();
    const QJsonObject after = dump();
    // The simulator's compilation state is unchanged, and both devices still exist.
    EXPECT_EQ(after[QStringLiteral("compilation")], before[QStringLiteral("compilation")]);
    EXPECT_EQ(devices().size(), 2);
}

TEST_F(SimulatorLine, ScanThatCannotReadTheAnswersFails)
{
    // All reads of answer register 26 are lost. The scan must fail rather than list devices as
    // type 0.
    control(QStringLiteral("lose read 26 count=all"));
    CliResult r = cli({"scan"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.out.contains(QStringLiteral("type 0"))) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(texts::SearchIncomplete))) << r.err.toStdString();

    control(QStringLiteral("lose off"));
    // With the loss off, busy answers must only slow the scan, whose output must then be exactly
    // the two devices.
    control(QStringLiteral("busy 3"));
    r = cli({"scan"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("A1 type 6 LED groups 2 name \"LED-светильник\"\n"
                                    "A9 type 4 DIM groups - name \"Диммер\"\n"));
}

TEST_F(SimulatorLine, ScanOnAFaultyBusEndsWithTheBusFaultMessage)
{
    control(QStringLiteral("busfault on"));
    const CliResult r = cli({"scan"});
    EXPECT_EQ(r.status, 1);
    // A bus fault leaves stdout empty.
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(gateway::texts::BusFault))) << r.err.toStdString();
}

TEST_F(SimulatorLine, TransparentFrameWithLostReplyStateFails)
{
    // The reply state in register 24 is unreadable. The frame must fail and never print a reply
    // state of 0.
    control(QStringLiteral("lose read 24 count=all"));
    const CliResult r = cli({"dali", "frame", "0x0399"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.out.contains(QStringLiteral("reply state 0"))) << r.out.toStdString();
}

TEST_F(SimulatorLine, ControlCommandsRefuseBadForms)
{
    // Each form is incomplete or carries a value the simulator must refuse: register 64, value
    // 70000 (over 16 bits), count 0, part=both, a part on a read, or a missing or negative busy
    // count.
    for (const char* bad : {"lose", "lose write", "lose write 64", "lose write 25 value=70000", "lose read 24 part=answer",
                            "lose write 25 count=0", "lose write 25 part=both", "busy", "busy -1"})
        EXPECT_TRUE(sim.command(QString::fromLatin1(bad)).startsWith(QStringLiteral("error"))) << bad;
}

} // namespace
