/*
 * Runs the profile subcommands (save, show, check, load) against an in-memory DALI line on a
 * manual clock, reading and writing .dnp files in a temporary folder. The Line fixture builds the
 * line from gear settings, opens it through a fake network opener and turns UsageError into status
 * 2. Devices are then changed on the line, through DALI frames on register 25 or by adding and
 * removing devices, to check that check reports drift and load --write-devices restores it. A stub
 * device that answers only a few queries covers saving with unreadable settings.
 */
#include "cli/ProfileCommands.h"
#include "core/dali/DaliFrames.h"
#include "core/platform/Clock.h"
#include "core/profiles/NetworkProfile.h"
#include "simulator/DaliDevice.h"
#include "simulator/DaliFrame.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

using namespace brisa;

namespace {

struct CliRun {
    int status = 0;
    QString out;
    QString err;
};

// Every gear made here is in group 3 with scene 2 at level 40, so profiles and diffs share these
// values unless a test changes them.
sim::ControlGearSettings gear(int address, int maxLevel = 250)
{
    sim::ControlGearSettings g;
    g.shortAddress = address;
    g.maxLevel = maxLevel;
    g.groups = 1u << 3;
    g.scenes[2] = 40;
    return g;
}

// brisa-cli profile over the in-process simulated line.
struct Line {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    QTemporaryDir dir;

    // clock is declared before gateway, so it exists when make receives it in the member
    // initialiser.
    explicit Line(std::vector<sim::ControlGearSettings> devices) : gateway(make(devices, clock)) {}
    static sim::InMemoryGatewayAccess make(const std::vector<sim::ControlGearSettings>& devices, Clock& clock)
    {
        sim::Scenario s;
        for (const auto& d : devices)
            s.addControlGear(d);
        return sim::InMemoryGatewayAccess::fromScenario(s, &clock);
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    CliRun run(const QStringList& args)
    {
        std::ostringstream out, err;
        cli::Output io{out, err};
        // The opener ignores transport flags, finishes argument parsing and always returns the
        // in-memory gateway.
        const cli::NetworkLinkOpener opener = [this](cli::Args& a, cli::Output&) -> std::optional<cli::NetworkLink> {
            a.finish();
            return cli::NetworkLink{&gateway, 3, nullptr, {}};
        };
        CliRun r;
        try {
            r.status = cli::runProfileCommand(args, opener, clock, false, io);
        } catch (const cli::UsageError& e) {
            r.status = 2;
            err << e.what();
        }
        r.out = QString::fromStdString(out.str());
        r.err = QString::fromStdString(err.str());
        return r;
    }
};

TEST(ProfileCli, SaveShowAndCheck)
{
    Line line({gear(3), gear(17, 200)});
    const CliRun save = line.run({"save", line.path("site")});
    ASSERT_EQ(save.status, 0) << save.err.toStdString();
    // Save adds the .dnp extension when the path has none and reports the device count.
    EXPECT_EQ(save.out, "saved 2 devices to " + line.path("site.dnp") + "\n");

    const CliRun show = line.run({"show", line.path("site.dnp")});
    EXPECT_EQ(show.status, 0);
    EXPECT_EQ(show.out, QStringLiteral(
                            "devices 2, group names: -\n"
                            "A3 type 6 LED name \"LED-светильник\" fade 0/7 min 1 max 250 failure 254 power-on 254 "
                            "phys-min 1 groups 3 scenes 2=40\n"
                            "A17 type 6 LED name \"LED-светильник\" fade 0/7 min 1 max 200 failure 254 power-on 254 "
                            "phys-min 1 groups 3 scenes 2=40\n"));
    const CliRun json = line.run({"show", "--json", line.path("site.dnp")});
    const QJsonObject doc = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(doc["devices"].toArray().size(), 2);
    EXPECT_EQ(doc["devices"].toArray()[1].toObject()["max"].toInt(), 200);
    EXPECT_EQ(doc["devices"].toArray()[1].toObject()["groups"].toArray(), QJsonArray{3});
    // The JSON form always lists 16 group names, even when none are set (the text form prints
    // "-").
    EXPECT_EQ(doc["groupNames"].toArray().size(), 16);

    const CliRun agree = line.run({"check", line.path("site.dnp")});
    EXPECT_EQ(agree.status, 0) << agree.out.toStdString();
    EXPECT_EQ(agree.out, "the line agrees with the profile: 2 devices\n");

    // The site drifts from its plan: A17 is gone, A9 is new, A3 has another max level and groups.
    line.gateway.gateway().line().removeDevice(1);
    line.gateway.gateway().line().addDevice(std::make_unique<sim::ControlGear>(gear(9)));
    // DTR0 is loaded first and then the store command is sent twice, because DALI configuration
    // commands must be repeated to take effect. The same doubling applies to the group add below.
    line.gateway.writeRegister(25, dali::SetDtr0Frame(100), true);
    line.gateway.writeRegister(25, dali::CommandToAddress(3, dali::cmd::StoreDtrAsMaxLevel), true);
    line.gateway.writeRegister(25, dali::CommandToAddress(3, dali::cmd::StoreDtrAsMaxLevel), true);
    line.gateway.writeRegister(25, dali::CommandToAddress(3, dali::cmd::AddToGroup0 + 12), true);
    line.gateway.writeRegister(25, dali::CommandToAddress(3, dali::cmd::AddToGroup0 + 12), true);
    const CliRun differ = line.run({"check", line.path("site.dnp")});
    EXPECT_EQ(differ.status, 1);
    // Diff order: devices only on the line, then devices only in the profile, then per-field
    // differences. Four differences give status 1.
    EXPECT_EQ(differ.out, QStringLiteral("A9 not in the profile (line: type 6 LED)\n"
                                         "A17 missing from the line (profile: type 6 LED \"LED-светильник\")\n"
                                         "A3 Max: profile 250, line 100\n"
                                         "A3 groups: profile 3, line 3,12\n"
                                         "4 differences\n"));
}

// A device that answers its type and groups (so a search finds it) and no other query.
class HalfDevice final : public sim::DaliDevice {
public:
    std::optional<std::uint8_t> onForwardFrame(const sim::ForwardFrame& f, Milliseconds) override
    {
        // Only commands sent to short address 5 are answered. Everything else gets no reply, just
        // as from an absent device.
        if (f.addressing() != sim::Addressing::Short || f.target() != 5 || !f.isCommand())
            return std::nullopt;
        switch (f.dataByte()) {
        case dali::cmd::QueryDeviceType: return 6;
        case dali::cmd::QueryGroups0To7:
        // Both group queries answer 0, so the device is in no group.
        case dali::cmd::QueryGroups8To15: return 0;
        default: return std::nullopt;
        }
    }
    QString kind() const override { return QStringLiteral("half"); }
    std::vector<int> shortAddresses() const override { return {5}; }
    QJsonObject state() const override { return {}; }
    void setLampFailure(bool) override {}
};

TEST(ProfileCli, SaveWithUnreadableSettingsNeedsYes)
{
    Line line({gear(3)});
    line.gateway.gateway().line().addDevice(std::make_unique<HalfDevice>());
    const CliRun refused = line.run({"save", line.path("a.dnp")});
    EXPECT_EQ(refused.status, 1);
    // Every setting other than type and groups goes unanswered, 22 in all. Without --yes the save
    // refuses and leaves no file.
    EXPECT_TRUE(refused.err.contains("22 settings could not be read: no file written")) << refused.err.toStdString();
    EXPECT_FALSE(QFile::exists(line.path("a.dnp")));
    const CliRun saved = line.run({"save", "--yes", line.path("a.dnp")});
    EXPECT_EQ(saved.status, 0);
    EXPECT_TRUE(saved.err.contains("22 settings could not be read and are saved as -1"));
    // The saved bytes are read back from disk. An unreadable file becomes an empty array, which
    // readProfileBytes must then reject.
    const auto reading = profiles::readProfileBytes([&] {
        QFile f(line.path("a.dnp"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    ASSERT_TRUE(reading);
    const profiles::ProfileRecord* half = reading.profile->recordAt(5);
    ASSERT_TRUE(half);
    // Unanswered settings are stored as -1, while the answered groups keep their real value 0.
    EXPECT_EQ(half->maxLevel, -1);
    EXPECT_EQ(half->groupsLow, 0);
}

TEST(ProfileCli, LoadPrintsAndWritesBack)
{
    Line line({gear(3), gear(17, 200)});
    ASSERT_EQ(line.run({"save", line.path("site.dnp")}).status, 0);
    line.gateway.writeRegister(25, dali::SetDtr0Frame(100), true);
    // Sent twice for the same DALI repetition rule, which moves A17's max from 200 to 100.
    line.gateway.writeRegister(25, dali::CommandToAddress(17, dali::cmd::StoreDtrAsMaxLevel), true);
    line.gateway.writeRegister(25, dali::CommandToAddress(17, dali::cmd::StoreDtrAsMaxLevel), true);
    ASSERT_EQ(line.gateway.gearAt(17)->settings().maxLevel, 100);

    const CliRun print = line.run({"load", line.path("site.dnp")});
    EXPECT_EQ(print.status, 0);
    EXPECT_TRUE(print.out.startsWith("devices 2"));
    // Plain load only prints the profile.
    EXPECT_EQ(line.gateway.gearAt(17)->settings().maxLevel, 100); // nothing written without --write-devices

    const CliRun write = line.run({"load", line.path("site.dnp"), "--write-devices"});
    EXPECT_EQ(write.status, 0) << write.err.toStdString();
    EXPECT_TRUE(write.out.endsWith("written 2 of 2 devices\n"));
    // --write-devices restores the saved max of 200.
    EXPECT_EQ(line.gateway.gearAt(17)->settings().maxLevel, 200);

    // Position 0 is A3. Its absence makes the write partial: A17 is still written, the command
    // exits 1 and A3 is named on stderr.
    line.gateway.gateway().line().removeDevice(0);
    const CliRun skipped = line.run({"load", line.path("site.dnp"), "--write-devices"});
    EXPECT_EQ(skipped.status, 1);
    EXPECT_TRUE(skipped.err.contains("A3 did not answer: not written"));
    EXPECT_TRUE(skipped.out.endsWith("written 1 of 2 devices\n"));
}

TEST(ProfileCli, BadFilesAndUsage)
{
    Line line({});
    QFile bad(line.path("bad.dnp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Address 70 is outside 0..63. Show, load and check must all fail with the same message naming
    // the file and the element.
    bad.write("{\"DALI Devices\":[{\"Address\":\"70\"}]}");
    bad.close();
    for (const char* command : {"show", "load", "check"}) {
        SCOPED_TRACE(command);
        const CliRun r = line.run({command, line.path("bad.dnp")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, QStringLiteral("Профиль сети не загружен: %1: элемент №1: поле \"Address\": 70 вне диапазона 0...63\n")
                             .arg(line.path("bad.dnp")));
    }
    // Usage errors: no path, two paths, --yes given to load, an unknown subcommand and no
    // subcommand.
    EXPECT_EQ(line.run({"show"}).status, 2);
    EXPECT_EQ(line.run({"show", "a", "b"}).status, 2);
    EXPECT_EQ(line.run({"load", "a", "--yes"}).status, 2);
    EXPECT_EQ(line.run({"frobnicate"}).status, 2);
    EXPECT_EQ(line.run({}).status, 2);
    // An empty line has nothing to save.
    const CliRun empty = line.run({"save", line.path("none")});
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(empty.err.contains("Нет объектов для сохранения"));
}

} // namespace
