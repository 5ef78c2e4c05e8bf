// brisa-cli sensor against the simulated Quadris (in process, instant timing).
#include "cli/SensorCommands.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "simulator/QuadrisSensor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

using namespace brisa;

namespace {

// Turns UTF-8 literals holding the Cyrillic page texts into QString.
QString u(const char* t) { return QString::fromUtf8(t); }

struct CliRun {
    int status = 0;
    QString out;
    QString err;
};

// A line with a Quadris (motion A20 in group 3, light A21) and a luminaire at A0 in group 3.
struct SensorCli {
    // `keys` is pasted into the Quadris JSON object just before its closing brace, so it must be
    // empty or start with a comma.
    explicit SensorCli(const char* keys = "")
        : gateway(sim::InMemoryGatewayAccess::fromScenario(
              sim::Scenario::fromJson(QByteArray(R"({"devices": [{"deviceType": 6, "shortAddress": 0, "groups": [3]},
                  {"kind": "quadris", "motionAddress": 20, "lightAddress": 21, "groups": [3])")
                                      + keys + "}]}"),
              &clock))
    {
    }
    // Runs one sensor command in process against this gateway. The opener finishes argument
    // parsing and returns a link to the in-memory gateway. A UsageError becomes exit status 2 with
    // its text on err.
    CliRun run(const QStringList& args)
    {
        std::ostringstream out, err;
        cli::Output io{out, err};
        const cli::NetworkLinkOpener opener = [this](cli::Args& a, cli::Output&) -> std::optional<cli::NetworkLink> {
            a.finish();
            return cli::NetworkLink{&gateway, 3, nullptr, {}};
        };
        CliRun r;
        try {
            // The setup-mode save file lives in this fixture's temp dir, so it persists across
            // runs of one fixture.
            r.status = cli::runSensorCommand(args, opener, dir.filePath(QStringLiteral("sensor-setup.json")), io);
        } catch (const cli::UsageError& e) {
            r.status = 2;
            err << e.what();
        }
        r.out = QString::fromStdString(out.str());
        r.err = QString::fromStdString(err.str());
        return r;
    }
    // Device index 1 is the second device of the scenario, the Quadris.
    sim::QuadrisSensor& sensor() { return static_cast<sim::QuadrisSensor&>(gateway.gateway().line().device(1)); }
    // Returns one channel's state, "motion" or "light", as the simulator reports it.
    QJsonObject unit(const char* which) { return sensor().state()[QLatin1String(which)].toObject(); }

    // The clock is declared before the gateway, so it is constructed first and &clock is valid
    // when the gateway is built.
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    QTemporaryDir dir;
};

TEST(SensorCli, ShowPrintsBothChannelsWithThePageTexts)
{
    SensorCli cli(R"(, "hold": 8, "threshold": 77, "setpoint": 401, "lux": 800, "orientingHours": 255)");
    // Either channel address shows both channels, because show reads the pair.
    for (const char* address : {"20", "21"}) {
        const CliRun r = cli.run({QStringLiteral("show"), QString::fromLatin1(address)});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        // Stored values are printed in page form: hold 8 reads as 10 мин, and setpoint 401 below
        // reads as 400 лк.
        EXPECT_TRUE(r.out.contains(u("motion A20: Работает, group 3, pair A21, sound on, threshold 77, hold 10 мин")))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(u("orienting time Не выключается")));
        EXPECT_TRUE(r.out.contains(u("light A21: Работает, group Нет, pair A20")));
        EXPECT_TRUE(r.out.contains(u("illuminance 800 лк, setpoint 400 лк")));
        EXPECT_TRUE(r.out.startsWith(u("state: Ожидает движения")));
    }
    // In JSON a set group is a number, while an unset group is the string "none".
    const CliRun json = cli.run({QStringLiteral("show"), QStringLiteral("21"), QStringLiteral("--json")});
    ASSERT_EQ(json.status, 0);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(o["motion"]["threshold"].toInt(), 77);
    EXPECT_EQ(o["motion"]["group"].toInt(), 3);
    EXPECT_EQ(o["light"]["group"].toString(), QStringLiteral("none"));
    EXPECT_EQ(o["light"]["setpoint"].toString(), u("400 лк"));

    const CliRun luminaire = cli.run({QStringLiteral("show"), QStringLiteral("0")});
    // A0 is the luminaire, not a Quadris channel, so show fails with status 1.
    EXPECT_EQ(luminaire.status, 1);
    EXPECT_TRUE(luminaire.err.contains(QStringLiteral("no Quadris channel answers at A0")));
}

TEST(SensorCli, SetWritesEachKeyWithItsFramesInOrderAndReadsItBack)
{
    SensorCli cli;
    // Ten keys are given to the light channel A21. Keys that belong to the motion channel go to
    // its pair A20.
    const CliRun r = cli.run({QStringLiteral("set"), QStringLiteral("21"), QStringLiteral("threshold=77"),
                              QStringLiteral("hold=15m"), QStringLiteral("brightness=200"),
                              QStringLiteral("orienting-level=30"), QStringLiteral("orienting-time=02:15"),
                              QStringLiteral("setpoint=401"), QStringLiteral("correction-rate=2"),
                              QStringLiteral("mode=constant-light"), QStringLiteral("sound=off"),
                              QStringLiteral("group=5")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString() << r.out.toStdString();
    const QJsonObject m = cli.unit("motion");
    const QJsonObject l = cli.unit("light");
    // Where each key lands is read from the simulator state: threshold in motion powerOnLevel,
    // hold in motion fadeRate, brightness in scene 15, and orienting level in scene 14.
    EXPECT_EQ(m["powerOnLevel"].toInt(), 77);
    EXPECT_EQ(m["fadeRate"].toInt(), 10);
    EXPECT_EQ(m["scenes"].toArray()[15].toInt(), 200);
    EXPECT_EQ(m["scenes"].toArray()[14].toInt(), 30);
    EXPECT_EQ(m["orientingHours"].toInt(), 2);
    EXPECT_EQ(m["orientingMinutes"].toInt(), 15);
    EXPECT_EQ(l["powerOnLevel"].toInt(), 100);
    EXPECT_EQ(l["fadeRate"].toInt(), 4);
    EXPECT_TRUE(l["constantLight"].toBool());
    EXPECT_EQ(l["systemFailureLevel"].toInt(), 0) << "sound goes to the channel given";
    EXPECT_EQ(m["systemFailureLevel"].toInt(), 255);
    EXPECT_EQ(l["groups"].toArray(), QJsonArray({5}));
    // One output line per key, each prefixed with the address of the channel written.
    EXPECT_EQ(r.out.count(QLatin1Char('\n')), 10);
    EXPECT_TRUE(r.out.contains(QStringLiteral("A20 threshold=77\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("A21 group=5\n")));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST(SensorCli, KeysGoOutWithExactlyTheirFramesInTheOrderGiven)
{
    SensorCli cli;
    const CliRun r = cli.run({QStringLiteral("set"), QStringLiteral("20"), QStringLiteral("threshold=77"),
                              QStringLiteral("working=off")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const std::vector<std::uint16_t> frames = cli.gateway.writtenValues(25);
    // These are the frames of both keys in the order given, with nothing between them.
    const std::vector<std::uint16_t> writes = {0xA34D, 0x292D, 0x292D, 0xA300, 0x292A, 0x292A};
    // The two binding queries come first, and the expected sequence must follow them directly.
    ASSERT_GE(frames.size(), 2 + writes.size());
    EXPECT_EQ(std::vector<std::uint16_t>(frames.begin() + 2, frames.begin() + 2 + static_cast<std::ptrdiff_t>(writes.size())),
              writes)
        << "after the two binding queries";
}

TEST(SensorCli, FadeTimeGoesToTheSensorsGroupOrNowhere)
{
    SensorCli cli;
    // The motion channel A20 is in group 3, so fade-time reaches the luminaire at A0 in that
    // group.
    CliRun r = cli.run({QStringLiteral("set"), QStringLiteral("20"), QStringLiteral("fade-time=6")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(cli.gateway.gearAt(0)->settings().fadeTime, 6);
    // Cleared so the check below sees only the refused second run.
    cli.gateway.clearLog();
    r = cli.run({QStringLiteral("set"), QStringLiteral("21"), QStringLiteral("fade-time=2")});
    // The light channel A21 is in no group, so the command fails and no frame with command byte 46
    // is written.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("in no group")));
    for (std::uint16_t frame : cli.gateway.writtenValues(25))
        EXPECT_NE(frame & 0xFF, 46) << "no SET FADE TIME went out";
}

TEST(SensorCli, BadKeysAreRefusedBeforeAnythingIsSent)
{
    SensorCli cli;
    // Each line is out of range or malformed: hold 3m, threshold 300, setpoint 1021, orienting
    // time 24:00, an unknown key, a key without value, set with no keys, address 64, a bad
    // setup-mode argument, --json on identify, and an unknown command.
    const QStringList bad[] = {
        {QStringLiteral("set"), QStringLiteral("20"), QStringLiteral("hold=3m")},
        {QStringLiteral("set"), QStringLiteral("20"), QStringLiteral("threshold=300")},
        {QStringLiteral("set"), QStringLiteral("20"), QStringLiteral("setpoint=1021")},
        {QStringLiteral("set"), QStringLiteral("20"), QStringLiteral("orienting-time=24:00")},
        {QStringLiteral("set"), QStringLiteral("20"), QStringLiteral("colour=red")},
        {QStringLiteral("set"), QStringLiteral("20"), QStringLiteral("threshold=1"), QStringLiteral("working")},
        {QStringLiteral("set"), QStringLiteral("20")},
        {QStringLiteral("show"), QStringLiteral("64")},
        {QStringLiteral("setup-mode"), QStringLiteral("maybe")},
        {QStringLiteral("identify"), QStringLiteral("20"), QStringLiteral("--json")},
        {QStringLiteral("dance")},
    };
    for (const QStringList& args : bad) {
        // The log is cleared per case, so an empty log proves no read or write at all reached the
        // gateway.
        cli.gateway.clearLog();
        const CliRun r = cli.run(args);
        EXPECT_EQ(r.status, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(cli.gateway.log().empty()) << args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(SensorCli, IdentifyAndLocate)
{
    SensorCli cli(R"(, "model": "QDS2", "lens": "elliptic", "firmware": "2.7", "serial": "0123456789ABCDEF")");
    const CliRun r = cli.run({QStringLiteral("identify"), QStringLiteral("21")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The serial number is printed in groups of four, and each version gets a v prefix.
    EXPECT_EQ(r.out, u("model: QDS2\nmodification: Эллиптический\nboot loader: v1.0\nfirmware: v2.7\n"
                       "IM version: v1.1\nserial number: 0123-4567-89AB-CDEF\n"));
    // locate toggles: the first call switches it on, the second off.
    EXPECT_EQ(cli.run({QStringLiteral("locate"), QStringLiteral("20")}).out, QStringLiteral("A20 locate on\n"));
    EXPECT_EQ(cli.run({QStringLiteral("locate"), QStringLiteral("20")}).out, QStringLiteral("A20 locate off\n"));
}

TEST(SensorCli, SetupModeKeepsTheSavedStatesBetweenInvocations)
{
    // The light channel starts out not working, so a restore must leave it off.
    SensorCli cli(R"(, "lightWorking": false)");
    // off with nothing saved fails.
    EXPECT_EQ(cli.run({QStringLiteral("setup-mode"), QStringLiteral("off")}).status, 1) << "not on";
    CliRun r = cli.run({QStringLiteral("setup-mode"), QStringLiteral("on")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // on saves each channel's working state and switches both off, reporting that A21 was already
    // off.
    EXPECT_TRUE(r.out.contains(QStringLiteral("A21 was off, switched off")));
    EXPECT_FALSE(cli.unit("motion")["working"].toBool());
    r = cli.run({QStringLiteral("setup-mode"), QStringLiteral("on")});
    // A second on is refused, so the saved states are not overwritten with all-off ones.
    EXPECT_EQ(r.status, 1) << "a second on would lose the saved states";
    r = cli.run({QStringLiteral("setup-mode"), QStringLiteral("off")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // off restores the saved states: motion works again, and light stays off as it was.
    EXPECT_TRUE(cli.unit("motion")["working"].toBool());
    EXPECT_FALSE(cli.unit("light")["working"].toBool());
    EXPECT_EQ(cli.run({QStringLiteral("setup-mode"), QStringLiteral("off")}).status, 1);
}

TEST(SensorCli, SetupModeOffThatDidNotSwitchEverySensorStaysOn)
{
    SensorCli cli;
    ASSERT_EQ(cli.run({QStringLiteral("setup-mode"), QStringLiteral("on")}).status, 0);
    // All gateway writes fail, so off cannot switch the motion channel back on.
    cli.gateway.setWritesFail(true);
    CliRun r = cli.run({QStringLiteral("setup-mode"), QStringLiteral("off")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("A20 not switched on"))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QString::fromUtf8("Состояние датчиков восстановлено")));
    EXPECT_FALSE(r.err.isEmpty());
    // The save file is kept, so the later off can still restore, as the retry below shows.
    EXPECT_TRUE(QFile::exists(cli.dir.filePath(QStringLiteral("sensor-setup.json")))) << "the states are kept";
    EXPECT_FALSE(cli.unit("motion")["working"].toBool());
    cli.gateway.setWritesFail(false);
    r = cli.run({QStringLiteral("setup-mode"), QStringLiteral("off")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(cli.unit("motion")["working"].toBool());
}

} // namespace
