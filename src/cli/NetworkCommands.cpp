/*
 * Implements the scan, commission, readdress, delete, group and locate commands, which work on a
 * DALI line through a gateway. runNetworkCommand sends each command to its function. That function
 * reads its own flags and then opens a Session through the given opener; the Session holds the
 * DALI channel and the network subsystem for as long as the command runs. Commands that name an
 * address first probe it, which loads its type and groups into the shared model. They then call
 * the subsystem's search, compilation or constructor services, print results to io.out and reasons
 * to io.err, and return 0 or 1. registerNetworkCommands adds each command to the command table
 * with a handler that opens the link through openNetworkLink.
 */
#include "cli/NetworkCommands.h"

#include "cli/ConnectionOptions.h"
#include "cli/ErrorStatus.h"
#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/network/NetworkSubsystem.h"
#include "core/network/NetworkTexts.h"
#include "core/platform/Clock.h"
#include "core/shell/OperationLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>
#include <set>
#include <ostream>
#include <unistd.h>

namespace brisa::cli {

namespace {

using network::NetworkCompilation;

// Each usage text gets the connection options usage appended by usageOf when it is registered.
const char* const ScanUsage = "usage: brisa-cli scan [--json] CONNECTION\n"
                              "  Reads every short address 0..63: one line per device\n"
                              "  (A5 type 6 LED groups 0,3 name \"LED-светильник\"), or a JSON array.";
const char* const CommissionUsage =
    "usage: brisa-cli commission [--extend] --yes CONNECTION\n"
    "       brisa-cli commission --cancel CONNECTION\n"
    "  Compilation gives every device on the line a new short address (the existing addressing is\n"
    "  destroyed); --extend only adds devices without an address. --yes confirms the start.\n"
    "  Prints the devices found as they come, the end state (finished, stopped, extension failed,\n"
    "  connection closed) and then the devices found by the search that follows.\n"
    "  --cancel asks a running compilation or extension to stop.";
const char* const ReaddressUsage = "usage: brisa-cli readdress OLD NEW CONNECTION\n"
                                   "  Moves the device at short address OLD to the free address NEW (0..63).";
const char* const DeleteUsage = "usage: brisa-cli delete ADDR CONNECTION\n"
                                "  Takes the short address away from the device at ADDR.";
const char* const GroupUsage = "usage: brisa-cli group add|remove ADDR G CONNECTION\n"
                               "  Adds the device at ADDR to group G (0..15) or removes it; prints its groups.";
const char* const LocateUsage = "usage: brisa-cli locate ADDR CONNECTION\n"
                                "  A luminaire goes to its maximum level while all others go to their minimum;\n"
                                "  a Quadris channel gets its locate command.";

// A newline separates the command's own usage from the shared connection options text.
QString usageOf(const char* text) { return QString::fromUtf8(text) + QLatin1Char('\n') + QString::fromUtf8(ConnectionOptionsUsage); }

// The network services over one opened link.
struct Session {
    // Both retry lambdas capture a copy of link.retries, so later changes to the link do not
    // change the retry count the channel and subsystem see.
    Session(const NetworkLink& link, Clock& clock, Output& io)
        : link(link)
        , prompts(io.err)
        , status(io.err)
        , channel(*link.access, prompts, store, [r = link.retries] { return r; })
        , process(channel.flags())
        , net({*link.access, channel, process, clock, prompts, status, [r = link.retries] { return r; }})
    {
        // The pacing hook runs only after the channel exists; openNetworkLink points it at the
        // connection's own paceChannel.
        if (link.paceChannel)
            link.paceChannel(channel);
    }
    // The members are initialised in this order: channel needs store, process needs channel, and
    // net needs all of them. Reordering these fields would hand unconstructed objects to their
    // users.
    NetworkLink link;
    StreamPrompts prompts;
    ErrorStatus status;
    EmptyOfflineStore store;
    DaliChannel channel;
    ProcessRecord process;
    network::NetworkSubsystem net;

    // Unknown means the gateway could not be asked, which is different from Absent, where no
    // device answered.
    enum class Probe { Present, Absent, Unknown };
    // The reply to the last probe's type query.
    DaliReply lastProbe;
    // Reads one address into the model (type and groups), as a search would. Unknown when the
    // gateway could not be asked (a link failure is not an absent device).
    Probe probe(int address)
    {
        // The type query is repeated, up to LinkAttempts times, only on a link failure or a busy
        // gateway. An answer or a NoAnswer ends the loop at once.
        DaliReply reply;
        for (int attempt = 0; attempt < network::DeviceSearch::LinkAttempts; ++attempt) {
            reply = channel.QueryOnce(address, dali::cmd::QueryDeviceType);
            if (reply.kind() != DaliReply::Kind::LinkFailure && reply.kind() != DaliReply::Kind::GatewayBusy)
                break;
        }
        // Kept so that deviceAnswers can describe why an Unknown probe failed.
        lastProbe = reply;
        if (!reply.answered()) {
            // Any failure other than NoAnswer leaves the model untouched for this address.
            if (reply.kind() != DaliReply::Kind::NoAnswer)
                return Probe::Unknown;
            net.model.setAbsent(address);
            return Probe::Absent;
        }
        // The device is recorded with the default name for its type, so any name held earlier for
        // this address is replaced.
        const int type = *reply.value();
        net.model.setPresent(address, type, network::defaultDeviceName(type));
        const auto low = queryGroups(address, dali::cmd::QueryGroups0To7);
        const auto high = queryGroups(address, dali::cmd::QueryGroups8To15);
        // Both group queries must answer. For example, low 0x05 and high 0x01 give the mask 0x105,
        // which is groups 0, 2 and 8.
        if (low && high) {
            net.model.device(address).groups = static_cast<std::uint32_t>(*low | (*high << 8));
            unknownGroups.erase(address);
        } else {
            // When either half is missing, the model's groups stay as they were and the address is
            // marked so that printers show "?".
            unknownGroups.insert(address);
        }
        // Run after each model change, so that views built from the model match the new entry.
        net.model.rebuildNetworkViews();
        return Probe::Present;
    }
    // The addresses whose groups did not answer at their probe (shown as "?", never as none).
    std::set<int> unknownGroups;

private:
    // Repeated while the reply counts as failed, up to LinkAttempts times. The result is empty
    // when the last reply carries no value.
    std::optional<int> queryGroups(int address, int command)
    {
        DaliReply reply;
        for (int attempt = 0; attempt < network::DeviceSearch::LinkAttempts; ++attempt) {
            reply = channel.QueryOnce(address, command);
            if (!reply.failed())
                break;
        }
        return reply.value();
    }
};

// Lists the set bits of the mask in ascending order: mask 0b1001 gives "0,3", and an empty mask
// gives "-".
QString groupsText(std::uint32_t mask)
{
    QStringList groups;
    for (int g = 0; g < network::GroupCount; ++g)
        if (mask & (1u << g))
            groups << QString::number(g);
    return groups.isEmpty() ? QStringLiteral("-") : groups.join(QLatin1Char(','));
}

// "groups ?" when the groups could not be read.
QString deviceLine(const network::DeviceEntry& d, bool groupsKnown = true)
{
    // For example: A5 type 6 LED groups 0,3 name "…".
    return QStringLiteral("A%1 type %2 %3 groups %4 name \"%5\"")
        .arg(d.address)
        .arg(d.type)
        .arg(network::kindTagBare(d.type), groupsKnown ? groupsText(d.groups) : QStringLiteral("?"), d.name);
}

// The devices of the model; those in `unknownGroups` show their groups as unknown ("?", JSON null).
void printDevices(const network::NetworkModel& model, bool json, Output& io, const std::set<int>& unknownGroups = {})
{
    // In JSON, each present device becomes an object whose groups are an array of group numbers,
    // or null when they are unknown. The whole array is written as one indented document.
    if (json) {
        QJsonArray array;
        for (int a : model.presentAddresses()) {
            const auto& d = model.device(a);
            QJsonArray groups;
            for (int g = 0; g < network::GroupCount; ++g)
                if (d.groups & (1u << g))
                    groups.append(g);
            array.append(QJsonObject{{"address", a},
                                     {"type", d.type},
                                     {"kind", network::kindTagBare(d.type)},
                                     {"name", d.name},
                                     {"groups", unknownGroups.contains(a) ? QJsonValue() : QJsonValue(groups)}});
        }
        io.out << QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
        return;
    }
    // Text output gives one deviceLine per present address, in the order presentAddresses returns
    // them.
    for (int a : model.presentAddresses())
        io.out << deviceLine(model.device(a), !unknownGroups.contains(a)).toStdString() << '\n';
}

// After a search: 0 when it read every address, else 1 with what is unknown on stderr (the bus
// fault and the unknown addresses are on the status line already).
int searchResult(const network::DeviceSearch& search, Output& io)
{
    if (search.complete())
        return 0;
    // The count of unread addresses is printed only when the search did not end by a bus fault.
    if (!search.unknownAddresses().empty() && !search.endedByBusFault())
        io.err << "search incomplete: " << search.unknownAddresses().size() << " address(es) could not be read\n";
    // Addresses with unread groups are listed even when every address was read, and they still
    // make the result 1.
    if (!search.unknownGroups().empty()) {
        io.err << "groups not read for";
        for (int a : search.unknownGroups())
            io.err << " A" << a;
        io.err << '\n';
    }
    return 1;
}

// Only TCP, RTU and USB connections count as a gateway; any other mode makes openSession refuse.
bool gatewayMode(const RegisterAccess& access)
{
    const ConnectionMode m = access.mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

// Opens the link and the network services over it (the connection options are taken from `args`
// first); null, with the reason on stderr, when there is no gateway to work with.
std::unique_ptr<Session> openSession(Args& args, const NetworkLinkOpener& opener, Clock& clock, Output& io)
{
    // An empty link means the opener has already reported the reason.
    auto link = opener(args, io);
    if (!link)
        return nullptr;
    // The session is built before the mode check, so the pacing hook has already run even when the
    // mode is then refused.
    auto session = std::make_unique<Session>(*link, clock, io);
    if (!gatewayMode(*link->access)) {
        io.err << "not connected to a gateway\n";
        return nullptr;
    }
    return session;
}

// Runs a command on an opened session with the positional arguments left; 1 when it cannot open.
template <class Run>
int withSession(Args& args, const NetworkLinkOpener& opener, Clock& clock, Output& io, Run run)
{
    // The session, and with it the link, lives only until run returns.
    const std::unique_ptr<Session> session = openSession(args, opener, clock, io);
    if (!session)
        return 1;
    return run(*session, args.positionals());
}

// Reads the device at `address`; says so on stderr when none answers there or it cannot be read.
bool deviceAnswers(Session& s, int address, Output& io)
{
    // Absent and Unknown both return false, each with its own message on stderr.
    switch (s.probe(address)) {
    case Session::Probe::Present: return true;
    case Session::Probe::Absent: io.err << "no device answers at A" << address << '\n'; break;
    case Session::Probe::Unknown:
        io.err << "A" << address << " could not be read: " << describeReply(s.lastProbe).toStdString() << '\n';
        break;
    }
    return false;
}

int scan(Args& args, const NetworkLinkOpener& opener, Clock& clock, Output& io)
{
    // The flag is read before the session opens, because the opener takes the connection options
    // from args.
    const bool json = args.flag(QStringLiteral("--json"));
    return withSession(args, opener, clock, io, [&](Session& s, const QStringList& p) {
        if (!p.isEmpty())
            throw UsageError("scan takes no arguments");
        // A search that does not start gives 1 without a device list.
        if (!s.net.search.start())
            return 1;
        s.net.search.runToEnd();
        // The devices are printed even when the search is incomplete; unread groups show as "?" or
        // null.
        printDevices(s.net.model, json, io, s.net.search.unknownGroups());
        return searchResult(s.net.search, io);
    });
}

int commission(Args& args, const NetworkLinkOpener& opener, Clock& clock, bool interactive, Output& io)
{
    const bool extend = args.flag(QStringLiteral("--extend"));
    const bool yes = args.flag(QStringLiteral("--yes"));
    const bool cancel = args.flag(QStringLiteral("--cancel"));
    // --cancel only asks a running job to stop, so the start options cannot go with it.
    if (cancel && (extend || yes))
        throw UsageError("--cancel takes neither --extend nor --yes");
    return withSession(args, opener, clock, io, [&](Session& s, const QStringList& p) {
        if (!p.isEmpty())
            throw UsageError("commission takes no arguments");
        auto& compilation = s.net.compilation;
        if (cancel) {
            if (!compilation.requestCancel(false)) {
                io.err << "the stop command was not confirmed by the gateway\n";
                return 1;
            }
            io.out << "stop command sent\n";
            return 0;
        }
        // Without --yes, the command prints the warning for the chosen mode and exits with 1
        // before anything is sent.
        if (!yes) {
            io.err << (extend ? network::texts::ConfirmExtension : network::texts::ConfirmCompilation)
                   << "\nadd --yes to start\n";
            return 1;
        }
        // Set only by the ended signal; it stays empty if the compilation never reports an end.
        std::optional<NetworkCompilation::End> end;
        // These handlers capture locals by reference. The disconnect below removes them before the
        // locals leave scope.
        QObject::connect(&compilation, &NetworkCompilation::ended, [&](NetworkCompilation::End how) { end = how; });
        // On a terminal, "\r\x1b[K" clears the progress line, so the count appears on a line of
        // its own.
        QObject::connect(&compilation, &NetworkCompilation::deviceCountRaised, [&](int count) {
            if (interactive)
                io.out << "\r\x1b[K";
            io.out << "found " << count << '\n';
            io.out.flush();
        });
        // Counts polls, so that seconds of elapsed time can be derived from them.
        int polls = 0;
        QObject::connect(&compilation, &NetworkCompilation::polled, [&] {
            // A poll every 500 ms: every second one is a second of elapsed time.
            if (++polls % 2 == 0)
                compilation.tickSecond();
            // The progress line is redrawn in place on each poll, and only while output goes to a
            // terminal.
            if (interactive && compilation.running()) {
                io.out << "\r\x1b[K" << (extend ? "extending" : "compiling") << ": "
                       << compilation.counterText().toStdString() << " found";
                if (!extend)
                    io.out << ", " << compilation.elapsedText().toStdString();
                io.out.flush();
            }
        });
        // runToEnd is entered only when the start succeeded.
        const bool started = extend ? compilation.startExtension(false) : compilation.startCompilation(false);
        if (started)
            compilation.runToEnd();
        // Removes every connection to the compilation's signals, including those made above.
        QObject::disconnect(&compilation, nullptr, nullptr, nullptr);
        // A start that failed, or an end reported as NotStarted, gives 1 with nothing on stdout.
        if (!started || end == NetworkCompilation::End::NotStarted)
            return 1;
        if (interactive)
            io.out << "\r\x1b[K";
        // A compilation that never emitted ended is reported as a closed connection.
        const auto how = end.value_or(NetworkCompilation::End::ConnectionClosed);
        switch (how) {
        case NetworkCompilation::End::Finished: io.out << "finished\n"; break;
        case NetworkCompilation::End::Cancelled: io.out << "stopped\n"; break;
        case NetworkCompilation::End::ExtensionFailed: io.out << "extension failed\n"; break;
        case NetworkCompilation::End::ConnectionClosed: io.out << "connection closed\n"; break;
        case NetworkCompilation::End::NotStarted: break;
        case NetworkCompilation::End::GatewayUnreadable: break; // the message is on stderr
        }
        int searched = 0;
        // A search still running after the compilation is finished here. Its devices are always
        // printed as text, even though JSON is not an option of this command.
        if (s.net.search.running()) {
            s.net.search.runToEnd();
            printDevices(s.net.model, false, io, s.net.search.unknownGroups());
            searched = searchResult(s.net.search, io);
        }
        // Only Finished and Cancelled pass on the search result, which is 0 when no search ran.
        // Every other end gives 1, even after devices were printed.
        const bool ended = how == NetworkCompilation::End::Finished || how == NetworkCompilation::End::Cancelled;
        return ended ? searched : 1;
    });
}

int addressArgument(const QStringList& positionals, int index, const QString& what)
{
    // The address is parsed as a number limited to 0..63 and named by `what` for parseNumber.
    return static_cast<int>(parseNumber(positionals.at(index), 0, 63, what));
}

int readdress(Args& args, const NetworkLinkOpener& opener, Clock& clock, Output& io)
{
    return withSession(args, opener, clock, io, [&](Session& s, const QStringList& p) {
        if (p.size() != 2)
            throw UsageError("readdress needs OLD and NEW");
        const int from = addressArgument(p, 0, QStringLiteral("OLD"));
        const int to = addressArgument(p, 1, QStringLiteral("NEW"));
        // Rejected before any bus traffic.
        if (from == to)
            throw UsageError("OLD and NEW are the same address");
        // This probe also loads OLD's type and groups into the model before the move.
        if (!deviceAnswers(s, from, io))
            return 1;
        // Only an Absent target allows the change; an unreadable target is treated like an
        // occupied one.
        switch (s.probe(to)) {
        case Session::Probe::Absent: break;
        case Session::Probe::Present: io.err << "A" << to << " holds a device already: nothing changed\n"; return 1;
        case Session::Probe::Unknown: io.err << "A" << to << " could not be read: nothing changed\n"; return 1;
        }
        if (!s.net.constructor.changeShortAddress(from, to)) {
            io.err << network::texts::AddressChangeFailed << '\n';
            return 1;
        }
        // The groups were read only at OLD's probe, so OLD decides whether the line for NEW can
        // show them.
        const bool groupsKnown = !s.unknownGroups.contains(from);
        io.out << deviceLine(s.net.model.device(to), groupsKnown).toStdString() << '\n';
        // The device line is still printed, but unread groups make the exit code 1.
        if (!groupsKnown) {
            io.err << "A" << to << ": the groups did not answer (shown as ?)\n";
            return 1;
        }
        return 0;
    });
}

// Runs a command whose one argument is the address of a device that must answer.
template <class Run>
int withDevice(Args& args, const NetworkLinkOpener& opener, Clock& clock, Output& io, const char* usage, Run run)
{
    // The probe inside deviceAnswers loads the device's type into the model, so run can rely on
    // it.
    return withSession(args, opener, clock, io, [&](Session& s, const QStringList& p) {
        if (p.size() != 1)
            throw UsageError(usage);
        const int address = addressArgument(p, 0, QStringLiteral("ADDR"));
        if (!deviceAnswers(s, address, io))
            return 1;
        return run(s, address);
    });
}

int deleteDevice(Args& args, const NetworkLinkOpener& opener, Clock& clock, Output& io)
{
    return withDevice(args, opener, clock, io, "delete needs ADDR", [&](Session& s, int address) {
        // On failure this returns 1 without a message of its own.
        if (!s.net.constructor.deleteDevice(address, false))
            return 1;
        io.out << "A" << address << " deleted\n";
        return 0;
    });
}

int group(Args& args, const NetworkLinkOpener& opener, Clock& clock, Output& io)
{
    return withSession(args, opener, clock, io, [&](Session& s, const QStringList& p) {
        // Exactly three positionals are required, and the first must be add or remove.
        if (p.size() != 3 || (p[0] != QLatin1String("add") && p[0] != QLatin1String("remove")))
            throw UsageError("group needs add|remove, ADDR and G");
        const bool add = p[0] == QLatin1String("add");
        const int address = addressArgument(p, 1, QStringLiteral("ADDR"));
        // Group numbers are limited to 0..15 by parseNumber.
        const int g = static_cast<int>(parseNumber(p[2], 0, 15, QStringLiteral("G")));
        if (!deviceAnswers(s, address, io))
            return 1;
        // Snapshot of the mask from the probe, taken before the command changes the model.
        const auto before = s.net.model.device(address).groups;
        const bool sent = add ? s.net.constructor.addToGroup(address, g) : s.net.constructor.removeFromGroup(address, g);
        if (!sent)
            return 1;
        // The device is read again after the command, so the printed line and the check below use
        // the model as the constructor left it.
        const auto& d = s.net.model.device(address);
        io.out << deviceLine(d).toStdString() << '\n';
        // Adding group 3 to mask 0x01 should give 0x09, where bit 3 is set and matches add. Adding
        // a group the device already had leaves the mask unchanged, with the bit still set, which
        // also passes.
        const bool member = (d.groups >> g) & 1u;
        if (member != add || (d.groups == before && ((before >> g) & 1u) != add)) {
            io.err << "the device's groups do not show the change\n";
            return 1;
        }
        return 0;
    });
}

int locate(Args& args, const NetworkLinkOpener& opener, Clock& clock, Output& io)
{
    return withDevice(args, opener, clock, io, "locate needs ADDR", [&](Session& s, int address) {
        // The type here is the one just read by the probe in withDevice.
        const int type = s.net.model.device(address).type;
        // Only luminaire and Quadris types take the locate command; for any other type the command
        // exits with 1 before sending anything.
        if (!network::isLuminaireType(type) && !network::isQuadrisType(type)) {
            io.err << "A" << address << " (" << network::kindTag(type).toStdString() << ") cannot show itself\n";
            return 1;
        }
        if (!s.net.constructor.locate(address))
            return 1;
        io.out << deviceLine(s.net.model.device(address)).toStdString() << '\n';
        return 0;
    });
}

} // namespace

std::optional<NetworkLink> openNetworkLink(Args& args, Output& io)
{
    // The connection options are taken and args is finished here, so commands must read their own
    // flags before calling the opener.
    const ConnectionOptions options = takeConnectionOptions(args);
    args.finish();
    std::shared_ptr<CliConnection> connection = CliConnection::open(options, io);
    if (!connection)
        return std::nullopt;
    // A connection that opens but gets no gateway reply gives no link; the connection's last
    // status is added when it has one.
    if (!connection->probe()) {
        io.err << "no gateway answers";
        if (!connection->lastStatus().isEmpty())
            io.err << ": " << connection->lastStatus().toStdString();
        io.err << '\n';
        return std::nullopt;
    }
    // A retry count that is zero or negative falls back to 3.
    const int retries = commandLinkSettings(options).retryCount;
    // The pacing lambda keeps only a raw pointer; the shared connection is passed into the same
    // link alongside it.
    CliConnection* raw = connection.get();
    return NetworkLink{&connection->access(), retries > 0 ? retries : 3, connection,
                       [raw](DaliChannel& channel) { raw->paceChannel(channel); }};
}

int runNetworkCommand(const QString& command, const QStringList& arguments, const NetworkLinkOpener& opener,
                      Clock& clock, bool interactive, Output& io)
{
    // Flags and positionals are read from this one Args object by both the command and the opener.
    Args args(arguments);
    if (command == QLatin1String("scan"))
        return scan(args, opener, clock, io);
    if (command == QLatin1String("commission"))
        return commission(args, opener, clock, interactive, io);
    if (command == QLatin1String("readdress"))
        return readdress(args, opener, clock, io);
    if (command == QLatin1String("delete"))
        return deleteDevice(args, opener, clock, io);
    if (command == QLatin1String("group"))
        return group(args, opener, clock, io);
    if (command == QLatin1String("locate"))
        return locate(args, opener, clock, io);
    // Any name not matched above is a usage error.
    throw UsageError(QStringLiteral("unknown network command '%1'").arg(command).toStdString());
}

void registerNetworkCommands(CommandTable& table)
{
    // Each entry pairs a command name with its one-line summary and its usage text.
    const std::pair<const char*, std::pair<const char*, const char*>> commands[] = {
        {"scan", {"list the devices on the DALI line (device search)", ScanUsage}},
        {"commission", {"network compilation or extension by the gateway, or its cancel", CommissionUsage}},
        {"readdress", {"change a device's short address", ReaddressUsage}},
        {"delete", {"take a device's short address away", DeleteUsage}},
        {"group", {"add a device to a group or remove it", GroupUsage}},
        {"locate", {"make a luminaire or sensor show itself", LocateUsage}},
    };
    for (const auto& [name, texts] : commands) {
        const QString command = QString::fromLatin1(name);
        table.add({command, QString::fromUtf8(texts.first), usageOf(texts.second),
                   [command](const QStringList& args, Output& io) {
                       // Each run gets a fresh system clock. Output counts as interactive only
                       // when stdout is a terminal, which controls the progress lines of
                       // commission.
                       SystemClock clock;
                       return runNetworkCommand(command, args, openNetworkLink, clock, isatty(fileno(stdout)) != 0,
                                                io);
                   }});
    }
}

} // namespace brisa::cli
