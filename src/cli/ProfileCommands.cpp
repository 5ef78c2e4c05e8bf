/*
 * Runs the "profile" command. save stores the settings of the devices found on the DALI line into
 * a network profile file. show prints a file, load prints it and can write it back into devices,
 * and check compares the line with a file. save, load --write-devices and check open a session
 * through openSession with the opener and clock. Then they either run the device search to its end
 * or drive a step-wise task (ProfileSave, ProfileWriteBack or SettingsReadout) in a loop, drawing
 * a percentage only when interactive. show, and load without --write-devices, never open a
 * connection.
 */
#include "cli/ProfileCommands.h"

#include "cli/LineSession.h"

#include "cli/Args.h"
#include "cli/ConnectionOptions.h"
#include "core/dali/DaliChannel.h"
#include "core/link/RegisterAccess.h"
#include "core/network/DeviceKinds.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/profiles/NetworkProfile.h"
#include "core/profiles/OfflineDeviceStore.h"
#include "core/profiles/ProfileComparison.h"
#include "core/profiles/ProfileTasks.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <unistd.h>

namespace brisa::cli {

namespace {

using namespace brisa::profiles;

// Followed by ConnectionOptionsUsage in usageText, which describes the CONNECTION options.
const char* const Usage =
    "usage: brisa-cli profile save FILE [--yes] CONNECTION\n"
    "       brisa-cli profile load FILE [--write-devices [--yes] CONNECTION]\n"
    "       brisa-cli profile show FILE [--json]\n"
    "       brisa-cli profile check FILE CONNECTION\n"
    "  save   finds the devices on the line, reads their settings (25 queries each) and writes the\n"
    "         network profile (.dnp is appended unless FILE ends with it). When some settings\n"
    "         cannot be read nothing is written (exit 1) unless --yes saves them as \"-1\".\n"
    "  load   checks the file and prints what it holds; --write-devices writes the settings,\n"
    "         groups and scenes into the devices (a device that does not answer is skipped, or\n"
    "         written anyway with --yes).\n"
    "  show   prints the devices, settings, groups and group names of a profile (no connection).\n"
    "  check  compares the line with the profile: devices missing from the line, devices not in\n"
    "         the profile, other types, and settings that differ; exit 0 only when they agree.\n";

QString usageText() { return QString::fromUtf8(Usage) + QString::fromUtf8(ConnectionOptionsUsage); }

QString u(const char* text) { return QString::fromUtf8(text); }

// A negative value, such as a setting saved as -1 because it could not be read, prints as "-".
QString value(int v) { return v < 0 ? QStringLiteral("-") : QString::number(v); }
// 255 prints as "MASK"; any other level prints like a plain value.
QString level(int v) { return v == 255 ? QStringLiteral("MASK") : value(v); }

// Lists the set bits 0..15 as group numbers: the mask 0x0105 gives "0,2,8". A mask with no bits
// set gives "-".
QString groupList(int mask)
{
    QStringList groups;
    for (int g = 0; g < 16; ++g)
        if (mask & (1 << g))
            groups << QString::number(g);
    return groups.isEmpty() ? QStringLiteral("-") : groups.join(QLatin1Char(','));
}

// When both halves were read, the combined groups are listed. Otherwise each half is shown on its
// own, with a "?" marker for an unread half. The high half is shifted by 8 so its bits list as
// groups 8..15: groupsLow 3 with groupsHigh -1 gives "0,1 8-15:?".
QString groupsText(const ProfileRecord& r)
{
    if (r.groupsLow >= 0 && r.groupsHigh >= 0)
        return groupList(r.modelGroups());
    QStringList parts;
    parts << (r.groupsLow >= 0 ? groupList(r.groupsLow) : QStringLiteral("0-7:?"));
    parts << (r.groupsHigh >= 0 ? groupList(r.groupsHigh << 8) : QStringLiteral("8-15:?"));
    return parts.join(QLatin1Char(' '));
}

// One line per device. Levels use the MASK form, and scenes holding 255 are left out, so a device
// with only scene 3 at 200 ends with "scenes 3=200".
QString deviceLine(const ProfileRecord& r)
{
    QString line = QStringLiteral("A%1 type %2 %3 name \"%4\" fade %5/%6 min %7 max %8 failure %9")
                       .arg(r.address)
                       .arg(value(r.type), network::kindTagBare(r.type), r.name, value(r.fadeTime),
                            value(r.fadeRate), level(r.minLevel), level(r.maxLevel), level(r.systemFailureLevel));
    line += QStringLiteral(" power-on %1 phys-min %2 groups %3 scenes")
                .arg(level(r.powerOnLevel), value(r.physicalMinLevel), groupsText(r));
    QStringList scenes;
    for (int k = 0; k < SceneCount; ++k)
        if (r.scenes[static_cast<std::size_t>(k)] != 255)
            scenes << QStringLiteral("%1=%2").arg(k).arg(value(r.scenes[static_cast<std::size_t>(k)]));
    line += scenes.isEmpty() ? QStringLiteral(" -") : QLatin1Char(' ') + scenes.join(QLatin1Char(' '));
    return line;
}

// Wraps the two halves in a temporary record so that group differences are formatted the same way
// as device lines.
QString groupsText(int low, int high)
{
    ProfileRecord r;
    r.groupsLow = low;
    r.groupsHigh = high;
    return groupsText(r);
}

} // namespace

// The line `profile check` prints for a difference.
QString differenceText(const PlanDifference& d)
{
    // A type prints as its number followed by its bare kind tag.
    auto kind = [](int type) { return QStringLiteral("%1 %2").arg(type).arg(network::kindTagBare(type)); };
    // A negative value means the line did not answer. Settings flagged as levels use the MASK
    // form.
    const auto show = [&](int v) { return v < 0 ? QStringLiteral("no answer") : d.level ? level(v) : value(v); };
    switch (d.kind) {
    case PlanDifference::Kind::Missing:
        return QStringLiteral("A%1 missing from the line (profile: type %2 \"%3\")")
            .arg(d.address)
            .arg(kind(d.planned), d.plannedName);
    case PlanDifference::Kind::NotPlanned:
        return QStringLiteral("A%1 not in the profile (line: type %2)").arg(d.address).arg(kind(d.found));
    case PlanDifference::Kind::OtherType:
        return QStringLiteral("A%1 type: profile %2, line %3").arg(d.address).arg(kind(d.planned), kind(d.found));
    case PlanDifference::Kind::Groups:
        return QStringLiteral("A%1 groups: profile %2, line %3")
            .arg(d.address)
            .arg(groupsText(d.planned, d.plannedHigh), groupsText(d.found, d.foundHigh));
    // Setting differences leave the switch and use the general line after it.
    case PlanDifference::Kind::Setting:
        break;
    }
    return QStringLiteral("A%1 %2: profile %3, line %4").arg(d.address).arg(d.setting, show(d.planned), show(d.found));
}

namespace {

void printProfile(const NetworkProfile& p, bool json, Output& io)
{
    // A profile without group names is printed as if every name were empty.
    std::array<QString, ProfileGroupCount> names = p.groupNames.value_or(std::array<QString, ProfileGroupCount>{});
    if (json) {
        // Unread values (negative) become JSON null.
        auto orNull = [](int v) { return v < 0 ? QJsonValue() : QJsonValue(v); };
        QJsonArray devices;
        for (const ProfileRecord& r : p.records) {
            QJsonArray scenes;
            for (int s : r.scenes)
                scenes.append(orNull(s));
            QJsonArray groups;
            // The group list comes from modelGroups, while groupsLow and groupsHigh are also kept
            // raw, so JSON readers see both.
            for (int g = 0; g < 16; ++g)
                if (r.modelGroups() & (1 << g))
                    groups.append(g);
            devices.append(QJsonObject{{"address", r.address},
                                       {"type", orNull(r.type)},
                                       {"kind", network::kindTagBare(r.type)},
                                       {"name", r.name},
                                       {"fadeTime", orNull(r.fadeTime)},
                                       {"fadeRate", orNull(r.fadeRate)},
                                       {"min", orNull(r.minLevel)},
                                       {"max", orNull(r.maxLevel)},
                                       {"systemFailure", orNull(r.systemFailureLevel)},
                                       {"powerOn", orNull(r.powerOnLevel)},
                                       {"physicalMin", orNull(r.physicalMinLevel)},
                                       {"groupsLow", orNull(r.groupsLow)},
                                       {"groupsHigh", orNull(r.groupsHigh)},
                                       {"groups", groups},
                                       {"scenes", scenes}});
        }
        QJsonArray groupNames;
        for (const QString& n : names)
            groupNames.append(n);
        io.out << QJsonDocument(QJsonObject{{"groupNames", groupNames}, {"devices", devices}})
                      .toJson(QJsonDocument::Indented)
                      .toStdString();
        return;
    }
    // Only groups with a non-empty name are listed.
    QStringList named;
    for (int g = 0; g < ProfileGroupCount; ++g)
        if (!names[static_cast<std::size_t>(g)].isEmpty())
            named << QStringLiteral("G%1 \"%2\"").arg(g).arg(names[static_cast<std::size_t>(g)]);
    io.out << "devices " << p.records.size() << ", group names: "
           << (named.isEmpty() ? QStringLiteral("-") : named.join(QStringLiteral(", "))).toStdString() << '\n';
    for (const ProfileRecord& r : p.records)
        io.out << deviceLine(r).toStdString() << '\n';
}

// Reads FILE; on a problem prints the window's message and returns nullopt.
std::optional<NetworkProfile> readFile(const QString& file, Output& io)
{
    // On failure, the file name and the reading's problem text follow the LoadRefused text.
    const ProfileReading reading = readProfileFile(file);
    if (!reading) {
        io.err << (u(texts::LoadRefused) + QLatin1Char(' ') + file + QStringLiteral(": ") + reading.problem).toStdString()
               << '\n';
        return std::nullopt;
    }
    return *reading.profile;
}

void drawProgress(bool interactive, const char* what, int percent, Output& io)
{
    if (!interactive)
        return;
    // "\r" returns to the start of the line and ESC [K clears it, so each percentage overwrites
    // the previous one.
    io.out << "\r\x1b[K" << what << ": " << percent << " %";
    io.out.flush();
}

void endProgress(bool interactive, Output& io)
{
    if (interactive) {
        // Clears the progress line so the next output starts on a clean line.
        io.out << "\r\x1b[K";
        io.out.flush();
    }
}

// Needs exactly one positional word. It is called after openSession or finish, once the options
// are already out of args.
QString takeFile(const Args& args, const char* command)
{
    const QStringList p = args.positionals();
    if (p.size() != 1)
        throw UsageError(std::string("profile ") + command + " needs one FILE");
    return p.front();
}

int save(Args& args, const NetworkLinkOpener& opener, Clock& clock, bool interactive, Output& io)
{
    // --yes is taken before openSession, which receives it.
    const bool yes = args.flag(QStringLiteral("--yes"));
    auto session = openSession(args, opener, clock, io, yes);
    if (!session)
        return 1;
    Session& s = *session;
    // takeFile runs after openSession, so the connection options are no longer among the
    // positionals.
    s.prompts.setFile(takeFile(args, "save"));
    // A search that does not start ends save with 1.
    if (!s.net.search.start())
        return 1;
    s.net.search.runToEnd();
    ProfileSave save(s.services);
    // Progress is drawn only when the save starts; step is repeated until it returns false.
    if (save.start()) {
        drawProgress(interactive, "saving", 0, io);
        while (save.step())
            drawProgress(interactive, "saving", s.process.progress(), io);
        endProgress(interactive, io);
    }
    // Read before the outcome is checked, so the same count serves both the refusal and the
    // warning.
    const auto failures = save.readout().failures();
    // Any outcome other than Written exits 1; only Declined is explained here.
    if (save.outcome() != ProfileSave::Outcome::Written) {
        if (save.outcome() == ProfileSave::Outcome::Declined)
            io.err << failures << " settings could not be read: no file written (--yes writes them as -1)\n";
        return 1;
    }
    io.out << "saved " << save.readout().records().size() << " devices to " << save.writtenPath().toStdString()
           << '\n';
    // A file written with unread settings still exits 0; the warning goes to stderr.
    if (failures > 0)
        io.err << failures << " settings could not be read and are saved as -1\n";
    return 0;
}

int load(Args& args, const NetworkLinkOpener& opener, Clock& clock, bool interactive, Output& io)
{
    const bool write = args.flag(QStringLiteral("--write-devices"));
    const bool yes = args.flag(QStringLiteral("--yes"));
    // Without --write-devices, no connection is opened and --yes is refused.
    if (!write) {
        if (yes)
            throw UsageError("--yes belongs to --write-devices");
        args.finish(); // a connection is only used with --write-devices
        const auto profile = readFile(takeFile(args, "load"), io);
        if (!profile)
            return 1;
        printProfile(*profile, false, io);
        return 0;
    }
    // The session is opened before the file is read, so the connection options are out of args
    // when takeFile runs.
    auto session = openSession(args, opener, clock, io, yes);
    if (!session)
        return 1;
    Session& s = *session;
    const auto profile = readFile(takeFile(args, "load"), io);
    if (!profile)
        return 1;
    printProfile(*profile, false, io);
    ProfileWriteBack writeBack(s.channel, s.prompts);
    writeBack.begin(profile->records);
    std::size_t finished = 0;
    // The percentage counts finished devices out of the profile's records: 3 of 4 gives 75.
    while (!writeBack.done()) {
        writeBack.step();
        if (writeBack.takeFinishedDevice()) {
            ++finished;
            drawProgress(interactive, "writing", static_cast<int>(finished * 100 / profile->records.size()), io);
        }
    }
    endProgress(interactive, io);
    int status = 0;
    // Every skipped and every incomplete device is reported before the status is returned.
    for (int a : writeBack.skipped()) {
        io.err << "A" << a << " did not answer: not written\n";
        status = 1;
    }
    for (int a : writeBack.incomplete()) {
        io.err << "A" << a << ": not every setting went out: it may hold only part of the profile\n";
        status = 1;
    }
    // A bus fault seen by either the write-back or the channel takes precedence. Gateway access
    // failures are reported only when there was no bus fault.
    if (writeBack.busFaultSeen() || s.channel.busFault()) {
        io.err << (writeBack.anySent() ? "шина DALI неисправна во время отправки" : "the DALI bus is faulty: nothing was sent")
               << "\n";
        status = 1;
    } else if (s.access.failures > 0) {
        io.err << s.access.failures << " gateway accesses failed: the devices may not hold the profile\n";
        status = 1;
    }
    // The count is printed whatever the status.
    io.out << "written " << writeBack.written() << " of " << profile->records.size() << " devices\n";
    return status;
}

int show(Args& args, Output& io)
{
    const bool json = args.flag(QStringLiteral("--json"));
    // show never connects, so finish runs straight away.
    args.finish();
    const auto profile = readFile(takeFile(args, "show"), io);
    if (!profile)
        return 1;
    printProfile(*profile, json, io);
    return 0;
}

int check(Args& args, const NetworkLinkOpener& opener, Clock& clock, bool interactive, Output& io)
{
    // check never passes --yes to openSession.
    auto session = openSession(args, opener, clock, io, false);
    if (!session)
        return 1;
    Session& s = *session;
    const auto profile = readFile(takeFile(args, "check"), io);
    if (!profile)
        return 1;
    if (!s.net.search.start())
        return 1;
    s.net.search.runToEnd();

    // Collects each present device of the searched model, across all ProfileAddressCount
    // addresses, with its type.
    std::vector<FoundDevice> found;
    for (int a = 0; a < ProfileAddressCount; ++a)
        if (s.net.model.device(a).present)
            found.push_back({a, s.net.model.device(a).type});
    // Device-level differences come first; setting differences are appended after them.
    std::vector<PlanDifference> all = compareDevices(*profile, found);
    std::vector<ProfileRecord> toRead;
    for (const FoundDevice& f : found) {
        // Only devices for which settingsCompared accepts the pair are read; each target carries
        // just the address and type.
        if (!settingsCompared(profile->recordAt(f.address), f))
            continue;
        ProfileRecord target;
        target.address = f.address;
        target.type = f.type;
        toRead.push_back(target);
    }
    SettingsReadout readout(s.channel);
    readout.begin(toRead);
    // max(total, 1) keeps the percentage from dividing by zero when nothing is read.
    const std::size_t total = toRead.size() * SettingsReadout::QueriesPerDevice;
    std::size_t sent = 0;
    while (readout.step())
        drawProgress(interactive, "reading", static_cast<int>(++sent * 100 / std::max<std::size_t>(total, 1)), io);
    endProgress(interactive, io);

    for (const ProfileRecord& line : readout.records()) {
        // Each device's setting differences are appended in the order the readout returns its
        // records.
        const auto settings = compareSettings(*profile->recordAt(line.address), line);
        all.insert(all.end(), settings.begin(), settings.end());
    }
    QStringList differences;
    for (const PlanDifference& d : all)
        differences << differenceText(d);
    for (const QString& d : differences)
        io.out << d.toStdString() << '\n';
    // Exit 0 only when neither device nor setting differences were found.
    if (differences.isEmpty()) {
        io.out << "the line agrees with the profile: " << profile->records.size() << " devices\n";
        return 0;
    }
    io.out << differences.size() << " differences\n";
    return 1;
}

} // namespace

int runProfileCommand(const QStringList& arguments, const NetworkLinkOpener& opener, Clock& clock, bool interactive,
                      Output& io)
{
    if (arguments.isEmpty())
        throw UsageError("profile needs save, load, show or check");
    const QString sub = arguments.front();
    // The subcommand word is removed; the rest of the words go to the subcommand.
    Args args(arguments.mid(1));
    if (sub == QLatin1String("save"))
        return save(args, opener, clock, interactive, io);
    if (sub == QLatin1String("load"))
        return load(args, opener, clock, interactive, io);
    if (sub == QLatin1String("show"))
        return show(args, io);
    if (sub == QLatin1String("check"))
        return check(args, opener, clock, interactive, io);
    throw UsageError("unknown profile command '" + sub.toStdString() + "'");
}

void registerProfileCommands(CommandTable& table)
{
    table.add({QStringLiteral("profile"), QStringLiteral("save, load, show or check a network profile (.dnp)"),
               usageText(), [](const QStringList& args, Output& io) {
                   SystemClock clock;
                   // Each run gets its own SystemClock. The progress line is drawn only when
                   // stdout is a terminal.
                   return runProfileCommand(args, openNetworkLink, clock, isatty(fileno(stdout)) != 0, io);
               }});
}

} // namespace brisa::cli
