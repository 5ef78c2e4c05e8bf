#include "cli/ProfileCommands.h"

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
#include "core/profiles/ProfileTasks.h"
#include "core/shell/OperationLock.h"
#include "core/shell/StatusLine.h"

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

// Messages and questions of the profile tasks on the command line: messages go to stderr,
// questions are answered as the options say, the file dialogs give FILE.
class CliPrompts final : public Prompts {
public:
    CliPrompts(std::ostream& err, QString file, bool yes) : err_(err), file_(std::move(file)), yes_(yes) {}
    using Prompts::message;
    void message(const PromptMessage& m) override
    {
        QString text = m.text;
        text.replace(QLatin1String("\n\r"), QLatin1String(" ")).replace(QLatin1String("\r\n"), QLatin1String(" "));
        err_ << text.trimmed().toStdString() << '\n';
    }
    bool askYesNo(const PromptMessage& question) override
    {
        message(question);
        err_ << (yes_ ? "  -> yes (--yes)\n" : "  -> no (--yes answers yes)\n");
        return yes_;
    }
    std::optional<QString> openFileName(const QString&, const QString&) override { return file_; }
    std::optional<QString> saveFileName(const QString&, const QString&) override { return file_; }
    void setFile(const QString& file) { file_ = file; }

private:
    std::ostream& err_;
    QString file_;
    bool yes_;
};

// The status line: errors go to stderr.
class ErrorLines final : public StatusLine {
public:
    explicit ErrorLines(std::ostream& err) : err_(err) {}
    void showStatus(const QString& text, WinColour colour, bool) override
    {
        if (colour == colours::Error && !text.isEmpty())
            err_ << text.toStdString() << '\n';
    }

private:
    std::ostream& err_;
};

// Passes every register access through and counts those that failed, so that a write-back with
// lost frames is not reported as done.
class CountingAccess final : public RegisterAccess {
public:
    explicit CountingAccess(RegisterAccess& inner) : inner_(inner) {}
    ConnectionMode mode() const override { return inner_.mode(); }
    int writeRegister(std::uint8_t reg, std::uint16_t value, bool verify) override
    {
        const int result = inner_.writeRegister(reg, value, verify);
        failures += result == 1 ? 0 : 1;
        return result;
    }
    std::optional<std::uint16_t> tryReadRegister(std::uint8_t reg) override
    {
        auto value = inner_.tryReadRegister(reg);
        failures += value ? 0 : 1;
        return value;
    }
    bool readRegisterImage() override { return inner_.readRegisterImage(); }
    const RegisterImage& image() const override { return inner_.image(); }
    RegisterImage& image() override { return inner_.image(); }
    int deviceType() const override { return inner_.deviceType(); }

    int failures = 0;

private:
    RegisterAccess& inner_;
};

// The profile services over one opened link.
struct Session {
    Session(const NetworkLink& link, Clock& clock, Output& io, bool yes)
        : link(link)
        , access(*link.access)
        , prompts(io.err, QString(), yes)
        , status(io.err)
        , store(nullptr, {QString(), QString()})
        , channel(access, prompts, store, [r = link.retries] { return r; })
        , process(channel.flags())
        , net({access, channel, process, clock, prompts, status, [r = link.retries] { return r; }})
        , services{net.model, channel, process, prompts, status, store, changes}
    {
    }
    NetworkLink link;
    CountingAccess access;
    CliPrompts prompts;
    ErrorLines status;
    OfflineDeviceStore store;
    DaliChannel channel;
    ProcessRecord process;
    network::NetworkSubsystem net;
    ProfileChanges changes;
    ProfileServices services;
};

// Opens the link (taking the connection options out of args) and the services over it; then
// FILE is the one positional argument left.
std::unique_ptr<Session> openSession(Args& args, const NetworkLinkOpener& opener, Clock& clock, Output& io, bool yes)
{
    auto link = opener(args, io);
    if (!link)
        return nullptr;
    const ConnectionMode m = link->access->mode();
    if (m != ConnectionMode::Tcp && m != ConnectionMode::Rtu && m != ConnectionMode::Usb) {
        io.err << "not connected to a gateway\n";
        return nullptr;
    }
    return std::make_unique<Session>(*link, clock, io, yes);
}

QString value(int v) { return v < 0 ? QStringLiteral("-") : QString::number(v); }
QString level(int v) { return v == 255 ? QStringLiteral("MASK") : value(v); }

QString groupList(int mask)
{
    QStringList groups;
    for (int g = 0; g < 16; ++g)
        if (mask & (1 << g))
            groups << QString::number(g);
    return groups.isEmpty() ? QStringLiteral("-") : groups.join(QLatin1Char(','));
}

QString groupsText(const ProfileRecord& r)
{
    if (r.groupsLow >= 0 && r.groupsHigh >= 0)
        return groupList(r.modelGroups());
    QStringList parts;
    parts << (r.groupsLow >= 0 ? groupList(r.groupsLow) : QStringLiteral("0-7:?"));
    parts << (r.groupsHigh >= 0 ? groupList(r.groupsHigh << 8) : QStringLiteral("8-15:?"));
    return parts.join(QLatin1Char(' '));
}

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

void printProfile(const NetworkProfile& p, bool json, Output& io)
{
    std::array<QString, ProfileGroupCount> names = p.groupNames.value_or(std::array<QString, ProfileGroupCount>{});
    if (json) {
        auto orNull = [](int v) { return v < 0 ? QJsonValue() : QJsonValue(v); };
        QJsonArray devices;
        for (const ProfileRecord& r : p.records) {
            QJsonArray scenes;
            for (int s : r.scenes)
                scenes.append(orNull(s));
            QJsonArray groups;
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
    io.out << "\r\x1b[K" << what << ": " << percent << " %";
    io.out.flush();
}

void endProgress(bool interactive, Output& io)
{
    if (interactive) {
        io.out << "\r\x1b[K";
        io.out.flush();
    }
}

QString takeFile(const Args& args, const char* command)
{
    const QStringList p = args.positionals();
    if (p.size() != 1)
        throw UsageError(std::string("profile ") + command + " needs one FILE");
    return p.front();
}

int save(Args& args, const NetworkLinkOpener& opener, Clock& clock, bool interactive, Output& io)
{
    const bool yes = args.flag(QStringLiteral("--yes"));
    auto session = openSession(args, opener, clock, io, yes);
    if (!session)
        return 1;
    Session& s = *session;
    s.prompts.setFile(takeFile(args, "save"));
    if (!s.net.search.start())
        return 1;
    s.net.search.runToEnd();
    ProfileSave save(s.services);
    if (save.start()) {
        drawProgress(interactive, "saving", 0, io);
        while (save.step())
            drawProgress(interactive, "saving", s.process.progress(), io);
        endProgress(interactive, io);
    }
    const auto failures = save.readout().failures();
    if (save.outcome() != ProfileSave::Outcome::Written) {
        if (save.outcome() == ProfileSave::Outcome::Declined)
            io.err << failures << " settings could not be read: no file written (--yes writes them as -1)\n";
        return 1;
    }
    io.out << "saved " << save.readout().records().size() << " devices to " << save.writtenPath().toStdString()
           << '\n';
    if (failures > 0)
        io.err << failures << " settings could not be read and are saved as -1\n";
    return 0;
}

int load(Args& args, const NetworkLinkOpener& opener, Clock& clock, bool interactive, Output& io)
{
    const bool write = args.flag(QStringLiteral("--write-devices"));
    const bool yes = args.flag(QStringLiteral("--yes"));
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
    while (!writeBack.done()) {
        writeBack.step();
        if (writeBack.takeFinishedDevice()) {
            ++finished;
            drawProgress(interactive, "writing", static_cast<int>(finished * 100 / profile->records.size()), io);
        }
    }
    endProgress(interactive, io);
    int status = 0;
    for (int a : writeBack.skipped()) {
        io.err << "A" << a << " did not answer: not written\n";
        status = 1;
    }
    if (s.channel.busFault()) {
        io.err << "the DALI bus is faulty: nothing was sent\n";
        status = 1;
    } else if (s.access.failures > 0) {
        io.err << s.access.failures << " gateway accesses failed: the devices may not hold the profile\n";
        status = 1;
    }
    io.out << "written " << writeBack.written() << " of " << profile->records.size() << " devices\n";
    return status;
}

int show(Args& args, Output& io)
{
    const bool json = args.flag(QStringLiteral("--json"));
    args.finish();
    const auto profile = readFile(takeFile(args, "show"), io);
    if (!profile)
        return 1;
    printProfile(*profile, json, io);
    return 0;
}

int check(Args& args, const NetworkLinkOpener& opener, Clock& clock, bool interactive, Output& io)
{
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

    QStringList differences;
    auto kind = [](int type) { return QStringLiteral("%1 %2").arg(type).arg(network::kindTagBare(type)); };
    std::vector<ProfileRecord> toRead;
    for (int a = 0; a < ProfileAddressCount; ++a) {
        const ProfileRecord* planned = profile->recordAt(a);
        const network::DeviceEntry& found = s.net.model.device(a);
        if (planned && !found.present) {
            differences << QStringLiteral("A%1 missing from the line (profile: type %2 \"%3\")")
                               .arg(a)
                               .arg(kind(planned->type), planned->name);
        } else if (!planned && found.present) {
            differences << QStringLiteral("A%1 not in the profile (line: type %2)").arg(a).arg(kind(found.type));
        } else if (planned && found.present) {
            if (planned->type >= 0 && planned->type != found.type) {
                differences << QStringLiteral("A%1 type: profile %2, line %3").arg(a).arg(kind(planned->type), kind(found.type));
                continue;
            }
            ProfileRecord target;
            target.address = a;
            target.type = found.type;
            toRead.push_back(target);
        }
    }
    SettingsReadout readout(s.channel);
    readout.begin(toRead);
    const std::size_t total = toRead.size() * SettingsReadout::QueriesPerDevice;
    std::size_t sent = 0;
    while (readout.step())
        drawProgress(interactive, "reading", static_cast<int>(++sent * 100 / std::max<std::size_t>(total, 1)), io);
    endProgress(interactive, io);

    for (const ProfileRecord& line : readout.records()) {
        const ProfileRecord& planned = *profile->recordAt(line.address);
        auto compare = [&](const char* what, int plannedValue, int lineValue, bool isLevel) {
            if (plannedValue < 0 || plannedValue == lineValue)
                return;
            const auto show = [&](int v) { return v < 0 ? QStringLiteral("no answer") : isLevel ? level(v) : value(v); };
            differences << QStringLiteral("A%1 %2: profile %3, line %4")
                               .arg(line.address)
                               .arg(QString::fromLatin1(what), show(plannedValue), show(lineValue));
        };
        compare("Fade_time", planned.fadeTime, line.fadeTime, false);
        compare("Fade_rate", planned.fadeRate, line.fadeRate, false);
        compare("Min", planned.minLevel, line.minLevel, true);
        compare("Max", planned.maxLevel, line.maxLevel, true);
        compare("Sys_failure", planned.systemFailureLevel, line.systemFailureLevel, true);
        compare("Power_on", planned.powerOnLevel, line.powerOnLevel, true);
        const bool lowDiffers = planned.groupsLow >= 0 && planned.groupsLow != line.groupsLow;
        const bool highDiffers = planned.groupsHigh >= 0 && planned.groupsHigh != line.groupsHigh;
        if (lowDiffers || highDiffers)
            differences << QStringLiteral("A%1 groups: profile %2, line %3")
                               .arg(line.address)
                               .arg(groupsText(planned), groupsText(line));
        for (int k = 0; k < SceneCount; ++k)
            compare(sceneKey(k).toLatin1().constData(), planned.scenes[static_cast<std::size_t>(k)],
                    line.scenes[static_cast<std::size_t>(k)], true);
    }
    for (const QString& d : differences)
        io.out << d.toStdString() << '\n';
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
                   return runProfileCommand(args, openNetworkLink, clock, isatty(fileno(stdout)) != 0, io);
               }});
}

} // namespace brisa::cli
