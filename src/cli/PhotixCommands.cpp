/*
 * Runs the "photix" command for a Photix light-sensor controller at one DALI short address: show,
 * set, calibrate and identify. Each subcommand first opens the link through the given opener,
 * which consumes the connection options, and then reads its own positional words. It then builds a
 * Session, whose DaliChannel and PhotixController run over that link. photixAt checks that the
 * device at ADDR reports the Photix device type before anything else is sent. Values land in the
 * controller's PhotixRecord as optionals; an unanswered one prints as "--" and makes the command
 * exit 1.
 */
#include "cli/PhotixCommands.h"

#include "cli/ConnectionOptions.h"
#include "core/dali/DaliChannel.h"
#include "core/dali/OfflineStore.h"
#include "core/link/RegisterAccess.h"
#include "core/sensors/PhotixModel.h"
#include "core/sensors/QuadrisCodes.h"

#include <QJsonArray>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

namespace brisa::cli {

// Shown together with ConnectionOptionsUsage when the command is registered, so the connection
// options are described there and not here.
const char* const PhotixUsage =
    "usage: brisa-cli photix show ADDR [--json] [connection options]\n"
    "       brisa-cli photix set ADDR KEY=VALUE ... [connection options]\n"
    "       brisa-cli photix calibrate ADDR LUX [connection options]\n"
    "       brisa-cli photix identify ADDR [connection options]\n"
    "show: every value of the Photix light-sensor controller at short address ADDR (\"--\" where\n"
    "      it did not answer).\n"
    "set: writes and reads back; keys: working=on|off, sound=on|off, mode=constant|threshold,\n"
    "      fade-time=0..15, correction-rate=0..7 (10, 5, 4, 2, 1 commands a second, 1 in 2, 3, 5 s),\n"
    "      group=0..15|none, setpoint=LUX|measured, low=0..254, high=0..254,\n"
    "      scene=I:VALUE[:on|off] (scene 0..15, value 0..65535, 65535 = not set).\n"
    "calibrate: starts a calibration, sends the lux meter's reading LUX (0..65535) and finishes it.\n"
    "identify: model, boot loader, firmware and IM versions and serial number.\n";

namespace {

using sensors::PhotixController;
using sensors::PhotixRecord;

// Lets the io.out and io.err chains below take QStrings directly, by streaming their std::string
// form.
std::ostream& operator<<(std::ostream& out, const QString& text) { return out << text.toStdString(); }

// An optional that did not answer prints as "--"; any value prints as its number.
QString dashes(std::optional<int> v) { return v ? QString::number(*v) : QStringLiteral("--"); }
QString onOff(std::optional<bool> v) { return v ? (*v ? QStringLiteral("on") : QStringLiteral("off")) : QStringLiteral("--"); }

// Members are initialised in declaration order: channel takes link->access, prompts and store, and
// photix takes channel. Reordering the fields would hand them unbuilt objects. The retry count is
// copied into the lambda once, at construction. The session owns the OpenedLink, so the connection
// lives as long as the channel that uses it.
struct Session {
    Session(std::unique_ptr<OpenedLink> link, Output& io)
        : link(std::move(link)), prompts(io.err), channel(*this->link->access, prompts, store, [r = this->link->retries] { return r; }),
          photix(channel)
    {
    }
    std::unique_ptr<OpenedLink> link;
    StreamPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel;
    PhotixController photix;
};

// Opens the link (taking the connection options out of args) and returns the positional
// arguments left; nullptr after printing the reason when the link does not open.
std::unique_ptr<OpenedLink> openLink(Args& args, const LinkOpener& opener, Output& io, QStringList& positionals)
{
    // finish runs only after the opener has taken the connection options out of args, so those
    // options are already gone when the remaining words are checked and read as positionals.
    auto link = opener(args, io);
    if (!link)
        return nullptr;
    args.finish();
    positionals = args.positionals();
    return link;
}

// The session on the device at `address`; nullptr after saying why when no Photix answers there.
std::unique_ptr<Session> photixAt(std::unique_ptr<OpenedLink> link, int address, Output& io)
{
    // bind selects ADDR for every later query. blocking waits for the device-type fetch, so reply
    // is filled before it is read.
    auto session = std::make_unique<Session>(std::move(link), io);
    session->photix.bind(address);
    DaliReply reply;
    session->photix.blocking(session->photix.fetchDeviceType(reply));
    const auto type = reply.value();
    // No value comes in two cases: the exchange itself failed, or the gateway got no answer. Only
    // the second case means nothing is at the address.
    if (!type) {
        // A gateway that failed the exchange says nothing about the address.
        if (reply.failed())
            io.err << "A" << address << " could not be asked: " << describeReply(reply) << "\n";
        else
            io.err << "no device answers at A" << address << "\n";
        return nullptr;
    }
    // Any other device type is refused, so set and calibrate never write Photix registers into a
    // different kind of device.
    if (*type != sensors::PhotixDeviceType) {
        io.err << "A" << address << " is device type " << *type << ", not a Photix (125)\n";
        return nullptr;
    }
    return session;
}

// ADDR is the first positional word and must be a short address in 0..63.
int addressOf(const QStringList& p) { return static_cast<int>(parseNumber(p.value(0), 0, 63, QStringLiteral("ADDR"))); }

// Unanswered values become JSON null, not "--", so a script can tell them apart from real values.
QJsonValue jsonValue(std::optional<int> v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
QJsonValue jsonValue(std::optional<bool> v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

void printRecord(const PhotixRecord& r, bool json, Output& io)
{
    // Three cases: "--" when the group did not answer, "none" when the device reports the
    // PhotixNoGroup value, and otherwise the group number.
    const QString group = !r.group ? QStringLiteral("--")
        : *r.group == sensors::PhotixNoGroup ? QStringLiteral("none") : QString::number(*r.group);
    if (json) {
        QJsonArray scenes;
        // Scene i is enabled when bit i of sceneEnable is set. For example, a mask of 5 (binary
        // 101) enables scenes 0 and 2. When the mask did not answer, every scene's "enabled" is
        // null.
        for (std::size_t i = 0; i < r.scenes.size(); ++i)
            scenes.append(QJsonObject{{"value", jsonValue(r.scenes[i])},
                                      {"enabled", r.sceneEnable ? QJsonValue(((*r.sceneEnable >> i) & 1) != 0)
                                                                : QJsonValue(QJsonValue::Null)}});
        const QJsonObject o{
            {"address", r.address},
            {"working", jsonValue(r.working)},
            {"mode", r.constantLight ? QJsonValue(*r.constantLight ? "constant" : "threshold") : QJsonValue(QJsonValue::Null)},
            {"sound", jsonValue(r.sound)},
            {"group", r.group ? (*r.group == sensors::PhotixNoGroup ? QJsonValue("none") : QJsonValue(*r.group))
                              : QJsonValue(QJsonValue::Null)},
            {"fadeTime", jsonValue(r.fadeTime)},
            {"correctionRate", jsonValue(r.correctionRate)},
            {"setpoint", jsonValue(r.setpoint)},
            {"measured", jsonValue(r.measuredLux)},
            {"corrected", jsonValue(r.correctedLux)},
            {"calibrated", jsonValue(r.calibrated)},
            {"locate", jsonValue(r.locate)},
            {"state", jsonValue(r.stateCode)},
            {"low", jsonValue(r.lowLevel)},
            {"high", jsonValue(r.highLevel)},
            {"sceneEnable", jsonValue(r.sceneEnable)},
            {"scenes", scenes},
        };
        // The whole record goes out as one indented JSON object; the text form below is skipped.
        io.out << QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
        return;
    }
    // correction-rate prints the stored value halved, because the device holds twice the index
    // that set writes: a stored 6 prints as 3. For scene-enable, toUpper also turns the "0x"
    // prefix into "0X", so replace puts the lowercase prefix back: 171 becomes "0x00ab", then
    // "0X00AB", then "0x00AB".
    io.out << "address A" << r.address << "\n"
           << "working " << onOff(r.working) << "\n"
           << "mode " << (r.constantLight ? (*r.constantLight ? "constant" : "threshold") : "--") << "\n"
           << "sound " << onOff(r.sound) << "\n"
           << "group " << group << "\n"
           << "fade-time " << dashes(r.fadeTime)
           << (r.fadeTime ? " (" + sensors::fadeTimeLabel(*r.fadeTime) + ")" : QString()) << "\n"
           << "correction-rate " << (r.correctionRate ? QString::number(*r.correctionRate / 2) : QStringLiteral("--"))
           << (r.correctionRate ? " (" + sensors::correctionRateLabel(*r.correctionRate) + ")" : QString()) << "\n"
           << "setpoint " << dashes(r.setpoint) << "\n"
           << "measured " << dashes(r.measuredLux) << "\n"
           << "corrected " << dashes(r.correctedLux) << "\n"
           << "calibrated " << (r.calibrated ? (*r.calibrated ? "yes" : "no") : "--") << "\n"
           << "locate " << onOff(r.locate) << "\n"
           << "state " << (r.stateCode ? QString::number(*r.stateCode) + " " + sensors::photixStateText(*r.stateCode)
                                       : QStringLiteral("--"))
           << "\n"
           << "low " << dashes(r.lowLevel) << "\n"
           << "high " << dashes(r.highLevel) << "\n"
           << "scene-enable "
           << (r.sceneEnable ? QStringLiteral("0x%1").arg(*r.sceneEnable, 4, 16, QLatin1Char('0')).toUpper().replace("0X", "0x")
                             : QStringLiteral("--"))
           << "\n";
    // One line per scene: its value (or "--"), then on/off taken from the same mask bit the JSON
    // form uses.
    for (std::size_t i = 0; i < r.scenes.size(); ++i) {
        const QString enabled = r.sceneEnable ? (((*r.sceneEnable >> i) & 1) ? QStringLiteral("on") : QStringLiteral("off"))
                                              : QStringLiteral("--");
        io.out << "scene " << i << " " << dashes(r.scenes[i]) << " " << enabled << "\n";
    }
}

// True when every value the readout prints was answered.
bool complete(const PhotixRecord& r)
{
    // Covers every value show prints; the identification strings are not part of the record
    // checked here.
    const bool scenes = std::all_of(r.scenes.begin(), r.scenes.end(), [](const auto& v) { return v.has_value(); });
    return scenes && r.working && r.setpoint && r.sceneEnable && r.group && r.fadeTime && r.correctionRate
           && r.constantLight && r.lowLevel && r.highLevel && r.sound && r.locate && r.calibrated && r.measuredLux
           && r.correctedLux && r.stateCode;
}

int show(Args& args, const LinkOpener& opener, Output& io)
{
    // The --json flag is taken before the opener runs, so the opener never sees it among the
    // connection options.
    const bool json = args.flag(QStringLiteral("--json"));
    QStringList p;
    auto link = openLink(args, opener, io, p);
    if (!link)
        return 1;
    // The word count is checked only after the link is open, because the positionals are known
    // only once the connection options are gone.
    if (p.size() != 1)
        throw UsageError("show needs ADDR");
    auto s = photixAt(std::move(link), addressOf(p), io);
    if (!s)
        return 1;
    // Each readout step fills its part of the record. The state code is fetched separately
    // afterwards, so it is present when printRecord runs.
    for (const auto& step : s->photix.readoutSteps())
        step.run();
    s->photix.blocking(s->photix.fetchStateCode());
    printRecord(s->photix.record(), json, io);
    // The record is printed even when it is partial; the exit code of 1 is what marks the gaps.
    if (!complete(s->photix.record())) {
        io.err << "A" << s->photix.record().address << ": some values did not answer (shown as --)\n";
        return 1;
    }
    return 0;
}

// Only exact lowercase "on" and "off" are accepted; anything else yields nullopt, and the callers
// turn that into a usage error.
std::optional<bool> parseOnOff(const QString& v)
{
    if (v == QLatin1String("on"))
        return true;
    if (v == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// One KEY=VALUE: writes it, reads it back; false (with the reason on stderr) when the device does
// not show the value afterwards.
using Setting = std::function<bool(PhotixController&, Output&)>;

Setting parseSetting(const QString& item)
{
    // eq is -1 when there is no '=' and 0 when the key is empty; both are rejected. An empty value
    // is passed on and left to the key's own parsing.
    const int eq = static_cast<int>(item.indexOf(QLatin1Char('=')));
    if (eq <= 0)
        throw UsageError(QStringLiteral("'%1' is not KEY=VALUE").arg(item).toStdString());
    const QString key = item.left(eq);
    const QString value = item.mid(eq + 1);
    // Each failing readback is reported under its key and turns the setting's result false. Writes
    // are not undone.
    const auto check = [](const QString& what, bool ok, Output& io) {
        if (!ok)
            io.err << what << ": the device does not show the value written\n";
        return ok;
    };
    // Runs while parsing, so a bad on/off value throws before any device is touched.
    const auto boolean = [&]() {
        const auto b = parseOnOff(value);
        if (!b)
            throw UsageError(QStringLiteral("%1 must be on or off").arg(key).toStdString());
        return *b;
    };
    if (key == QLatin1String("working")) {
        const bool on = boolean();
        // The closure runs after parseSetting has returned, so [=] copies key, on and check into
        // it; capturing them by reference would leave dangling references.
        return [=](PhotixController& c, Output& io) { c.writeWorking(on); return check(key, c.readWorking() == on, io); };
    }
    if (key == QLatin1String("sound")) {
        const bool on = boolean();
        return [=](PhotixController& c, Output& io) { c.writeSound(on); return check(key, c.readSound() == on, io); };
    }
    if (key == QLatin1String("mode")) {
        if (value != QLatin1String("constant") && value != QLatin1String("threshold"))
            throw UsageError("mode must be constant or threshold");
        const bool constant = value == QLatin1String("constant");
        return [=](PhotixController& c, Output& io) { c.writeMode(constant); return check(key, c.readMode() == constant, io); };
    }
    if (key == QLatin1String("fade-time")) {
        const int code = static_cast<int>(parseNumber(value, 0, 15, key));
        return [=](PhotixController& c, Output& io) {
            c.writeFadeTime(code);
            // readFadeAndRate refreshes both fields in the record. The comparison reads the
            // refreshed fadeTime, and a failed read counts as a mismatch.
            return check(key, c.readFadeAndRate() && c.record().fadeTime == code, io);
        };
    }
    if (key == QLatin1String("correction-rate")) {
        const int index = static_cast<int>(parseNumber(value, 0, 7, key));
        return [=](PhotixController& c, Output& io) {
            c.writeCorrectionRate(index);
            // The device reports the rate as twice the index written, so index 3 must read back as
            // 6.
            return check(key, c.readFadeAndRate() && c.record().correctionRate == 2 * index, io);
        };
    }
    if (key == QLatin1String("group")) {
        // "none" writes the PhotixNoGroup value; otherwise the group must be in 0..15.
        const int group = value == QLatin1String("none") ? sensors::PhotixNoGroup
                                                         : static_cast<int>(parseNumber(value, 0, 15, key));
        return [=](PhotixController& c, Output& io) { c.writeGroup(group); return check(key, c.readGroup() == group, io); };
    }
    if (key == QLatin1String("setpoint")) {
        if (value == QLatin1String("measured"))
            return [=](PhotixController& c, Output& io) {
                const auto measured = c.readMeasured();
                c.setpointFromMeasured();
                const auto setpoint = c.readSetpoint();
                return check(key, setpoint.has_value() && (!measured || setpoint == measured), io);
            };
        const int lux = static_cast<int>(parseNumber(value, 0, 65535, key));
        return [=](PhotixController& c, Output& io) { c.writeSetpoint(lux); return check(key, c.readSetpoint() == lux, io); };
    }
    // low and high share the range 0..254 and one closure; the low flag chooses which register is
    // written and read back.
    if (key == QLatin1String("low") || key == QLatin1String("high")) {
        const int level = static_cast<int>(parseNumber(value, 0, 254, key));
        const bool low = key == QLatin1String("low");
        return [=](PhotixController& c, Output& io) {
            if (low)
                c.writeLowLevel(level);
            else
                c.writeHighLevel(level);
            return check(key, (low ? c.readLowLevel() : c.readHighLevel()) == level, io);
        };
    }
    if (key == QLatin1String("scene")) {
        // Either I:VALUE or I:VALUE:on|off, so the value is split into two or three parts.
        const QStringList parts = value.split(QLatin1Char(':'));
        if (parts.size() < 2 || parts.size() > 3)
            throw UsageError("scene must be I:VALUE or I:VALUE:on|off");
        const int scene = static_cast<int>(parseNumber(parts[0], 0, 15, QStringLiteral("scene")));
        const int v = static_cast<int>(parseNumber(parts[1], 0, 65535, QStringLiteral("scene value")));
        std::optional<bool> enable;
        if (parts.size() == 3) {
            enable = parseOnOff(parts[2]);
            if (!enable)
                throw UsageError("a scene is enabled with on or off");
        }
        return [=](PhotixController& c, Output& io) {
            // Read-modify-write of the enable mask, so that only this scene's bit changes. For
            // example, turning scene 3 on with a mask of 0x0001 writes 0x0009.
            if (enable) {
                const auto bits = c.readSceneEnable();
                // If the mask cannot be read, neither the mask nor the scene value is written.
                if (!bits) {
                    io.err << "scene: the enable bits could not be read: nothing written\n";
                    return false;
                }
                const int updated = *enable ? (*bits | (1 << scene)) : (*bits & ~(1 << scene));
                c.writeSceneEnable(updated);
                // A mask that does not read back stops the setting here, and the scene value is
                // not written.
                if (!check(QStringLiteral("scene enable"), c.readSceneEnable() == updated, io))
                    return false;
            }
            c.writeScene(scene, v);
            return check(key, c.readScene(scene) == v, io);
        };
    }
    // Reached for any key not matched above, before anything is sent.
    throw UsageError(QStringLiteral("unknown key '%1'").arg(key).toStdString());
}

int set(Args& args, const LinkOpener& opener, Output& io)
{
    QStringList p;
    auto link = openLink(args, opener, io, p);
    if (!link)
        return 1;
    // At least ADDR plus one KEY=VALUE is needed.
    if (p.size() < 2)
        throw UsageError("set needs ADDR and at least one KEY=VALUE");
    const int address = addressOf(p);
    std::vector<Setting> settings;
    // Every setting is parsed before photixAt is called, so a usage error stops the command before
    // any frame is sent to the device.
    for (int i = 1; i < p.size(); ++i)
        settings.push_back(parseSetting(p[i]));
    auto s = photixAt(std::move(link), address, io);
    if (!s)
        return 1;
    bool all = true;
    // setting(...) comes first in the && so it is never skipped. Every setting is applied and
    // reported even after an earlier one failed.
    for (const Setting& setting : settings)
        all = setting(s->photix, io) && all;
    if (!all)
        return 1;
    // Printed only when every written value read back as written.
    io.out << "ok\n";
    return 0;
}

int calibrate(Args& args, const LinkOpener& opener, Output& io)
{
    QStringList p;
    auto link = openLink(args, opener, io, p);
    if (!link)
        return 1;
    if (p.size() != 2)
        throw UsageError("calibrate needs ADDR and LUX");
    const int address = addressOf(p);
    // LUX is checked before the device is contacted, so a bad reading fails with no frames sent.
    const int lux = static_cast<int>(parseNumber(p[1], 0, 65535, QStringLiteral("LUX")));
    auto s = photixAt(std::move(link), address, io);
    if (!s)
        return 1;
    // Each frame only after the one before went out: a reference without its start is no calibration.
    if (!s->photix.calibrate(lux)) {
        // Nothing was read back yet, so nothing is printed on stdout.
        io.err << "the calibration frames were not all taken by the gateway: the calibration did not run\n";
        return 1;
    }
    // After a calibration that ran, the illuminance fetch fills calibrated, measured and
    // corrected, which are then printed to confirm the result.
    s->photix.blocking(s->photix.fetchIlluminance());
    const PhotixRecord& r = s->photix.record();
    io.out << "calibrated " << (r.calibrated ? (*r.calibrated ? "yes" : "no") : "--") << "\n"
           << "measured " << dashes(r.measuredLux) << "\n"
           << "corrected " << dashes(r.correctedLux) << "\n";
    // The checks run in order: any unanswered field exits 1 first; only a complete answer is then
    // checked for the calibrated flag itself.
    if (!r.calibrated || !r.measuredLux || !r.correctedLux) {
        io.err << "the device did not answer every query (shown as --): the calibration is not confirmed\n";
        return 1;
    }
    if (!*r.calibrated) {
        io.err << "the device does not report itself calibrated\n";
        return 1;
    }
    return 0;
}

int identify(Args& args, const LinkOpener& opener, Output& io)
{
    QStringList p;
    auto link = openLink(args, opener, io, p);
    if (!link)
        return 1;
    if (p.size() != 1)
        throw UsageError("identify needs ADDR");
    auto s = photixAt(std::move(link), addressOf(p), io);
    if (!s)
        return 1;
    // Fills the identification strings in the record; an unanswered memory read leaves "--" inside
    // them, which the check below looks for.
    s->photix.readIdentification();
    const PhotixRecord& r = s->photix.record();
    io.out << "model " << r.model << "\n"
           << "boot-loader " << r.bootLoaderVersion << "\n"
           << "firmware " << r.firmwareVersion << "\n"
           << "im " << r.imVersion << "\n"
           << "serial " << r.serialNumber << "\n";
    // This local name hides the dashes() function for the rest of identify. model is printed but
    // not checked for "--".
    const QString dashes = QStringLiteral("--");
    if (r.bootLoaderVersion.contains(dashes) || r.firmwareVersion.contains(dashes) || r.imVersion.contains(dashes)
        || r.serialNumber.contains(dashes)) {
        io.err << "memory reads went unanswered (shown as --)\n";
        return 1;
    }
    return 0;
}

} // namespace

int runPhotixCommand(const QStringList& arguments, const LinkOpener& opener, Output& io)
{
    // No subcommand is a usage error, not a failed run.
    if (arguments.isEmpty())
        throw UsageError("photix needs show, set, calibrate or identify");
    const QString command = arguments.front();
    // The connection options are taken by the opener; the command's own words are the rest.
    Args args(arguments.mid(1));
    if (command == QLatin1String("show"))
        return show(args, opener, io);
    if (command == QLatin1String("set"))
        return set(args, opener, io);
    if (command == QLatin1String("calibrate"))
        return calibrate(args, opener, io);
    if (command == QLatin1String("identify"))
        return identify(args, opener, io);
    // The error names the unknown word as it was given.
    throw UsageError(QStringLiteral("unknown photix command '%1'").arg(command).toStdString());
}

void registerPhotixCommands(CommandTable& table)
{
    // Registers the help text together with the connection-options text; the handler runs over
    // connectionOpener, which reads those options from the command line.
    table.add({QStringLiteral("photix"), QStringLiteral("read and set a Photix light-sensor controller"),
               QString::fromUtf8(PhotixUsage) + QString::fromUtf8(ConnectionOptionsUsage),
               [](const QStringList& args, Output& io) { return runPhotixCommand(args, connectionOpener(), io); }});
}

} // namespace brisa::cli
