/*
 * Implements the "gear" and "level" command-line commands, which read, change, test and verify
 * DALI luminaires through a gateway, plus offline level/percent conversions. runGearCommand takes
 * the subcommand's own options first, then opens the link, rejects anything that is not a gateway
 * connection, and builds a Session holding the DALI channel and the helper objects that all bus
 * work shares. dispatch routes by subcommand: frame-only commands need no device type, while the
 * rest query it first and pass it to the matching run function. Writing commands follow one
 * pattern: read the settings, change them, store the full set, then read back and compare. The
 * exit code is 0 only when everything answered and read back as expected.
 */
#include "cli/GearCommands.h"

#include "cli/ConnectionOptions.h"
#include "cli/ErrorStatus.h"
#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/luminaires/BlsFile.h"
#include "core/luminaires/GearReadBack.h"
#include "core/luminaires/GearHealth.h"
#include "core/luminaires/GearIdentity.h"
#include "core/luminaires/GearReadout.h"
#include "core/luminaires/GearWrite.h"
#include "core/luminaires/LevelCurve.h"
#include "core/luminaires/LuminaireTexts.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Clock.h"
#include "core/luminaires/ColourTemperature.h"
#include "core/shell/OperationLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

namespace brisa::cli {

namespace {

using namespace luminaires;

// Shown by registerGearCommands through usageText, which appends the shared connection options
// after it.
const char* const GearUsage =
    "usage: brisa-cli gear show ADDR [--json] CONNECTION\n"
    "       brisa-cli gear set ADDR [--fade-time N] [--fade-rate N] [--max N] [--min N|MASK]\n"
    "                 [--system-failure N|MASK] [--power-on N|MASK] [--groups LIST|none] [--scene S=L ...]\n"
    "                 [--power-on-colour K] [--system-failure-colour K] [--scene-colour S=K ...] CONNECTION\n"
    "       brisa-cli gear health ADDR CONNECTION\n"
    "       brisa-cli gear colour ADDR KELVIN CONNECTION\n"
    "       brisa-cli gear curve ADDR log|linear CONNECTION\n"
    "       brisa-cli gear range ADDR 0-10|1-10 CONNECTION\n"
    "       brisa-cli gear export ADDR FILE.bls CONNECTION\n"
    "       brisa-cli gear import ADDR FILE.bls [--part all|basic|groups|scenes] CONNECTION\n"
    "       brisa-cli gear factory ADDR CONNECTION\n"
    "       brisa-cli gear apply-all FILE.bls --yes CONNECTION\n"
    "       brisa-cli gear test ADDR off|on|up|down|step-up|step-down|max|min|scene N|level N CONNECTION\n"
    "       brisa-cli gear locate ADDR CONNECTION\n"
    "  show: the luminaire's settings, status, actual level, firmware, GTIN and serial number (memory\n"
    "        bank 0) and device-type values\n"
    "        ('no answer' for a value the gear did not give: exit 1).\n"
    "  health: the DALI-2 diagnostics (memory banks 205 and 206), one 'name: value unit' line each,\n"
    "        or 'diagnostics: not supported' when the gear has no bank 205 ('no answer': exit 1).\n"
    "  set, import, factory: read the luminaire, change what is given, write every setting (the\n"
    "        full store sequence), read it back; exit 1 when it does not read back as written.\n"
    "  colour: set and activate the colour temperature of a tunable-white luminaire (device type 8),\n"
    "        read it back; exit 1 on a difference, outside the luminaire's range or for other gear.\n"
    "        The colours of set are stored with their levels and read back the same way.\n"
    "  apply-all: the file's settings into every luminaire found by a device search, each read back.\n"
    "  test: one DALI frame to the luminaire; locate: it goes to MAX, all others to MIN.\n"
    "  Levels are 0..254, 255 or MASK for none; LIST is group numbers joined by commas.";

// Needs no connection text, so it is registered as is, without usageText.
const char* const LevelUsage = "usage: brisa-cli level percent L\n"
                               "       brisa-cli level from-percent P\n"
                               "  percent: the light output of DALI level L (0..254) in whole percent (logarithmic curve).\n"
                               "  from-percent: the level whose light is closest to P percent (0..100).";

// Lets QString values go straight into the std::ostream members of Output; the text is converted
// with toStdString, which gives UTF-8.
std::ostream& operator<<(std::ostream& out, const QString& text) { return out << text.toStdString(); }

// Joins the command's own usage and the connection options with one newline between them.
QString usageText(const char* text) { return QString::fromUtf8(text) + QLatin1Char('\n') + QString::fromUtf8(ConnectionOptionsUsage); }

// Bundles everything one gear command talks through, so the run functions take a single Session.
struct Session {
    // Members are built in declaration order: offline comes before channel and channel before
    // process, which the initialisers need. Reordering the member declarations would pass unbuilt
    // objects to the channel.
    Session(const NetworkLink& link, Clock& clock, Output& io)
        : link(link)
        , clock(clock)
        , prompts(io.err)
        , status(io.err)
        , channel(*link.access, prompts, offline, [r = link.retries] { return r; })
        , process(channel.flags())
    {
        // The pacing hook is optional and is handed the channel once, before any frame goes out.
        if (link.paceChannel)
            link.paceChannel(channel);
    }
    // The retry count is read from here by every readout; the channel's lambda captured it by
    // value at construction, so later changes to it do not reach the channel.
    NetworkLink link;
    Clock& clock;
    StreamPrompts prompts;
    ErrorStatus status;
    EmptyOfflineStore offline;
    DaliChannel channel;
    ProcessRecord process;

    // The device type at `address`, or nullopt (said on stderr) when nothing answers.
    std::optional<int> deviceType(int address, Output& io)
    {
        // A missing answer and an unusable one are told apart, so the user sees either "no device
        // answers" or the reason the reply could not be read.
        const DaliReply reply = channel.QueryWithRetry(address, dali::cmd::QueryDeviceType);
        if (reply.kind() == DaliReply::Kind::NoAnswer) {
            io.err << "no device answers at A" << address << '\n';
            return std::nullopt;
        }
        if (!reply.answered()) {
            io.err << "A" << address << " could not be read: " << describeReply(reply).toStdString() << '\n';
            return std::nullopt;
        }
        return reply.value();
    }

    // Runs the whole readout step sequence synchronously before taking its result, so the reading
    // is final when returned.
    GearReading read(int address, int type)
    {
        GearReadout readout(channel, address, type, link.retries);
        readout.steps().runToEnd();
        return readout.reading();
    }

    // Reads the storable settings; nullopt (with the values missing on stderr) when incomplete.
    std::optional<GearSettings> readSettings(int address, int type, Output& io, GearReading* reading = nullptr)
    {
        // The full reading is copied out for callers that need more than the storable settings,
        // such as factory, which uses the physical minimum.
        const GearReading r = read(address, type);
        if (reading)
            *reading = r;
        if (auto s = r.settings())
            return s;
        io.err << "A" << address << ": no answer for " << r.missing().join(QStringLiteral(", ")) << '\n';
        return std::nullopt;
    }

    // Runs the whole store sequence without checking it here; success is judged only by the
    // read-back in verify.
    void store(int address, const GearSettings& settings)
    {
        GearStore sequence(channel, address, settings);
        sequence.steps().runToEnd();
    }

    // Reads the luminaire back and compares; prints what differs. True when it reads as written.
    bool verify(int address, int type, const GearSettings& wanted, Output& io)
    {
        // Any unanswered value fails the check before the differences are looked at, so a partly
        // silent gear is never reported as stored.
        GearReadBack back(channel, address, type, wanted, link.retries);
        back.steps().runToEnd();
        const StoreCheck check = back.result();
        if (!check.unanswered.isEmpty()) {
            io.err << "A" << address << ": no answer for " << back.reading().missing().join(QStringLiteral(", ")) << '\n';
            return false;
        }
        // Every difference is printed, not only the first; the return value still comes from
        // check.stored().
        for (const SettingDifference& d : check.differences)
            io.err << "A" << address << " reads back differently: " << d.text() << '\n';
        return check.stored();
    }
};

// Only these three modes count as a gateway; runGearCommand refuses every other mode before a
// Session is built.
bool gatewayMode(RegisterAccess& access)
{
    const ConnectionMode m = access.mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

// MASK is accepted only when the range ends at 255. For --max, whose range stops at 254, "MASK" is
// passed to parseNumber like any other text.
int levelArgument(const QString& text, int min, int max, const QString& what)
{
    if (text.compare(QLatin1String("MASK"), Qt::CaseInsensitive) == 0 && max == 255)
        return 255;
    return static_cast<int>(parseNumber(text, min, max, what));
}

// Missing values print as "no answer" in text output and become JSON null in JSON output.
QString levelOrNone(const std::optional<int>& v) { return v ? levelText(*v) : QStringLiteral("no answer"); }
QJsonValue jsonOrNull(const std::optional<int>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

// Lists the set bits from group 0 up. For example mask 0x0005 gives "0,2" and mask 0 gives "none".
QString groupsText(std::uint16_t mask)
{
    QStringList groups;
    for (int g = 0; g < GroupCount; ++g)
        if ((mask >> g) & 1u)
            groups << QString::number(g);
    return groups.isEmpty() ? QStringLiteral("none") : groups.join(QLatin1Char(','));
}

// Joins the names of the set status bits with spaces; a status of 0 prints as "ok".
QString statusNames(int status)
{
    QStringList names;
    for (int bit = 0; bit < StatusBitCount; ++bit)
        if ((status >> bit) & 1)
            names << QString::fromLatin1(statusBits()[bit].cliName);
    return names.isEmpty() ? QStringLiteral("ok") : names.join(QLatin1Char(' '));
}

// Device types whose gear may have colour temperature (8, or 8 among a multi-type gear's types).
bool mayHaveColour(int type) { return type == 8 || type == 255; }

// Returns null for gear that is not tunable. A mirek value that is missing or equal to MirekMask
// becomes null, and kelvin is null when the current value is missing or has no kelvin conversion.
QJsonValue colourJson(const TcReading& tc)
{
    if (!tc.tunable())
        return QJsonValue();
    const auto mirek = [](const std::optional<int>& v) { return v && *v != MirekMask ? QJsonValue(*v) : QJsonValue(); };
    const auto kelvin = tc.current ? kelvinFromMirek(*tc.current) : std::nullopt;
    QJsonArray scenes;
    for (const auto& v : tc.scenes)
        scenes.append(mirek(v));
    return QJsonObject{{"mirek", mirek(tc.current)},
                       {"kelvin", kelvin ? QJsonValue(*kelvin) : QJsonValue()},
                       {"coolestMirek", mirek(tc.coolest)},
                       {"warmestMirek", mirek(tc.warmest)},
                       {"physicalCoolestMirek", mirek(tc.physicalCoolest)},
                       {"physicalWarmestMirek", mirek(tc.physicalWarmest)},
                       {"powerOnMirek", mirek(tc.powerOn)},
                       {"systemFailureMirek", mirek(tc.systemFailure)},
                       {"scenesMirek", scenes}};
}

// "colour temperature 4000 K (250 mirek), range 2703..6536 K" (the range from warmest to coolest).
QString colourLine(const TcReading& tc)
{
    // The range is printed warmest first because the warmest has the larger mirek and so the
    // smaller kelvin; all three values must convert or the whole line says "no answer".
    const auto kelvin = tc.current ? kelvinFromMirek(*tc.current) : std::nullopt;
    const auto warm = tc.warmest ? kelvinFromMirek(*tc.warmest) : std::nullopt;
    const auto cool = tc.coolest ? kelvinFromMirek(*tc.coolest) : std::nullopt;
    if (!kelvin || !warm || !cool)
        return QStringLiteral("colour temperature: no answer");
    return QStringLiteral("colour temperature %1 K (%2 mirek), range %3..%4 K").arg(*kelvin).arg(*tc.current).arg(*warm).arg(*cool);
}

// Requires the current value to convert to kelvin, while coolest and warmest only have to be
// present.
bool colourComplete(const TcReading& tc)
{
    return tc.current && kelvinFromMirek(*tc.current) && tc.coolest && tc.warmest;
}

QJsonValue textOrNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

// The layout field is filled only when the version number answered; edition2009() then picks
// between the two layout names.
QJsonObject identityJson(const GearIdentity& id)
{
    const auto gtin = id.gtin();
    return QJsonObject{{"versionNumber", jsonOrNull(id.versionNumber)},
                       {"layout", id.versionNumber ? QJsonValue(id.edition2009() ? "102:2009" : "102:2014") : QJsonValue()},
                       {"lastLocation", jsonOrNull(id.lastLocation())},
                       {"lastBank", jsonOrNull(id.lastBank())},
                       {"gtin", gtin ? QJsonValue(static_cast<double>(*gtin)) : QJsonValue()},
                       {"firmware", textOrNull(id.firmware())},
                       {"serialNumber", textOrNull(id.serialNumber())},
                       {"hardware", textOrNull(id.hardware())},
                       {"part101", textOrNull(id.partVersion(101))},
                       {"part102", textOrNull(id.partVersion(102))},
                       {"part103", textOrNull(id.partVersion(103))},
                       {"controlDeviceUnits", jsonOrNull(id.controlDeviceUnits())},
                       {"controlGearUnits", jsonOrNull(id.controlGearUnits())},
                       {"unitIndex", jsonOrNull(id.unitIndex())}};
}

// The JSON branch builds one object and returns early; the text branch prints the same values one
// per line, with "no answer" for gaps.
void printReading(const GearReading& r, const GearIdentity& id, const DeviceTypeReading& t, const TcReading& tc,
                  bool json, Output& io)
{
    const auto fadeTime = r.fadeTime();
    const auto rateIndex = r.fadeRateIndex();
    // The fade rate is the low nibble of the fade byte: a byte of 0x37 gives rate 7.
    const std::optional<int> rate = r.fadeByte ? std::optional<int>(*r.fadeByte & 0x0F) : std::nullopt;
    // An empty curve string means the device-type page did not answer; both branches below turn it
    // into null or "no answer".
    const QString curve = t.linearCurve ? (*t.linearCurve ? QStringLiteral("linear") : QStringLiteral("logarithmic"))
                                        : QString();
    if (json) {
        QJsonObject o{{"address", r.address},
                      {"type", r.deviceType},
                      {"typeName", deviceTypeText(r.deviceType)},
                      {"fadeTime", jsonOrNull(fadeTime)},
                      {"fadeTimeText", fadeTime ? QJsonValue(fadeTimeItems().at(*fadeTime)) : QJsonValue()},
                      {"fadeRate", jsonOrNull(rate)},
                      {"fadeRateText", rateIndex ? QJsonValue(fadeRateItems().at(*rateIndex)) : QJsonValue()},
                      {"maxLevel", jsonOrNull(r.maxLevel)},
                      {"minLevel", jsonOrNull(r.minLevel)},
                      {"systemFailureLevel", jsonOrNull(r.systemFailureLevel)},
                      {"powerOnLevel", jsonOrNull(r.powerOnLevel)},
                      {"physicalMinimum", jsonOrNull(r.physicalMinimum)},
                      {"actualLevel", jsonOrNull(r.actualLevel)},
                      {"firmware", r.firmware},
                      {"gtin", id.gtin() ? QJsonValue(static_cast<double>(*id.gtin())) : QJsonValue()},
                      {"serialNumber", textOrNull(id.serialNumber())},
                      {"identity", identityJson(id)}};
        // Groups become an array of group numbers, or null when the group mask did not answer.
        if (const auto mask = r.groupMask()) {
            QJsonArray groups;
            for (int g = 0; g < GroupCount; ++g)
                if ((*mask >> g) & 1u)
                    groups.append(g);
            o.insert(QStringLiteral("groups"), groups);
        } else {
            o.insert(QStringLiteral("groups"), QJsonValue());
        }
        QJsonArray scenes;
        for (const auto& level : r.scenes)
            scenes.append(jsonOrNull(level));
        o.insert(QStringLiteral("scenes"), scenes);
        // Status keeps the raw byte and also adds one boolean per named bit, so JSON readers need
        // not decode the byte.
        if (r.status) {
            QJsonObject status{{"byte", *r.status}};
            for (int bit = 0; bit < StatusBitCount; ++bit)
                status.insert(QString::fromLatin1(statusBits()[bit].cliName), ((*r.status >> bit) & 1) != 0);
            o.insert(QStringLiteral("status"), status);
        } else {
            o.insert(QStringLiteral("status"), QJsonValue());
        }
        // Only device types 4 to 6 report a dimming curve, and only type 4 reports load values.
        if (r.deviceType >= 4 && r.deviceType <= 6)
            o.insert(QStringLiteral("dimmingCurve"), curve.isEmpty() ? QJsonValue() : QJsonValue(curve));
        if (r.deviceType == 4) {
            // The raw load rating is scaled by 150 to give the key's milliamp unit (2 gives 300);
            // the raw RMS value is halved into percent.
            o.insert(QStringLiteral("loadRatingMa"), t.loadRating ? QJsonValue(*t.loadRating * 150) : QJsonValue());
            o.insert(QStringLiteral("rmsLoadCurrentPercent"), t.rmsCurrent ? QJsonValue(*t.rmsCurrent / 2) : QJsonValue());
        }
        if (mayHaveColour(r.deviceType))
            o.insert(QStringLiteral("colourTemperature"), colourJson(tc));
        io.out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
        return;
    }
    const QString none = QStringLiteral("no answer");
    io.out << "A" << r.address << " type " << r.deviceType << ' ' << deviceTypeText(r.deviceType) << '\n';
    io.out << "fade time: " << (fadeTime ? QStringLiteral("%1 (%2)").arg(*fadeTime).arg(fadeTimeItems().at(*fadeTime)) : none) << '\n';
    io.out << "fade rate: " << (rate ? QStringLiteral("%1 (%2)").arg(*rate).arg(fadeRateItems().at(*rateIndex)) : none) << '\n';
    io.out << "max level: " << levelOrNone(r.maxLevel) << '\n';
    io.out << "min level: " << levelOrNone(r.minLevel) << '\n';
    io.out << "system failure level: " << levelOrNone(r.systemFailureLevel) << '\n';
    io.out << "power on level: " << levelOrNone(r.powerOnLevel) << '\n';
    io.out << "physical minimum: " << levelOrNone(r.physicalMinimum) << '\n';
    io.out << "groups: " << (r.groupMask() ? groupsText(*r.groupMask()) : none) << '\n';
    QStringList scenes;
    for (int n = 0; n < SceneCount; ++n)
        scenes << QStringLiteral("%1=%2").arg(n).arg(levelOrNone(r.scenes[static_cast<std::size_t>(n)]));
    io.out << "scenes: " << scenes.join(QLatin1Char(' ')) << '\n';
    // The status byte prints as two hex digits followed by bit names: status 5 gives "0x05" and
    // the names of bits 0 and 2.
    io.out << "status: " << (r.status ? QStringLiteral("0x%1 %2").arg(*r.status, 2, 16, QLatin1Char('0')).arg(statusNames(*r.status)) : none) << '\n';
    io.out << "actual level: " << levelOrNone(r.actualLevel) << '\n';
    io.out << "firmware: " << r.firmware << '\n';
    io.out << "GTIN: " << (id.gtin() ? QString::number(*id.gtin()) : none) << '\n';
    io.out << "serial number: " << (id.serialNumber() ? *id.serialNumber() : none) << '\n';
    if (r.deviceType >= 4 && r.deviceType <= 6)
        io.out << "dimming curve: " << (curve.isEmpty() ? none : curve) << '\n';
    if (r.deviceType == 4) {
        io.out << "load rating: " << (t.loadRating ? t.loadText() : none) << '\n';
        io.out << "rms load current: " << (t.rmsCurrent ? t.rmsText() : none) << '\n';
    }
    // Type 8 gear gets the line even when tc.capable is unset. runShow uses the same condition for
    // its exit code, so the printed line and the exit code agree.
    if (tc.tunable() || (r.deviceType == 8 && !tc.capable))
        io.out << colourLine(tc) << '\n';
}

// Beyond the settings that missing() lists, the read-only physical minimum, status and actual
// level must also have answered.
bool readingComplete(const GearReading& r)
{
    return r.missing().isEmpty() && r.physicalMinimum && r.status && r.actualLevel;
}

// Short addresses run 0..63; a missing ADDR is a usage error, not a bus error.
int addressArgument(const QStringList& p, int index)
{
    if (p.size() <= index)
        throw UsageError("ADDR is missing");
    return static_cast<int>(parseNumber(p.at(index), 0, 63, QStringLiteral("ADDR")));
}

// The settings changes of "gear set", taken from the options.
struct SetChanges {
    // An unset field leaves the value read from the gear unchanged.
    std::optional<int> fadeTime, fadeRate, maxLevel, minLevel, systemFailure, powerOn;
    std::optional<std::uint16_t> groups;
    std::vector<std::pair<int, int>> scenes;
    // Colours are not applied by applyTo. They are written after the levels by storeColours,
    // because each colour is stored together with its level.
    TcTargets colours; // mirek

    // Lets runGearCommand reject "gear set" with nothing to change before any connection is
    // opened.
    bool empty() const
    {
        return !fadeTime && !fadeRate && !maxLevel && !minLevel && !systemFailure && !powerOn && !groups
               && scenes.empty() && colours.empty();
    }
    void applyTo(GearSettings& s) const
    {
        if (fadeTime) s.fadeTime = *fadeTime;
        if (fadeRate) s.fadeRate = *fadeRate;
        if (maxLevel) s.maxLevel = *maxLevel;
        if (minLevel) s.minLevel = *minLevel;
        if (systemFailure) s.systemFailureLevel = *systemFailure;
        if (powerOn) s.powerOnLevel = *powerOn;
        if (groups) s.setGroupMask(*groups);
        // Scenes are applied in the order given, so a later --scene for the same scene wins.
        for (const auto& [scene, level] : scenes)
            s.scenes[static_cast<std::size_t>(scene)] = level;
    }
};

SetChanges takeChanges(Args& args)
{
    SetChanges c;
    // Each option is taken once and range-checked here, so any bad value stops the command before
    // the link is opened.
    const auto level = [&args](const char* name, int min, int max) -> std::optional<int> {
        const auto text = args.option(QString::fromLatin1(name));
        if (!text)
            return std::nullopt;
        return levelArgument(*text, min, max, QString::fromLatin1(name));
    };
    c.fadeTime = level("--fade-time", 0, 15);
    c.fadeRate = level("--fade-rate", 1, 15);
    c.maxLevel = level("--max", 0, 254);
    // The minimum starts at 1 and may be 255 or MASK.
    c.minLevel = level("--min", 1, 255);
    c.systemFailure = level("--system-failure", 0, 255);
    c.powerOn = level("--power-on", 0, 255);
    // "none" or "-" gives mask 0, which clears every group. Otherwise "1,3" gives bits 1 and 3
    // (mask 10); empty parts are skipped and a repeated group sets the same bit again.
    if (const auto groups = args.option(QStringLiteral("--groups"))) {
        std::uint16_t mask = 0;
        if (*groups != QLatin1String("none") && *groups != QLatin1String("-")) {
            for (const QString& g : groups->split(QLatin1Char(','), Qt::SkipEmptyParts))
                mask = static_cast<std::uint16_t>(mask | (1u << parseNumber(g.trimmed(), 0, 15, QStringLiteral("group"))));
        }
        c.groups = mask;
    }
    // Kelvin is converted to mirek here so "gear set" stores mirek targets; a kelvin with no mirek
    // value is a usage error rather than a silent skip.
    const auto colour = [](const QString& text, const QString& what) {
        const auto mirek = mirekFromKelvin(static_cast<int>(parseNumber(text, 16, 2'000'000, what)));
        if (!mirek)
            throw UsageError(QStringLiteral("%1: %2 K has no mirek value").arg(what, text).toStdString());
        return *mirek;
    };
    if (const auto k = args.option(QStringLiteral("--power-on-colour")))
        c.colours.powerOn = colour(*k, QStringLiteral("--power-on-colour"));
    if (const auto k = args.option(QStringLiteral("--system-failure-colour")))
        c.colours.systemFailure = colour(*k, QStringLiteral("--system-failure-colour"));
    // The loop takes one occurrence per call until option() yields nothing; a later colour for the
    // same scene overwrites the earlier one.
    while (const auto scene = args.option(QStringLiteral("--scene-colour"))) {
        const QStringList parts = scene->split(QLatin1Char('='));
        if (parts.size() != 2)
            throw UsageError("--scene-colour takes S=K (scene 0..15, kelvin)");
        const int n = static_cast<int>(parseNumber(parts[0], 0, 15, QStringLiteral("scene")));
        c.colours.scenes[static_cast<std::size_t>(n)] = colour(parts[1], QStringLiteral("--scene-colour"));
    }
    // Each --scene must be exactly S=L; "3=MASK" stores 255 for scene 3.
    while (const auto scene = args.option(QStringLiteral("--scene"))) {
        const QStringList parts = scene->split(QLatin1Char('='));
        if (parts.size() != 2)
            throw UsageError("--scene takes S=L (scene 0..15, level 0..255 or MASK)");
        c.scenes.emplace_back(static_cast<int>(parseNumber(parts[0], 0, 15, QStringLiteral("scene"))),
                              levelArgument(parts[1], 0, 255, QStringLiteral("scene level")));
    }
    return c;
}

// Writes `settings` and reads them back; prints the result.
int storeAndVerify(Session& s, int address, int type, const GearSettings& settings, Output& io)
{
    // Verify prints what differs itself, so a failure here returns 1 without printing "stored".
    s.store(address, settings);
    if (!s.verify(address, type, settings, io))
        return 1;
    io.out << "A" << address << " stored\n";
    return 0;
}

// Options taken before the connection is opened.
struct GearOptions {
    bool json = false;
    bool yes = false;
    SettingsPart part = SettingsPart::All;
    SetChanges changes;
};

std::optional<GearSettings> loadFile(const QString& file, Output& io);
int applyAll(Session& s, const QString& file, bool yes, Output& io);

// Commands that need no device type: one frame or two.
std::optional<int> runFrameCommand(const QString& sub, const QStringList& p, int address, Session& s, Output& io)
{
    std::vector<std::uint16_t> frames;
    if (sub == QLatin1String("test")) {
        if (p.size() < 2)
            throw UsageError("test needs a command");
        // "scene" and "level" take one number each; every other test word must stand alone and be
        // known to parseTestCommand.
        if (p[1] == QLatin1String("scene") || p[1] == QLatin1String("level")) {
            if (p.size() != 3)
                throw UsageError("scene and level need a number");
            frames.push_back(p[1] == QLatin1String("scene")
                                 ? sceneFrame(address, static_cast<int>(parseNumber(p[2], 0, 15, QStringLiteral("scene"))))
                                 : levelFrame(address, static_cast<int>(parseNumber(p[2], 0, 254, QStringLiteral("level")))));
        } else {
            const auto command = parseTestCommand(p[1]);
            if (!command || p.size() != 2)
                throw UsageError("unknown test command");
            frames.push_back(testFrame(address, *command));
        }
    } else if (sub == QLatin1String("locate")) {
        // Locate takes nothing beyond ADDR.
        if (p.size() != 1)
            throw UsageError("locate needs ADDR");
        frames = locateFrames(address);
    } else {
        return std::nullopt;
    }
    // Failure covers the whole frame list; the message does not say which frame failed.
    if (!sendFrames(s.channel, frames)) {
        io.err << "the frames were not sent (bus fault, or the gateway did not take them)\n";
        return 1;
    }
    // Only the first frame is echoed, as four upper-case hex digits: a frame of 0x1ff prints as
    // "sent 0x01FF".
    if (sub == QLatin1String("locate"))
        io.out << "A" << address << " at MAX, all others at MIN\n";
    else
        io.out << "sent 0x" << QStringLiteral("%1").arg(frames.front(), 4, 16, QLatin1Char('0')).toUpper() << '\n';
    return 0;
}

// The argument is checked before any bus traffic; curveSetting returns nothing for device types
// without a curve setting.
int runCurve(const QStringList& p, int address, int type, Session& s, Output& io)
{
    if (p.size() != 2 || (p[1] != QLatin1String("log") && p[1] != QLatin1String("linear")))
        throw UsageError("curve needs log or linear");
    const bool linear = p[1] == QLatin1String("linear");
    const auto setting = curveSetting(type, linear);
    if (!setting) {
        io.err << "A" << address << " (type " << type << ") has no dimming curve setting\n";
        return 1;
    }
    if (!sendFrames(s.channel, deviceSettingFrames(address, *setting))) {
        io.err << "the frames were not sent\n";
        return 1;
    }
    // Success requires the device-type page to answer with the new curve; no answer counts as
    // failure, like a wrong value.
    const DeviceTypeReading back = readDeviceTypePage(s.channel, address, type);
    if (!back.linearCurve || *back.linearCurve != linear) {
        io.err << "A" << address << " does not read back the new dimming curve\n";
        return 1;
    }
    io.out << "A" << address << " dimming curve " << (linear ? "linear" : "logarithmic") << '\n';
    return 0;
}

int runRange(const QStringList& p, int address, int type, Session& s, Output& io)
{
    if (p.size() != 2 || (p[1] != QLatin1String("0-10") && p[1] != QLatin1String("1-10")))
        throw UsageError("range needs 0-10 or 1-10");
    // Only device type 5 takes a range setting; any other type fails without sending.
    if (type != 5) {
        io.err << "A" << address << " (type " << type << ") is not a DC converter\n";
        return 1;
    }
    const bool zero = p[1] == QLatin1String("0-10");
    if (!sendFrames(s.channel,
                    deviceSettingFrames(address, zero ? DeviceSetting::DcRange0To10 : DeviceSetting::DcRange1To10))) {
        io.err << "the frames were not sent\n";
        return 1;
    }
    // The gear has no query for its output range: the frames are all that can be confirmed.
    io.out << "A" << address << " output range " << (zero ? "0-10 V" : "1-10 V") << " sent\n";
    return 0;
}

// Four reads run in order, and the colour read happens only for types 8 and 255. Everything is
// printed before the exit code is decided, so partial results still appear.
int runShow(int address, int type, bool json, Session& s, Output& io)
{
    const GearReading reading = s.read(address, type);
    const GearIdentity identity = readGearIdentity(s.channel, address, s.link.retries);
    const DeviceTypeReading typeReading = readDeviceTypePage(s.channel, address, type);
    TcReading tc;
    if (mayHaveColour(type))
        tc = ColourTemperature(s.channel, address, s.link.retries).read();
    printReading(reading, identity, typeReading, tc, json, io);
    // Every value printed must have answered: the firmware, the device-type values and the colour
    // temperature included.
    const bool colourOk = tc.tunable() ? colourComplete(tc) : !(type == 8 && !tc.capable);
    // Types outside 4..6 have no device-type values to wait for; types 4..6 need the curve, and
    // type 4 also needs the load rating and RMS current.
    const bool typePage = type < 4 || type > 6
                          || (typeReading.linearCurve && (type != 4 || (typeReading.loadRating && typeReading.rmsCurrent)));
    const bool identityOk = identity.gtin() && identity.serialNumber();
    // A firmware text ending in "--" marks a part that did not answer, so it also fails the
    // command.
    if (readingComplete(reading) && typePage && colourOk && identityOk && !reading.firmware.endsWith(QLatin1String("--")))
        return 0;
    io.err << "A" << address << ": some values did not answer (shown as \"no answer\" or --)\n";
    return 1;
}

// Returns 1 when bank 205 does not answer, and 0 when the gear answers that it has no bank 205.
int runHealth(int address, Session& s, Output& io)
{
    const GearHealth health = readGearHealth(s.channel, address, s.link.retries);
    if (!health.gearBank) {
        io.err << "A" << address << ": no answer for memory bank 205\n";
        return 1;
    }
    if (!*health.gearBank) {
        io.out << "diagnostics: not supported\n";
        return 0;
    }
    bool complete = true;
    // Values the gear does not support are skipped silently; a supported value without an answer
    // is printed as "no answer" and fails the command at the end.
    for (const HealthValue& v : health.values) {
        if (!v.supported)
            continue;
        io.out << v.field->key << ": " << (v.raw ? v.text() : QStringLiteral("no answer")) << '\n';
        complete = complete && v.raw.has_value();
    }
    // Bank 206 is checked only after the bank 205 values are printed. When it is unsupported, only
    // a note is printed.
    if (!health.lightBank) {
        io.err << "A" << address << ": no answer for memory bank 206\n";
        return 1;
    }
    if (!*health.lightBank)
        io.out << "light source diagnostics: not supported\n";
    if (!complete) {
        io.err << "A" << address << ": some values did not answer (shown as \"no answer\")\n";
        return 1;
    }
    return 0;
}

// Whether the luminaire is tunable white; says why not on stderr.
bool requireColour(Session& s, int address, int type, Output& io)
{
    // Types other than 8 and 255 are treated as not tunable without sending the query.
    const auto capable = mayHaveColour(type) ? ColourTemperature(s.channel, address, s.link.retries).readCapable()
                                             : std::optional<bool>(false);
    if (!capable) {
        io.err << "A" << address << ": no answer to QUERY COLOUR TYPE FEATURES\n";
        return false;
    }
    if (!*capable) {
        io.err << "A" << address << ": not a tunable-white luminaire (no colour temperature)\n";
        return false;
    }
    return true;
}

// The kelvin value is checked before any bus traffic, so bad input costs no frames.
int runColour(const QStringList& p, int address, int type, Session& s, Output& io)
{
    if (p.size() != 2)
        throw UsageError("colour needs ADDR and KELVIN");
    const int kelvin = static_cast<int>(parseNumber(p[1], 16, 2'000'000, QStringLiteral("KELVIN")));
    const auto mirek = mirekFromKelvin(kelvin);
    if (!mirek)
        throw UsageError("KELVIN has no mirek value");
    if (!requireColour(s, address, type, io))
        return 1;
    ColourTemperature tc(s.channel, address, s.link.retries);
    const auto coolest = tc.readValue(TcSelector::Coolest);
    const auto warmest = tc.readValue(TcSelector::Warmest);
    if (!coolest || !warmest || !kelvinFromMirek(*coolest) || !kelvinFromMirek(*warmest)) {
        io.err << "A" << address << ": no answer for the colour temperature range\n";
        return 1;
    }
    // Smaller mirek means cooler light, so the allowed mirek span runs from coolest to warmest.
    // For example 7000 K is about 143 mirek and is refused when the coolest is 153.
    if (*mirek < *coolest || *mirek > *warmest) {
        io.err << "A" << address << ": " << kelvin << " K is outside the luminaire's range " << *kelvinFromMirek(*warmest)
               << ".." << *kelvinFromMirek(*coolest) << " K\n";
        return 1;
    }
    // The new value is activated at once, and then read back as Current to confirm it.
    if (!tc.activate(*mirek)) {
        io.err << "A" << address << ": the gateway did not take the colour frames\n";
        return 1;
    }
    const auto back = tc.readValue(TcSelector::Current);
    // Comparing an optional with a value also catches a missing answer, which never equals the
    // target.
    if (back != *mirek) {
        io.err << "A" << address << ": colour temperature reads back as " << kelvinText(back) << " ("
               << (back ? QString::number(*back) : QStringLiteral("--")) << " mirek), not " << *mirek << " mirek\n";
        return 1;
    }
    io.out << "A" << address << " colour temperature " << *kelvinFromMirek(*mirek) << " K (" << *mirek << " mirek)\n";
    return 0;
}

// The colours of "gear set": stored with the levels just written, then read back.
int storeColours(Session& s, int address, const GearSettings& settings, const TcTargets& colours, Output& io)
{
    // Each colour is written together with the level just stored for the same slot; a MASK scene
    // never reaches here, because runRewrite rejects it first.
    TcLevels levels;
    levels.powerOn = settings.powerOnLevel;
    levels.systemFailure = settings.systemFailureLevel;
    for (int n = 0; n < SceneCount; ++n)
        levels.scenes[static_cast<std::size_t>(n)] = settings.scenes[static_cast<std::size_t>(n)];
    ColourTemperature tc(s.channel, address, s.link.retries);
    bool ok = true;
    StepSequence steps(tc.runner());
    // The write steps clear ok when the gateway refuses a frame; the sequence still runs to its
    // end before ok is checked.
    tc.addWriteSteps(steps, colours, levels, ok);
    steps.runToEnd();
    if (!ok) {
        io.err << "A" << address << ": the gateway did not take the colour frames\n";
        return 1;
    }
    const TcReading back = tc.read();
    QStringList wrong;
    // Only the slots that were given are compared; colours not asked for are not checked.
    const auto check = [&wrong](const std::optional<int>& wanted, const std::optional<int>& found, const QString& what) {
        if (wanted && found != wanted)
            wrong << QStringLiteral("%1 %2 (wanted %3)").arg(what, kelvinText(found), kelvinText(wanted));
    };
    check(colours.powerOn, back.powerOn, QStringLiteral("power on colour"));
    check(colours.systemFailure, back.systemFailure, QStringLiteral("system failure colour"));
    for (int n = 0; n < SceneCount; ++n)
        check(colours.scenes[static_cast<std::size_t>(n)], back.scenes[static_cast<std::size_t>(n)],
              QStringLiteral("scene %1 colour").arg(n));
    if (!wrong.isEmpty()) {
        io.err << "A" << address << " reads back: " << wrong.join(QStringLiteral(", ")) << '\n';
        return 1;
    }
    io.out << "A" << address << " colours stored\n";
    return 0;
}

// Nothing is written to the file unless every storable setting answered.
int runExport(const QStringList& p, int address, int type, Session& s, Output& io)
{
    if (p.size() != 2)
        throw UsageError("export needs ADDR and FILE.bls");
    const auto settings = s.readSettings(address, type, io);
    if (!settings)
        return 1;
    // The extension is added first, so both the saved file and the printed name carry it.
    const QString file = bls::withExtension(p[1]);
    const QString failure = bls::save(file, *settings);
    if (!failure.isEmpty()) {
        io.err << "cannot write " << file << ": " << failure << '\n';
        return 1;
    }
    io.out << file << '\n';
    return 0;
}

// set, import, factory: read everything, change a part, store all, read back.
int runRewrite(const QString& sub, const QStringList& p, int address, int type, const GearOptions& o, Session& s,
               Output& io)
{
    // Import takes ADDR and FILE; set and factory take ADDR only.
    if (p.size() != (sub == QLatin1String("import") ? 2 : 1))
        throw UsageError(sub == QLatin1String("import") ? "import needs ADDR and FILE.bls" : "one ADDR expected");
    std::optional<GearSettings> fromFile;
    // The file is loaded before the gear is read, so a bad file costs no bus traffic.
    if (sub == QLatin1String("import") && !(fromFile = loadFile(p[1], io)))
        return 1;
    GearReading reading;
    auto settings = s.readSettings(address, type, io, &reading);
    if (!settings)
        return 1;
    // A set with no colours falls through to the common store at the end.
    if (sub == QLatin1String("set")) {
        o.changes.applyTo(*settings);
        const TcTargets& colours = o.changes.colours;
        if (!colours.empty()) {
            // Changes are applied before this check, so "--scene 3=5 --scene-colour 3=4000" is
            // accepted even when scene 3 was MASK on the gear.
            for (int n = 0; n < SceneCount; ++n)
                if (colours.scenes[static_cast<std::size_t>(n)] && settings->scenes[static_cast<std::size_t>(n)] == Mask) {
                    io.err << "A" << address << ": scene " << n << " has no level (MASK); its colour is stored with a level\n";
                    return 1;
                }
            if (!requireColour(s, address, type, io))
                return 1;
            // Colours are written only when the levels read back correctly; otherwise the level
            // failure's exit code is returned.
            if (const int failed = storeAndVerify(s, address, type, *settings, io))
                return failed;
            return storeColours(s, address, *settings, colours, io);
        }
    } else if (sub == QLatin1String("import")) {
        // Only the chosen part comes from the file; the rest keeps the values just read from the
        // gear.
        copyPart(*fromFile, o.part, *settings);
    } else {
        // The physical minimum must have answered because the factory minimum is raised to it.
        if (!reading.physicalMinimum) {
            io.err << "A" << address << ": no answer for the physical minimum\n";
            return 1;
        }
        *settings = GearSettings::factory();
        // The factory minimum 0 is shown at the pane's lower bound, the physical minimum.
        settings->minLevel = std::max(settings->minLevel, *reading.physicalMinimum);
    }
    return storeAndVerify(s, address, type, *settings, io);
}

// apply-all is routed first because it has no ADDR. The address is parsed next, so an unknown
// subcommand without an address reports the missing ADDR.
int dispatch(const QString& sub, const QStringList& p, const GearOptions& o, Session& s, Output& io)
{
    if (sub == QLatin1String("apply-all")) {
        if (p.size() != 1)
            throw UsageError("apply-all needs FILE.bls");
        return applyAll(s, p[0], o.yes, io);
    }
    const int address = addressArgument(p, 0);
    // Frame commands are handled before the device-type query, so test and locate work even when
    // the type query would fail.
    if (const auto done = runFrameCommand(sub, p, address, s, io))
        return *done;
    const bool known = sub == QLatin1String("show") || sub == QLatin1String("curve") || sub == QLatin1String("range")
                       || sub == QLatin1String("export") || sub == QLatin1String("set")
                       || sub == QLatin1String("import") || sub == QLatin1String("factory")
                       || sub == QLatin1String("colour") || sub == QLatin1String("health");
    if (!known)
        throw UsageError(QStringLiteral("unknown gear command '%1'").arg(sub).toStdString());
    if ((sub == QLatin1String("show") || sub == QLatin1String("health")) && p.size() != 1)
        throw UsageError("show and health need ADDR");
    // A single type query serves every remaining command; when nothing answers, the reason is
    // already on stderr.
    const auto type = s.deviceType(address, io);
    if (!type)
        return 1;
    if (sub == QLatin1String("show"))
        return runShow(address, *type, o.json, s, io);
    if (sub == QLatin1String("health"))
        return runHealth(address, s, io);
    if (sub == QLatin1String("curve"))
        return runCurve(p, address, *type, s, io);
    if (sub == QLatin1String("range"))
        return runRange(p, address, *type, s, io);
    if (sub == QLatin1String("export"))
        return runExport(p, address, *type, s, io);
    if (sub == QLatin1String("colour"))
        return runColour(p, address, *type, s, io);
    // Only set, import and factory remain here, because the known-command check above ruled out
    // everything else.
    return runRewrite(sub, p, address, *type, o, s, io);
}

// bls::load yields either a Problem or the settings; a problem is printed with the file name.
std::optional<GearSettings> loadFile(const QString& file, Output& io)
{
    const auto loaded = bls::load(file);
    if (const auto* problem = std::get_if<bls::Problem>(&loaded)) {
        io.err << file << ": " << bls::describe(*problem) << '\n';
        return std::nullopt;
    }
    return std::get<GearSettings>(loaded);
}

// The file is checked before --yes, so a broken file is reported even when the confirmation is
// missing.
int applyAll(Session& s, const QString& file, bool yes, Output& io)
{
    const auto settings = loadFile(file, io);
    if (!settings)
        return 1;
    if (!yes) {
        io.err << texts::WriteAllQuestion << "\nadd --yes to write every luminaire\n";
        return 1;
    }
    // The network subsystem shares the session's channel, process record, clock and prompts, so
    // the search runs on the same bus link.
    network::NetworkSubsystem net({*s.link.access, s.channel, s.process, s.clock, s.prompts, s.status,
                                   [r = s.link.retries] { return r; }});
    if (!net.search.start())
        return 1;
    net.search.runToEnd();
    std::vector<int> addresses;
    // The addresses come from the luminaires the search put in the model; an empty search ends
    // with exit 1 before anything is written.
    for (const auto& entry : net.model.views().luminaires)
        addresses.push_back(entry.address);
    if (addresses.empty()) {
        io.err << "no luminaire found\n";
        return 1;
    }
    // All luminaires are written in one sequence, then each is verified with the device type the
    // search recorded.
    GearStoreAll all(s.channel, s.clock, addresses, *settings);
    all.steps().runToEnd();
    int failed = 0;
    for (const int address : addresses) {
        // The minimum is clamped by each gear to its physical minimum; the rest must read back.
        if (s.verify(address, net.model.device(address).type, *settings, io))
            io.out << "A" << address << " stored\n";
        else
            ++failed;
    }
    // Every address is verified even after a failure, so one run reports each luminaire.
    return failed == 0 ? 0 : 1;
}

} // namespace

// Each subcommand takes only its own flags, so for example --json is left alone for anything but
// show.
int runGearCommand(const QStringList& arguments, const NetworkLinkOpener& opener, Clock& clock, Output& io)
{
    if (arguments.isEmpty())
        throw UsageError("a gear command is missing");
    const QString sub = arguments.front();
    Args args(arguments.mid(1));
    GearOptions o;
    if (sub == QLatin1String("show"))
        o.json = args.flag(QStringLiteral("--json"));
    if (sub == QLatin1String("apply-all"))
        o.yes = args.flag(QStringLiteral("--yes"));
    if (sub == QLatin1String("import")) {
        const auto text = args.option(QStringLiteral("--part"));
        // Without --part the whole file is imported; an unrecognised part is a usage error.
        const auto part = text ? parseSettingsPart(*text) : SettingsPart::All;
        if (!part)
            throw UsageError("--part takes all, basic, groups or scenes");
        o.part = *part;
    }
    if (sub == QLatin1String("set")) {
        o.changes = takeChanges(args);
        if (o.changes.empty())
            throw UsageError("set needs at least one setting to change");
    }
    // When the opener returns no link, the command ends with exit 1.
    auto link = opener(args, io);
    if (!link)
        return 1;
    if (!gatewayMode(*link->access)) {
        io.err << "not connected to a gateway\n";
        return 1;
    }
    Session s(*link, clock, io);
    // The options taken above are gone from args, so only ADDR, files and test words reach
    // dispatch.
    return dispatch(sub, args.positionals(), o, s, io);
}

// Works offline on the logarithmic curve; exactly two arguments are expected.
int runLevelCommand(const QStringList& arguments, Output& io)
{
    if (arguments.size() != 2)
        throw UsageError("level needs percent L or from-percent P");
    if (arguments[0] == QLatin1String("percent")) {
        const int level = static_cast<int>(parseNumber(arguments[1], 0, 254, QStringLiteral("L")));
        io.out << LevelCurve::percent(level) << '\n';
        return 0;
    }
    if (arguments[0] == QLatin1String("from-percent")) {
        const int percent = static_cast<int>(parseNumber(arguments[1], 0, 100, QStringLiteral("P")));
        // Prints the level whose light is closest to the requested percentage.
        io.out << LevelCurve::levelForPercent(percent) << '\n';
        return 0;
    }
    throw UsageError("level needs percent L or from-percent P");
}

// A SystemClock is created per gear run inside the handler, so it lives exactly as long as that
// command.
void registerGearCommands(CommandTable& table)
{
    table.add({QStringLiteral("gear"), QStringLiteral("luminaire settings: show, set, files, test frames, locate"),
               usageText(GearUsage), [](const QStringList& args, Output& io) {
                   SystemClock clock;
                   return runGearCommand(args, openNetworkLink, clock, io);
               }});
    table.add({QStringLiteral("level"), QStringLiteral("DALI level and light percentage conversions"),
               QString::fromUtf8(LevelUsage), [](const QStringList& args, Output& io) { return runLevelCommand(args, io); }});
}

} // namespace brisa::cli
