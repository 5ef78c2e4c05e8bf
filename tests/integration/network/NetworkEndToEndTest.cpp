/*
 * Tests the DALI network features end to end at three levels. The first is the network subsystem
 * over an in-memory simulated gateway on a manual clock. The second is brisa-cli's network command
 * handler, called in process over the same kind of gateway. The third is the two real programs
 * over loopback. Line runs search and compile or extend procedures to their end and reads the
 * simulated line back. CliLine feeds commands to runNetworkCommand with a link opener that always
 * returns its own gateway. Each test compares the model, the line contents or the printed output
 * with what it expects.
 */
#include "common/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include "SimulatedNetwork.h"
#include "cli/NetworkCommands.h"
#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace brisa;
using namespace brisa::network;

namespace {

// With no address, the gear starts unaddressed, so a compilation or extension has to give it one.
// Callers pass a different seed for each gear of a scenario.
sim::ControlGearSettings gear(int type, std::optional<int> address = std::nullopt, std::uint32_t seed = 1)
{
    sim::ControlGearSettings g;
    g.deviceType = type;
    g.shortAddress = address;
    g.seed = seed;
    return g;
}

// The network services over the in-process simulated gateway, on a manual clock.
struct Line : test::SimulatedNetwork {
    // The factory receives the ManualClock owned by SimulatedNetwork and builds the in-memory
    // gateway from the scenario on that clock.
    explicit Line(const sim::Scenario& scenario)
        : SimulatedNetwork([&](ManualClock& c) { return sim::InMemoryGatewayAccess::fromScenario(scenario, &c); })
    {
    }

    void search()
    {
        // A failed start returns from search() early through the assertion, so runToEnd is only
        // reached once the search is running.
        ASSERT_TRUE(net.search.start());
        net.search.runToEnd();
    }
    // Runs the begun procedure (a poll every 500 ms on the manual clock) to its end; returns how it ended.
    std::optional<NetworkCompilation::End> runProcedure()
    {
        std::optional<NetworkCompilation::End> end;
        // The ended signal is captured into end; an empty optional on return means the procedure
        // finished without emitting it.
        QObject::connect(&net.compilation, &NetworkCompilation::ended, [&](NetworkCompilation::End e) { end = e; });
        net.compilation.runToEnd();
        // Drops every connection from compilation, so the lambda, which refers to the local end,
        // cannot fire after this function returns.
        QObject::disconnect(&net.compilation, nullptr, nullptr, nullptr);
        // A search still running afterwards is also run to its end, so the caller reads the model
        // only once both are idle.
        if (net.search.running())
            net.search.runToEnd();
        return end;
    }
    // Every device of the line holds a short address of its own.
    std::set<int> lineAddresses()
    {
        std::set<int> addresses;
        // Short addresses are 0 to 63. Each may hold at most one device, and the occupied ones are
        // returned so they can be compared with the model's present addresses.
        for (int a = 0; a < 64; ++a) {
            const auto at = gateway.gateway().line().devicesAt(a);
            EXPECT_LE(at.size(), 1u) << "address " << a << " shared";
            if (!at.empty())
                addresses.insert(a);
        }
        return addresses;
    }
};

std::set<int> present(const NetworkModel& model)
{
    // Turns the model's list into a set, so comparisons ignore order and duplicates.
    const auto v = model.presentAddresses();
    return {v.begin(), v.end()};
}

TEST(NetworkEndToEnd, CompileThenShapeTheNetworkAndSearchAgain)
{
    sim::Scenario scenario;
    // Four type 6 and two type 4 gears start unaddressed, and one type 6 sits at 7. So the
    // compilation must end with seven devices, two of them type 4.
    for (int i = 0; i < 4; ++i)
        scenario.addControlGear(gear(6, std::nullopt, 10 + i));
    scenario.addControlGear(gear(4, std::nullopt, 20));
    scenario.addControlGear(gear(4, std::nullopt, 21));
    scenario.addControlGear(gear(6, 7, 22)); // an old address, replaced by the compilation
    Line line(scenario);

    ASSERT_TRUE(line.net.compilation.startCompilation(false));
    EXPECT_EQ(line.runProcedure(), NetworkCompilation::End::Finished);
    EXPECT_FALSE(line.channel.IsBusy());
    const std::set<int> found = present(line.net.model);
    ASSERT_EQ(found.size(), 7u);
    // The model must match the simulated line exactly, not only in count.
    EXPECT_EQ(line.lineAddresses(), found);
    int dimmers = 0;
    for (int a : found)
        dimmers += line.net.model.device(a).type == 4;
    EXPECT_EQ(dimmers, 2);

    auto it = found.begin();
    // The four lowest found addresses get one change each, in ascending order; which gear lands at
    // which address depends on the compilation.
    const int named = *it++, grouped = *it++, moved = *it++, removed = *it++;
    const int movedType = line.net.model.device(moved).type;
    const int target = 50;
    ASSERT_TRUE(line.net.constructor.renameDevice(named, QStringLiteral("Кухня")));
    ASSERT_TRUE(line.net.constructor.addToGroup(grouped, 2));
    ASSERT_TRUE(line.net.constructor.renameDevice(moved, QStringLiteral("Коридор")));
    ASSERT_TRUE(line.net.constructor.changeShortAddressOrSearch(moved, target));
    ASSERT_TRUE(line.net.constructor.deleteDevice(removed, false));
    // None of these changes may raise a prompt.
    EXPECT_TRUE(line.prompts.messages.empty());

    // A fresh search must find the move and the delete on the line itself. The moved gear answers
    // at 50, and the removed one is gone. Its name and type travel to the new address.
    line.search();
    std::set<int> expected = found;
    expected.erase(moved);
    expected.erase(removed);
    expected.insert(target);
    EXPECT_EQ(present(line.net.model), expected);
    EXPECT_EQ(line.lineAddresses(), expected);
    EXPECT_EQ(line.net.model.device(named).name, QStringLiteral("Кухня"));
    // Groups are a bit mask: group 2 is 1 << 2 = 4, and membership of group 2 alone gives exactly
    // that value.
    EXPECT_EQ(line.net.model.device(grouped).groups, 1u << 2);
    EXPECT_EQ(line.net.model.device(target).type, movedType);
    EXPECT_EQ(line.net.model.device(target).name, QStringLiteral("Коридор"));
    // Selecting group 2 fills the groupMembers view, which must list only the one device added to
    // that group.
    line.net.model.selectGroup(2);
    ASSERT_EQ(line.net.model.views().groupMembers.size(), 1u);
    EXPECT_EQ(line.net.model.views().groupMembers[0].address, grouped);
}

TEST(NetworkEndToEnd, ExtensionAddsTwoDevicesAndKeepsTheOthers)
{
    sim::Scenario scenario;
    // Addresses 0 to 3 are taken, and address 3 is the only type 4. A type 6 and a type 8 gear
    // start without an address.
    for (int a = 0; a < 4; ++a)
        scenario.addControlGear(gear(a == 3 ? 4 : 6, a, 30 + a));
    scenario.addControlGear(gear(6, std::nullopt, 40));
    scenario.addControlGear(gear(8, std::nullopt, 41));
    Line line(scenario);
    // The first search sees only the four addressed gears. A name and a group are then set, so the
    // test can check that the extension keeps them.
    line.search();
    ASSERT_EQ(present(line.net.model), (std::set<int>{0, 1, 2, 3}));
    line.net.constructor.renameDevice(1, QStringLiteral("Вход"));
    line.net.constructor.addToGroup(2, 5);

    ASSERT_TRUE(line.net.compilation.startExtension(false));
    EXPECT_EQ(line.runProcedure(), NetworkCompilation::End::Finished);
    const std::set<int> after = present(line.net.model);
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(line.lineAddresses(), after);
    // Each old address must still be present. The two new devices must therefore sit above 3, and
    // their types are compared as a multiset because which gets which address is not fixed.
    for (int a = 0; a < 4; ++a)
        EXPECT_TRUE(after.count(a)) << a;
    EXPECT_EQ(line.net.model.device(3).type, 4);
    EXPECT_EQ(line.net.model.device(1).name, QStringLiteral("Вход"));
    EXPECT_EQ(line.net.model.device(2).groups, 1u << 5);
    std::multiset<int> newTypes;
    for (int a : after)
        if (a > 3)
            newTypes.insert(line.net.model.device(a).type);
    EXPECT_EQ(newTypes, (std::multiset<int>{6, 8}));
}

// brisa-cli's network commands over the in-process gateway.
struct CliRun {
    int status = 0;
    QString out;
    QString err;
};

struct CliLine {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    explicit CliLine(const sim::Scenario& s) : gateway(sim::InMemoryGatewayAccess::fromScenario(s, &clock)) {}

    CliRun run(const QString& command, const QStringList& args)
    {
        std::ostringstream out, err;
        cli::Output io{out, err};
        // The opener calls finish() on the arguments and hands back a link on this object's
        // gateway, whatever link options the command was given.
        const cli::NetworkLinkOpener opener = [this](cli::Args& a, cli::Output&) -> std::optional<cli::NetworkLink> {
            a.finish();
            return cli::NetworkLink{&gateway, 3, nullptr, {}};
        };
        CliRun r;
        try {
            // Exit codes from the handler are kept as they are: 0 on success, 1 on a refused or
            // failed operation.
            r.status = cli::runNetworkCommand(command, args, opener, clock, false, io);
        } catch (const cli::UsageError& e) {
            r.status = 2;
            err << e.what();
        }
        r.out = QString::fromStdString(out.str());
        r.err = QString::fromStdString(err.str());
        return r;
    }
};

TEST(NetworkCli, ScanLinesAndJson)
{
    sim::Scenario s;
    auto g = gear(6, 5, 1);
    // 0x0009 sets bits 0 and 3, which scan prints as "groups 0,3" and the JSON gives as [0, 3].
    g.groups = 0x0009;
    s.addControlGear(g);
    s.addControlGear(gear(4, 12, 2));
    CliLine line(s);
    const CliRun scan = line.run(QStringLiteral("scan"), {});
    EXPECT_EQ(scan.status, 0);
    // The type 4 gear has no groups, which scan prints as "-".
    EXPECT_EQ(scan.out, QStringLiteral("A5 type 6 LED groups 0,3 name \"LED-светильник\"\n"
                                       "A12 type 4 DIM groups - name \"Диммер\"\n"));
    const CliRun json = line.run(QStringLiteral("scan"), {QStringLiteral("--json")});
    const QJsonArray array = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array[0].toObject(), (QJsonObject{{"address", 5},
                                                {"type", 6},
                                                {"kind", "LED"},
                                                {"name", QStringLiteral("LED-светильник")},
                                                {"groups", QJsonArray{0, 3}}}));
}

TEST(NetworkCli, CommissionReaddressGroupAndErrors)
{
    sim::Scenario s;
    s.addControlGear(gear(6, std::nullopt, 1));
    s.addControlGear(gear(6, std::nullopt, 2));
    CliLine line(s);

    // Without --yes, commission exits 1 and the gateway records no written values for 30.
    const CliRun refused = line.run(QStringLiteral("commission"), {});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(line.gateway.writtenValues(30).empty());

    const CliRun commission = line.run(QStringLiteral("commission"), {QStringLiteral("--yes")});
    EXPECT_EQ(commission.status, 0) << commission.err.toStdString();
    EXPECT_TRUE(commission.out.contains(QStringLiteral("found 2\n")));
    // The last three non-empty lines are "finished" followed by the two devices. The addresses
    // they were given are not fixed, so they are read back with the regex.
    const QStringList lines = commission.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[lines.size() - 3], QStringLiteral("finished"));
    const QRegularExpression device(QStringLiteral("^A(\\d+) type 6 LED groups - name \"LED-светильник\"$"));
    const auto first = device.match(lines[lines.size() - 2]);
    ASSERT_TRUE(first.hasMatch());
    ASSERT_TRUE(device.match(lines.back()).hasMatch());
    const QString a = first.captured(1);
    const QString b = device.match(lines.back()).captured(1);

    // Moving a onto b's address is refused with status 1. 64 is past the last short address, 63,
    // and is a usage error with status 2.
    EXPECT_EQ(line.run(QStringLiteral("readdress"), {a, b}).status, 1); // taken
    EXPECT_EQ(line.run(QStringLiteral("readdress"), {a, QStringLiteral("64")}).status, 2);
    // Moving to the free address 30 succeeds and prints the device at its new address, still
    // without groups.
    const CliRun moved = line.run(QStringLiteral("readdress"), {a, QStringLiteral("30")});
    EXPECT_EQ(moved.status, 0) << moved.err.toStdString();
    EXPECT_EQ(moved.out, QStringLiteral("A30 type 6 LED groups - name \"LED-светильник\"\n"));
    EXPECT_EQ(line.run(QStringLiteral("group"), {QStringLiteral("add"), QStringLiteral("30"), QStringLiteral("7")}).out,
              QStringLiteral("A30 type 6 LED groups 7 name \"LED-светильник\"\n"));
    EXPECT_EQ(line.run(QStringLiteral("locate"), {QStringLiteral("30")}).status, 0);
    EXPECT_EQ(line.run(QStringLiteral("delete"), {b}).status, 0);
    EXPECT_EQ(line.run(QStringLiteral("delete"), {b}).status, 1); // nobody there now
    // After the delete, scan lists only the moved gear, with the group 7 added above.
    EXPECT_EQ(line.run(QStringLiteral("scan"), {}).out,
              QStringLiteral("A30 type 6 LED groups 7 name \"LED-светильник\"\n"));
    // Status 2, the usage error code, for group join.
    EXPECT_EQ(line.run(QStringLiteral("group"), {QStringLiteral("join"), QStringLiteral("30"), QStringLiteral("1")}).status, 2);
}

// The real programs: the simulator on a loopback port and brisa-cli against it.
TEST(NetworkPrograms, ScanAndCommissionThroughTheSimulator)
{
    QTemporaryDir dir;
    QFile scenario(dir.filePath(QStringLiteral("line.json")));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    // Two type 6 gears from address 4 show up in scan as A4 and A5. A type 4 gear without an
    // address is not listed by scan, but commission --extend must add it.
    scenario.write(R"({"devices": [{"kind": "gear", "count": 2, "shortAddress": 4, "deviceType": 6},
                                    {"kind": "gear", "count": 1, "deviceType": 4}]})");
    scenario.close();
    QProcess sim;
    sim.start(test::binaryPath(QStringLiteral("brisa-gateway-sim")),
              {QStringLiteral("--scenario"), scenario.fileName(), QStringLiteral("--tcp-port"), QStringLiteral("0"),
               QStringLiteral("--no-monitor"), QStringLiteral("--no-stdin")});
    ASSERT_TRUE(sim.waitForStarted());
    QByteArray banner;
    while (!banner.contains('\n') && sim.waitForReadyRead(10000))
        banner += sim.readAllStandardOutput();
    const auto port = QRegularExpression(QStringLiteral("tcp=(\\d+)")).match(QString::fromLatin1(banner)).captured(1);
    ASSERT_FALSE(port.isEmpty()) << banner.toStdString();
    const QString tcp = QStringLiteral("127.0.0.1:") + port;

    auto cli = [&](QStringList args) {
        QProcess p;
        args << QStringLiteral("--tcp") << tcp;
        p.start(test::binaryPath(QStringLiteral("brisa-cli")), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        // Only stdout is kept, so scan output can be compared exactly.
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
    };
    const auto [scanStatus, scanOut] = cli({QStringLiteral("scan")});
    EXPECT_EQ(scanStatus, 0);
    EXPECT_EQ(scanOut, QStringLiteral("A4 type 6 LED groups - name \"LED-светильник\"\n"
                                      "A5 type 6 LED groups - name \"LED-светильник\"\n"));
    const auto [fastStatus, fastOut] = cli({QStringLiteral("scan"), QStringLiteral("--fast-poll")});
    EXPECT_EQ(fastStatus, 0);
    // --fast-poll must give the same listing as a normal scan.
    EXPECT_EQ(fastOut, scanOut);
    const auto [extendStatus, extendOut] = cli({QStringLiteral("commission"), QStringLiteral("--extend"), QStringLiteral("--yes")});
    EXPECT_EQ(extendStatus, 0);
    EXPECT_TRUE(extendOut.contains(QStringLiteral("finished\n"))) << extendOut.toStdString();
    EXPECT_TRUE(extendOut.contains(QStringLiteral("A4 type 6 LED")));
    EXPECT_TRUE(extendOut.contains(QStringLiteral("A5 type 6 LED")));
    // The type 4 gear's address is given by the extension, so only its type and kind are matched.
    EXPECT_TRUE(extendOut.contains(QStringLiteral(" type 4 DIM ")));
    sim.kill();
    sim.waitForFinished();
}

} // namespace
