/*
 * Runs the "sensor" subcommands for Quadris sensors. runSensorCommand first checks every word and
 * option without touching the bus. Only then does it open a SensorSession: one link, one
 * DaliChannel with prompts on stderr and an empty offline store, and a QuadrisSensor over that
 * channel. It then dispatches. show, set, identify and locate first bind the sensor through ADDR,
 * which yields a QuadrisRecord holding the motion and light channel addresses; diagnose, calibrate
 * and watch pass the channel to their own runners. setup-mode keeps the sensors' working states in
 * a data-folder file between its "on" and "off" runs. Any query left unanswered or write left
 * unconfirmed gives exit 1.
 */
#include "cli/SensorCommands.h"

#include "cli/ConnectionOptions.h"
#include "cli/SensorToolCommands.h"
#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/procedure/BlockingDriver.h"
#include "core/platform/DataFolder.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/QuadrisControl.h"
#include "core/sensors/QuadrisReadout.h"
#include "core/sensors/QuadrisSensor.h"
#include "core/sensors/SensorTexts.h"
#include "core/sensors/SetupMode.h"
#include "core/shell/OperationLock.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <ostream>

namespace brisa::cli {

namespace {

using namespace brisa::sensors;

const char* const SensorUsage =
    "usage: brisa-cli sensor show ADDR [--json] CONNECTION\n"
    "       brisa-cli sensor set ADDR KEY=VALUE... CONNECTION\n"
    "       brisa-cli sensor identify ADDR CONNECTION\n"
    "       brisa-cli sensor locate ADDR CONNECTION\n"
    "       brisa-cli sensor setup-mode on|off CONNECTION\n"
    "       brisa-cli sensor diagnose ADDR [--json] CONNECTION\n"
    "       brisa-cli sensor calibrate ADDR --max LUX --min LUX CONNECTION\n"
    "       brisa-cli sensor watch ADDR [--count N] CONNECTION\n"
    "  ADDR is the short address of either channel of a Quadris sensor.\n"
    "  show: both channels' settings, state, illuminance, group and pair.\n"
    "  set: keys, written in the order given and read back:\n"
    "    working=on|off sound=on|off group=0..15|none (the channel ADDR)\n"
    "    threshold=0..255 hold=30s|1m|2m|5m|10m|15m|30m|60m brightness=1..254\n"
    "    orienting-level=1..254 orienting-time=HH:MM|never (the motion channel)\n"
    "    fade-time=0..15 (the luminaires of the sensor's group)\n"
    "    setpoint=0..1020 (lux) correction-rate=0..7 mode=threshold|constant-light (the light channel)\n"
    "  identify: model, modification, boot loader, firmware and IM versions, serial number.\n"
    "  locate: the sensor beeps and blinks (the command toggles it).\n"
    "  setup-mode on: switches every Quadris channel off and keeps their working states in the\n"
    "  data folder; setup-mode off: puts each back as it was.\n"
    "  diagnose: device, subtype, firmware, diagnostic values and error codes (exit 1 when a check\n"
    "  fails or the device is no Quadris channel).\n"
    "  calibrate: the two-point lux calibration of the light channel with a lux meter's readings\n"
    "  at the luminaires' maximum and minimum (0..1000 lx); exit 0 only when the sensor reports\n"
    "  itself calibrated.\n"
    "  watch: one line per sample, motion every 100 ms or illuminance every 350 ms; --count N stops\n"
    "  after N samples.";

// The position of each item is the index given to setHoldTime and compared on read-back. For
// example, "5m" is index 3.
const QStringList HoldItems = {QStringLiteral("30s"), QStringLiteral("1m"),  QStringLiteral("2m"),  QStringLiteral("5m"),
                               QStringLiteral("10m"), QStringLiteral("15m"), QStringLiteral("30m"), QStringLiteral("60m")};

std::string str(const QString& s) { return s.toStdString(); }

// The sensor services over one opened link: one DALI channel for everything.
struct SensorSession {
    // Members are built in declaration order: store and prompts exist before channel, and channel
    // exists before process and sensor, which use it. Inside the initializers, `link` names the
    // parameter.
    SensorSession(const NetworkLink& link, Output& io)
        : link(link)
        , prompts(io.err)
        , channel(*link.access, prompts, store, [r = link.retries] { return r; })
        , process(channel.flags())
        , sensor(channel, process)
    {
    }
    // The session holds its own NetworkLink built from the opener's result, so the link lives as
    // long as the session.
    NetworkLink link;
    StreamPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel;
    ProcessRecord process;
    QuadrisSensor sensor;
};

bool gatewayMode(const RegisterAccess& access)
{
    const ConnectionMode m = access.mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

// Returns nullptr when the opener gives no link or the link is not in a gateway mode. Only the
// second case prints a message here.
std::unique_ptr<SensorSession> openSession(Args& args, const NetworkLinkOpener& opener, Output& io)
{
    auto link = opener(args, io);
    if (!link)
        return nullptr;
    if (!gatewayMode(*link->access)) {
        io.err << "not connected to a gateway\n";
        return nullptr;
    }
    return std::make_unique<SensorSession>(*link, io);
}

// Record addresses outside 0..MaxShortAddress are read as "this channel has no address".
bool validAddress(int a) { return a >= 0 && a <= dali::MaxShortAddress; }

// Binds the sensor through ADDR; says so when no Quadris channel answers there.
bool bind(SensorSession& s, int address, Output& io)
{
    // A failed bind leaves the session unusable for the subcommand, so every caller returns 1.
    if (s.sensor.bind(address))
        return true;
    io.err << "no Quadris channel answers at A" << address << '\n';
    return false;
}

// ---- show -------------------------------------------------------------------------------------

QJsonValue number(std::optional<int> v) { return v ? QJsonValue(*v) : QJsonValue(); }

// A value that did not answer becomes JSON null rather than "--". A group equal to NoGroup becomes
// "none", and a pair is shown only when it is a valid short address.
QJsonObject channelJson(const ChannelReadout& r)
{
    QJsonObject o{{"address", r.address},
                  {"status", r.statusText()},
                  {"working", r.statusBit(quadris_status::Working) ? QJsonValue(*r.statusBit(quadris_status::Working)) : QJsonValue()},
                  {"group", r.group() ? (*r.group() == NoGroup ? QJsonValue(QStringLiteral("none")) : QJsonValue(*r.group())) : QJsonValue()},
                  {"pair", r.pair && *r.pair <= dali::MaxShortAddress ? QJsonValue(*r.pair) : QJsonValue()},
                  {"sound", r.soundEnabled() ? QJsonValue(*r.soundEnabled()) : QJsonValue()}};
    if (r.isMotion()) {
        o["threshold"] = number(r.powerOnLevel);
        o["hold"] = r.holdTimeText();
        o["fadeTime"] = r.fadeTimeText();
        o["brightness"] = number(r.brightness);
        o["orientingLevel"] = number(r.orientingLevel);
        o["orientingTime"] = r.orientingText();
        o["soundIndication"] = r.statusBit(quadris_status::SoundIndication) ? QJsonValue(*r.statusBit(quadris_status::SoundIndication)) : QJsonValue();
        o["testMode"] = r.statusBit(quadris_status::TestMode) ? QJsonValue(*r.statusBit(quadris_status::TestMode)) : QJsonValue();
    } else {
        o["calibrated"] = r.calibratedText();
        o["mode"] = r.modeText();
        o["illuminance"] = r.illuminanceText();
        o["setpoint"] = r.setpointText();
        o["correctionRate"] = r.correctionRateText();
        o["correction"] = r.correctionText();
    }
    return o;
}

// Gives "on", "off", or "--" when no answer came.
QString onOffText(std::optional<bool> v)
{
    return v ? (*v ? QStringLiteral("on") : QStringLiteral("off")) : QStringLiteral("--");
}

// Builds one line per channel: the shared fields first, then the motion or light fields. For
// example, "motion A4: <status>, group 2, pair A5, sound on, threshold ...".
QString channelLine(const ChannelReadout& r)
{
    QStringList parts{r.statusText(), QStringLiteral("group ") + r.groupText(), QStringLiteral("pair ") + r.pairText(),
                      QStringLiteral("sound ") + onOffText(r.soundEnabled())};
    if (r.isMotion()) {
        parts << QStringLiteral("threshold ") + valueOrDashes(r.powerOnLevel) << QStringLiteral("hold ") + r.holdTimeText()
              << QStringLiteral("fade time ") + r.fadeTimeText() << QStringLiteral("brightness ") + valueOrDashes(r.brightness)
              << QStringLiteral("orienting level ") + valueOrDashes(r.orientingLevel)
              << QStringLiteral("orienting time ") + r.orientingText()
              << QStringLiteral("sound indication ") + onOffText(r.statusBit(quadris_status::SoundIndication))
              << QStringLiteral("test mode ") + onOffText(r.statusBit(quadris_status::TestMode));
        return QStringLiteral("motion A%1: ").arg(r.address) + parts.join(QStringLiteral(", "));
    }
    parts << r.calibratedText() << QStringLiteral("mode ") + r.modeText()
          << QStringLiteral("illuminance ") + r.illuminanceText() << QStringLiteral("setpoint ") + r.setpointText()
          << QStringLiteral("correction rate ") + r.correctionRateText() << r.correctionText();
    return QStringLiteral("light A%1: ").arg(r.address) + parts.join(QStringLiteral(", "));
}

// Reads the motion channel, then the light channel, each only when it has a valid address. The
// state is read only when the motion channel exists.
int show(SensorSession& s, int address, bool json, Output& io)
{
    if (!bind(s, address, io))
        return 1;
    const QuadrisRecord& rec = s.sensor.record();
    std::vector<ChannelReadout> channels;
    if (validAddress(rec.motionAddress))
        channels.push_back(readChannel(s.channel, rec.motionAddress, MotionChannelType));
    if (validAddress(rec.lightAddress))
        channels.push_back(readChannel(s.channel, rec.lightAddress, LightChannelType));
    const QString state = validAddress(rec.motionAddress) ? s.sensor.stateText() : QString();
    // Any incomplete readout, or a missing state on a sensor with a motion channel, makes the
    // result incomplete. The output is still printed, and the exit code is 1.
    bool complete = true;
    for (const ChannelReadout& r : channels)
        complete = complete && r.complete();
    // A state that did not answer shows as "--" and is not a state.
    if (validAddress(rec.motionAddress) && state.isEmpty())
        complete = false;
    if (json) {
        // An empty state becomes JSON null. Each channel object goes under "motion" or "light".
        QJsonObject o{{"state", state.isEmpty() ? QJsonValue() : QJsonValue(state)}};
        for (const ChannelReadout& r : channels)
            o[r.isMotion() ? QStringLiteral("motion") : QStringLiteral("light")] = channelJson(r);
        io.out << QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
    } else {
        io.out << "state: " << str(state.isEmpty() ? QStringLiteral("--") : state) << '\n';
        for (const ChannelReadout& r : channels)
            io.out << str(channelLine(r)) << '\n';
    }
    if (!complete)
        io.err << "the sensor left queries unanswered (shown as --)\n";
    return complete ? 0 : 1;
}

// ---- set --------------------------------------------------------------------------------------

// One KEY=VALUE of "sensor set": the channel it goes to, its frames and how to see it took.
struct Change {
    // Selected means the channel at ADDR itself. Motion and Light send the change to that channel
    // of the bound sensor, whatever ADDR was.
    enum class Channel { Selected, Motion, Light };
    QString text;
    Channel channel = Channel::Selected;
    // When set, the write goes to the sensor's group instead of a channel address, and it is
    // skipped when that group is unknown or NoGroup.
    bool needsGroup = false;
    // The write as a procedure; `ok` false: not every frame went out.
    std::function<procedure::Procedure(int address, std::optional<int> group, bool& ok)> write;
    // Given the readout taken after all writes, it returns true when the sensor holds the
    // requested value.
    std::function<bool(const ChannelReadout&)> took;
};

// Parses text as a number in lo..hi. The key names the value in the usage error.
int value(const QString& text, int lo, int hi, const QString& key)
{
    return static_cast<int>(parseNumber(text, lo, hi, key));
}

// Only the exact lowercase words are accepted; "ON" or "1" are usage errors.
bool onOff(const QString& text, const QString& key)
{
    if (text == QLatin1String("on") || text == QLatin1String("off"))
        return text == QLatin1String("on");
    throw UsageError(str(key + QStringLiteral(" must be on or off")));
}

// Groups 0..7 come from groups0To7 and 8..15 from groups8To15, one bit per group. For example,
// g=10 tests bit 2 of groups8To15. An unanswered byte gives false.
bool inGroup(const ChannelReadout& r, int g)
{
    const auto& answerOf = g < 8 ? r.groups0To7 : r.groups8To15;
    return answerOf && ((*answerOf >> (g % 8)) & 1);
}

Change parseChange(const QString& item)
{
    const int eq = item.indexOf(QLatin1Char('='));
    // eq of -1 (no '=') and eq of 0 (empty key) are both rejected. The value is everything after
    // the first '=' and may itself contain '='.
    if (eq <= 0)
        throw UsageError(str(QStringLiteral("'%1' is not KEY=VALUE").arg(item)));
    const QString key = item.left(eq);
    const QString v = item.mid(eq + 1);
    Change c;
    c.text = item;
    using Ch = Change::Channel;
    if (key == QLatin1String("working")) {
        const bool on = onOff(v, key);
        // The group argument is ignored by every write except fade-time.
        c.write = [on](int a, auto, bool& ok) { return quadris_control::setWorking(a, on, ok); };
        c.took = [on](const ChannelReadout& r) { return r.statusBit(quadris_status::Working) == on; };
    } else if (key == QLatin1String("sound")) {
        const bool on = onOff(v, key);
        c.write = [on](int a, auto, bool& ok) { return quadris_control::setSoundEnabled(a, on, ok); };
        c.took = [on](const ChannelReadout& r) { return r.soundEnabled() == on; };
    } else if (key == QLatin1String("group")) {
        if (v == QLatin1String("none")) {
            c.write = [](int a, auto, bool& ok) { return quadris_control::removeFromAllGroups(a, ok); };
            c.took = [](const ChannelReadout& r) { return r.group() == NoGroup; };
        } else {
            const int g = value(v, 0, dali::MaxGroup, key);
            c.write = [g](int a, auto, bool& ok) { return quadris_control::addToGroup(a, g, ok); };
            c.took = [g](const ChannelReadout& r) { return inGroup(r, g); };
        }
    } else if (key == QLatin1String("threshold")) {
        const int n = value(v, 0, 255, key);
        c.channel = Ch::Motion;
        c.write = [n](int a, auto, bool& ok) { return quadris_control::setThreshold(a, n, ok); };
        // The threshold is read back through the channel's powerOnLevel.
        c.took = [n](const ChannelReadout& r) { return r.powerOnLevel == n; };
    } else if (key == QLatin1String("hold")) {
        const int index = static_cast<int>(HoldItems.indexOf(v));
        if (index < 0)
            throw UsageError(str(QStringLiteral("hold must be one of ") + HoldItems.join(QLatin1Char('|'))));
        c.channel = Ch::Motion;
        c.write = [index](int a, auto, bool& ok) { return quadris_control::setHoldTime(a, index, ok); };
        // The read-back holds twice the index, possibly plus one. For example, index 3 is
        // confirmed by 6 or 7.
        c.took = [index](const ChannelReadout& r) { return r.rateValue() && *r.rateValue() / 2 == index; };
    } else if (key == QLatin1String("brightness") || key == QLatin1String("orienting-level")) {
        const int n = value(v, 1, 254, key);
        const bool orienting = key == QLatin1String("orienting-level");
        c.channel = Ch::Motion;
        c.write = [n, orienting](int a, auto, bool& ok) {
            return orienting ? quadris_control::setOrientingLevel(a, n, ok) : quadris_control::setBrightness(a, n, ok);
        };
        c.took = [n, orienting](const ChannelReadout& r) { return (orienting ? r.orientingLevel : r.brightness) == n; };
    } else if (key == QLatin1String("orienting-time")) {
        std::optional<int> hours;
        int minutes = 0;
        // "never" leaves hours empty, and setOrientingTime receives nullopt with minutes 0.
        if (v != QLatin1String("never")) {
            const QStringList hm = v.split(QLatin1Char(':'));
            // For example, "7:30" is accepted, while "7" and "7:30:00" are refused. Hours must be
            // 0..23 and minutes 0..59.
            if (hm.size() != 2)
                throw UsageError("orienting-time must be HH:MM or never");
            hours = value(hm[0], 0, 23, QStringLiteral("orienting-time hours"));
            minutes = value(hm[1], 0, 59, QStringLiteral("orienting-time minutes"));
        }
        c.channel = Ch::Motion;
        c.write = [hours, minutes](int a, auto, bool& ok) { return quadris_control::setOrientingTime(a, hours, minutes, ok); };
        c.took = [hours, minutes](const ChannelReadout& r) {
            return hours ? r.orientingHours == *hours && r.orientingMinutes == minutes : r.orientingNever();
        };
    } else if (key == QLatin1String("fade-time")) {
        const int code = value(v, 0, 15, key);
        c.needsGroup = true;
        // The channel address is unused: the fade code goes to the luminaires of the group that
        // set() reads.
        c.write = [code](int, std::optional<int> group, bool& ok) { return quadris_control::setGroupFadeTime(group, code, ok); };
        c.took = [code](const ChannelReadout& r) { return r.fadeTime() == code; };
    } else if (key == QLatin1String("setpoint")) {
        const int lux = value(v, 0, MaxLuxSetpoint, key);
        c.channel = Ch::Light;
        c.write = [lux](int a, auto, bool& ok) { return quadris_control::setLuxSetpoint(a, lux, ok); };
        // The read-back is the setpoint divided by 4 with integer division. For example, 1020 is
        // expected as 255, and 500 or 501 are both expected as 125.
        c.took = [lux](const ChannelReadout& r) { return r.powerOnLevel == lux / 4; };
    } else if (key == QLatin1String("correction-rate")) {
        const int index = value(v, 0, CorrectionRateItems - 1, key);
        c.channel = Ch::Light;
        c.write = [index](int a, auto, bool& ok) { return quadris_control::setCorrectionRate(a, index, ok); };
        c.took = [index](const ChannelReadout& r) { return r.rateValue() && *r.rateValue() / 2 == index; };
    } else if (key == QLatin1String("mode")) {
        if (v != QLatin1String("threshold") && v != QLatin1String("constant-light"))
            throw UsageError("mode must be threshold or constant-light");
        const bool cl = v == QLatin1String("constant-light");
        c.channel = Ch::Light;
        c.write = [cl](int a, auto, bool& ok) { return quadris_control::setConstantLight(a, cl, ok); };
        c.took = [cl](const ChannelReadout& r) { return r.statusBit(quadris_status::ConstantLight) == cl; };
    } else {
        throw UsageError(str(QStringLiteral("unknown key '%1'").arg(key)));
    }
    return c;
}

// Works in three passes: read the group if a change needs it, send every write in the order given,
// then read each touched channel once and check each change. A failed write does not stop the
// later ones.
int set(SensorSession& s, int address, const std::vector<Change>& changes, Output& io)
{
    if (!bind(s, address, io))
        return 1;
    const QuadrisRecord& rec = s.sensor.record();
    // ADDR counts as the motion channel only when it equals the record's motion address; any other
    // bound address is treated as the light channel.
    const int selectedType = address == rec.motionAddress ? MotionChannelType : LightChannelType;
    auto target = [&](const Change& c) -> std::pair<int, int> {
        switch (c.channel) {
        case Change::Channel::Motion: return {rec.motionAddress, MotionChannelType};
        case Change::Channel::Light: return {rec.lightAddress, LightChannelType};
        case Change::Channel::Selected: break;
        }
        return {address, selectedType};
    };
    // The group the luminaires' fade time goes to: the one shown for the sensor.
    std::optional<int> group;
    // The group is read from the channel at ADDR only when some change needs it. If that read does
    // not answer, the next needsGroup change asks again.
    for (const Change& c : changes)
        if (c.needsGroup && !group)
            group = readChannel(s.channel, address, selectedType).group();

    bool ok = true;
    for (const Change& c : changes) {
        const auto [a, type] = target(c);
        // A change aimed at a channel without an address is reported and skipped, and the
        // read-back pass skips it too.
        if (!validAddress(a)) {
            io.err << str(c.text) << ": the sensor has no " << (type == MotionChannelType ? "motion" : "light")
                   << " channel with an address\n";
            ok = false;
            continue;
        }
        if (c.needsGroup && (!group || *group == NoGroup)) {
            io.err << str(c.text) << ": " << (group ? "the sensor is in no group" : "the sensor's group is unknown")
                   << ", nothing sent\n";
            ok = false;
            continue;
        }
        bool sent = false;
        // runOnChannel runs the write's procedure to its end, and the write sets `sent` to report
        // whether every frame went out.
        procedure::runOnChannel(s.channel, c.write(a, group, sent));
        if (!sent) {
            io.err << str(c.text) << ": not every frame could be sent\n";
            ok = false;
        }
    }
    // Read back what was written.
    std::map<int, ChannelReadout> readouts;
    // Readouts are cached by address, so several keys on one channel share a single read taken
    // after all writes.
    for (const Change& c : changes) {
        const auto [a, type] = target(c);
        if (!validAddress(a) || (c.needsGroup && (!group || *group == NoGroup)))
            continue;
        if (!readouts.count(a))
            readouts.emplace(a, readChannel(s.channel, a, type));
        const ChannelReadout& back = readouts.at(a);
        const bool took = c.took(back);
        // Every checked change gets a line on stdout. An unconfirmed one also gets its reason on
        // stderr and makes the exit code 1.
        io.out << "A" << a << ' ' << str(c.text) << (took ? "" : " (not confirmed by the sensor)") << '\n';
        if (!took) {
            // Say why: the read-back did not answer, or the sensor holds another value.
            const QStringList missing = back.unansweredValues();
            io.err << "A" << a << ' ' << str(c.text) << ": "
                   << (missing.isEmpty() ? std::string("the sensor reports another value")
                                         : "the read-back did not answer (" + str(missing.join(QStringLiteral(", "))) + ")")
                   << '\n';
        }
        ok = ok && took;
    }
    return ok ? 0 : 1;
}

// ---- identify, locate -------------------------------------------------------------------------

int identify(SensorSession& s, int address, Output& io)
{
    // Identification is read through the motion channel, so a sensor without a motion address
    // cannot be identified.
    if (!bind(s, address, io))
        return 1;
    if (!validAddress(s.sensor.record().motionAddress)) {
        io.err << "the sensor's motion channel has no address: its identification cannot be read\n";
        return 1;
    }
    s.sensor.readIdentification();
    const QuadrisRecord& r = s.sensor.record();
    const std::pair<const char*, QString> lines[] = {
        {"model", r.model},
        {"modification", r.modification},
        {"boot loader", r.bootLoaderVersion},
        {"firmware", r.firmwareVersion},
        {"IM version", r.imVersion},
        {"serial number", r.serialNumber},
    };
    for (const auto& [name, text] : lines)
        io.out << name << ": " << str(text) << '\n';
    // All six values are printed first. A "--" in the firmware or serial number then gives exit 1.
    if (r.firmwareVersion == QLatin1String("--") || r.serialNumber == QLatin1String("--")) {
        io.err << "the sensor left memory reads unanswered (shown as --)\n";
        return 1;
    }
    return 0;
}

int locate(SensorSession& s, int address, Output& io)
{
    if (!bind(s, address, io))
        return 1;
    // The locate command toggles; the status read after it shows which way the toggle went.
    procedure::runOnChannel(s.channel, quadris_control::locate(address));
    const auto status = answer(s.channel.QueryWithRetry(address, dali::cmd::QueryStatus));
    // A status that does not answer gives exit 1 with no message from this function.
    if (!status)
        return 1;
    io.out << "A" << address << " locate " << ((*status & quadris_status::Locating) ? "on" : "off") << '\n';
    return 0;
}

// ---- setup mode -------------------------------------------------------------------------------

int setupMode(SensorSession& s, bool on, const QString& file, Output& io)
{
    // An empty path means there is no data folder, and nothing is sent.
    if (file.isEmpty()) {
        io.err << "no data folder to keep the sensors' working states in\n";
        return 1;
    }
    SetupMode setup(s.channel);
    if (on) {
        // An existing file means setup mode is already on. Running "on" again would otherwise
        // overwrite the kept states with the switched-off ones.
        if (QFile::exists(file)) {
            io.err << "setup mode is on already (working states kept in " << str(file)
                   << "); run setup-mode off first\n";
            return 1;
        }
        std::vector<int> addresses;
        // Every short address is asked once for its device type before anything is switched.
        // Motion and light channel types are collected.
        for (int a = 0; a <= dali::MaxShortAddress; ++a) {
            const DaliReply type = s.channel.QueryOnce(a, dali::cmd::QueryDeviceType);
            if (type.failed() || type.kind() == DaliReply::Kind::Collision) {
                // A sensor at an address that could not be asked would be left working.
                io.err << "A" << a << " could not be asked: " << str(describeReply(type)) << "; nothing changed\n";
                return 1;
            }
            if (type.value() == MotionChannelType || type.value() == LightChannelType)
                addresses.push_back(a);
        }
        // The states are switched off first and then saved. If saving fails, restoreAll puts them
        // back and the run exits 1.
        setup.deactivateAll(addresses);
        QString error;
        if (!SetupMode::save(file, setup.saved(), &error)) {
            io.err << "cannot keep the working states in " << str(file) << ": " << str(error)
                   << "; restoring the sensors\n";
            setup.restoreAll();
            return 1;
        }
        const auto& notSwitched = setup.notSwitched();
        // Returns true when `a` appears in the list.
        const auto missed = [](const std::vector<int>& list, int a) {
            return std::find(list.begin(), list.end(), a) != list.end();
        };
        // A state that did not answer is not shown as one.
        for (const auto& [a, working] : setup.saved())
            io.out << "A" << a
                   << (missed(setup.unanswered(), a) ? " state unknown" : working ? " was working" : " was off")
                   << (missed(notSwitched, a) ? ", not switched off" : ", switched off") << '\n';
        io.out << str(text(texts::SetupOn)) << '\n';
        // Setup mode is on (its file kept), but what did not answer or switch is said, exit 1.
        for (int a : setup.unanswered())
            io.err << "A" << a << ": the working state did not answer; it is switched on at setup-mode off\n";
        for (int a : notSwitched)
            io.err << "A" << a << ": its state does not show it switched off\n";
        // The file stays in place either way, so a later "setup-mode off" restores from it.
        return setup.unanswered().empty() && notSwitched.empty() ? 0 : 1;
    }
    QString error;
    // When there are no saved states, a missing file means setup mode is not on; an existing file
    // means it could not be read.
    const auto saved = SetupMode::load(file, &error);
    if (!saved) {
        io.err << (QFile::exists(file) ? "cannot read " + str(file) + ": " + str(error) : std::string("setup mode is not on"))
               << '\n';
        return 1;
    }
    // resume loads the saved states into SetupMode so that restoreAll knows what to put back.
    setup.resume(*saved);
    setup.restoreAll();
    const auto& notSwitched = setup.notSwitched();
    for (const auto& [a, working] : *saved) {
        if (std::find(notSwitched.begin(), notSwitched.end(), a) != notSwitched.end())
            io.out << "A" << a << (working ? " not switched on" : " not switched") << '\n';
        else
            io.out << "A" << a << (working ? " switched on" : " stays off") << '\n';
    }
    if (!notSwitched.empty()) {
        // The states stay in the file: setup-mode off may be run again.
        io.err << "not every sensor could be restored; setup mode stays on, run setup-mode off again\n";
        return 1;
    }
    // The file is removed only after every sensor was restored, which ends setup mode.
    QFile::remove(file);
    io.out << str(text(texts::SetupOff)) << '\n';
    return 0;
}

// The arguments that are neither options nor option values.
QStringList words(const QStringList& arguments)
{
    // Options listed here take a value, which is skipped together with them; other "--" words are
    // dropped. For example, "show --tcp host 5" gives "show", "5". A valued option left out of
    // this list would have its value taken as a word.
    static const QStringList valued = {QStringLiteral("--tcp"),  QStringLiteral("--unit"),   QStringLiteral("--rtu"),
                                       QStringLiteral("--usb"),  QStringLiteral("--baud"),   QStringLiteral("--parity"),
                                       QStringLiteral("--stop"), QStringLiteral("--addr"),   QStringLiteral("--retries"),
                                       QStringLiteral("--timeout"), QStringLiteral("--max"),
                                       QStringLiteral("--min"),  QStringLiteral("--count")};
    QStringList result;
    for (int i = 0; i < arguments.size(); ++i) {
        if (valued.contains(arguments[i]))
            ++i;
        else if (!arguments[i].startsWith(QLatin1String("--")))
            result << arguments[i];
    }
    return result;
}

} // namespace

int runSensorCommand(const QStringList& arguments, const NetworkLinkOpener& opener, const QString& setupFile, Output& io)
{
    Args args(arguments);
    // Ranges: --max and --min 0..1000 lux, --count 1..1000000000.
    const bool json = args.flag(QStringLiteral("--json"));
    const auto maxLux = args.number(QStringLiteral("--max"), 0, 1000);
    const auto minLux = args.number(QStringLiteral("--min"), 0, 1000);
    const auto count = args.number(QStringLiteral("--count"), 1, 1000000000);
    // The words before connecting: a usage error must not touch the bus. The opener takes the
    // connection options (and rejects unknown ones) afterwards.
    const QStringList p = words(arguments);
    // The first word is the subcommand; for those that need it, the second is ADDR.
    if (p.isEmpty())
        throw UsageError("sensor needs show, set, identify, locate or setup-mode");
    const QString sub = p[0];
    std::vector<Change> changes;
    int address = -1;
    bool setupOn = false;
    if (sub == QLatin1String("setup-mode")) {
        if (p.size() != 2 || (p[1] != QLatin1String("on") && p[1] != QLatin1String("off")))
            throw UsageError("setup-mode needs on or off");
        setupOn = p[1] == QLatin1String("on");
    } else if (sub == QLatin1String("show") || sub == QLatin1String("identify") || sub == QLatin1String("locate")
               || sub == QLatin1String("set") || sub == QLatin1String("diagnose") || sub == QLatin1String("calibrate")
               || sub == QLatin1String("watch")) {
        if (p.size() < 2)
            throw UsageError(str(sub + QStringLiteral(" needs ADDR")));
        // ADDR must be 0..MaxShortAddress; it may be either channel of the sensor.
        address = static_cast<int>(parseNumber(p[1], 0, dali::MaxShortAddress, QStringLiteral("ADDR")));
        if (sub == QLatin1String("set")) {
            if (p.size() < 3)
                throw UsageError("set needs at least one KEY=VALUE");
            // Every change is parsed before connecting, so one bad KEY=VALUE means nothing is
            // sent.
            for (int i = 2; i < p.size(); ++i)
                changes.push_back(parseChange(p[i]));
        } else if (p.size() != 2) {
            throw UsageError(str(sub + QStringLiteral(" takes only ADDR")));
        }
    } else {
        throw UsageError(str(QStringLiteral("unknown sensor command '%1'").arg(sub)));
    }
    if (json && sub != QLatin1String("show") && sub != QLatin1String("diagnose"))
        throw UsageError("--json goes with show and diagnose only");
    // --max or --min must be given exactly when the subcommand is calibrate, and calibrate needs
    // both. For example, "show --max 800" and "calibrate --max 800" are both usage errors.
    if ((maxLux || minLux) != (sub == QLatin1String("calibrate")) || (sub == QLatin1String("calibrate") && !(maxLux && minLux)))
        throw UsageError("calibrate needs --max LUX and --min LUX (0..1000), and only calibrate takes them");
    if (count && sub != QLatin1String("watch"))
        throw UsageError("--count goes with watch only");

    // The session is opened only after all usage checks pass, so a usage error never touches the
    // bus.
    const std::unique_ptr<SensorSession> session = openSession(args, opener, io);
    if (!session)
        return 1;
    if (sub == QLatin1String("show"))
        return show(*session, address, json, io);
    if (sub == QLatin1String("set"))
        return set(*session, address, changes, io);
    if (sub == QLatin1String("identify"))
        return identify(*session, address, io);
    if (sub == QLatin1String("diagnose"))
        return runSensorDiagnose(session->channel, session->link.retries, address, json, io);
    if (sub == QLatin1String("calibrate") || sub == QLatin1String("watch")) {
        // One system clock paces calibrate or watch; the other subcommands need none.
        SystemClock clock;
        if (sub == QLatin1String("calibrate"))
            return runSensorCalibrate(session->channel, clock, address, static_cast<int>(*maxLux),
                                      static_cast<int>(*minLux), io);
        return runSensorWatch(session->channel, clock, address,
                              count ? std::optional<int>(static_cast<int>(*count)) : std::nullopt, io);
    }
    if (sub == QLatin1String("locate"))
        return locate(*session, address, io);
    // Only setup-mode is left, since the earlier checks reject every other word.
    return setupMode(*session, setupOn, setupFile, io);
}

void registerSensorCommands(CommandTable& table)
{
    table.add({QStringLiteral("sensor"), QStringLiteral("Quadris sensors: show, set, identify, locate, setup mode"),
               QString::fromUtf8(SensorUsage) + QLatin1Char('\n') + QString::fromUtf8(ConnectionOptionsUsage),
               [](const QStringList& args, Output& io) {
                   // The setup file lives in the data folder. An empty path makes setupMode refuse
                   // before anything is sent.
                   return runSensorCommand(args, openNetworkLink, dataFilePath(SetupMode::fileName()), io);
               }});
}

} // namespace brisa::cli
