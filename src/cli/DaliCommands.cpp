/*
 * Implements the command-line "dali" and "gateway" commands. Each entry point picks a subcommand
 * by its first word. The subcommand reads its own options, has the LinkOpener consume the
 * connection options and open a link, checks the remaining positional arguments, and only then
 * talks to the gateway. DALI subcommands build a DaliChannel over the link's RegisterAccess, route
 * its messages to stderr, run core procedures on it and turn the reply kinds into text and an exit
 * code; gateway subcommands work through GatewayAdmin instead. Results go to io.out and reasons
 * for failure to io.err, each subcommand returns 0 or 1, and malformed arguments throw UsageError.
 */
#include "cli/DaliCommands.h"

#include "cli/ConnectionOptions.h"

#include "core/dali/CommandList.h"
#include "core/commands/CommandManager.h"
#include "core/dali/CommandFacts.h"
#include "core/dali/DaliChannel.h"
#include "core/procedure/ConfigReadBack.h"
#include "core/dali/DaliFrames.h"
#include "core/dali/OfflineStore.h"
#include "core/gateway/GatewayAdmin.h"
#include "core/link/RegisterAccess.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"
#include "core/procedure/BlockingDriver.h"
#include "core/procedure/ConfigReadBack.h"
#include "core/dali/CommandFacts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

namespace brisa::cli {

// Help text of the "dali" command; registerDaliCommands appends the connection options' usage to
// it, which is why it ends with a newline.
const char* const DaliUsage =
    "usage: brisa-cli dali send (--all | --group G | --addr A) CMD [VALUE] [--twice | --once] [connection options]\n"
    "       brisa-cli dali query --addr A CMD [--retry] [connection options]\n"
    "       brisa-cli dali frame VALUE [connection options]\n"
    "CMD is a command number (0..275, 999 = direct arc power) or a name from the command list,\n"
    "case-insensitive with words joined by '-' (recall-max-level, store-dtr-as-max-level, command-10).\n"
    "send: VALUE is the level of direct arc power and the data of a special command (256..275);\n"
    "      with STORE DTR AS ... (42..47, 64..79) a VALUE is first sent as DTR0.\n"
    "      Configuration commands are sent twice unless --once; --twice sends any command twice.\n"
    "      Prints the frames and the answer read once afterwards.\n"
    "query: prints the answer in decimal, or 'no answer' (exit 1); --retry waits with re-sends.\n"
    "frame: VALUE 0..65535 written to register 25 as it is (transparent mode); prints the reply\n"
    "      state and the answer.\n"
    "The first --addr is the DALI short address; with --rtu a second --addr sets the gateway's bus address.\n";

// Help text of the "gateway" command, likewise joined to the connection options' usage at
// registration.
const char* const GatewayUsage =
    "usage: brisa-cli gateway info [--json] [connection options]\n"
    "       brisa-cli gateway relay 1|2 on|off [connection options]\n"
    "       brisa-cli gateway reboot [connection options]\n";

namespace {

// Lets QString values be streamed into Output's std::ostream members by converting them with
// toStdString; it sits in the anonymous namespace, so only this file sees it.
std::ostream& operator<<(std::ostream& out, const QString& text) { return out << text.toStdString(); }

// Message boxes and status messages of the core, printed on stderr.
class CliMessages final : public Prompts, public StatusLine {
public:
    // Keeps a reference to the stream, so the stream must outlive the object; every use here
    // passes Output's err stream.
    explicit CliMessages(std::ostream& err) : err_(err) {}
    using Prompts::message;
    // Each prompt message becomes one line on stderr, and nothing reaches stdout.
    void message(const PromptMessage& m) override { err_ << m.text << "\n"; }
    // Nobody can answer interactively here, so every yes/no question counts as a no.
    bool askYesNo(const PromptMessage&) override { return false; }
    // File dialogs have no command-line form: both report that no file was chosen.
    std::optional<QString> openFileName(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> saveFileName(const QString&, const QString&) override { return std::nullopt; }
    // Only status lines in the error colour reach stderr; status text in any other colour is
    // dropped, which keeps stderr for failures.
    void showStatus(const QString& text, WinColour colour, bool) override
    {
        if (colour == colours::Error)
            err_ << text << "\n";
    }

private:
    std::ostream& err_;
};

// Formats a 16-bit frame as 0x followed by four upper-case hex digits. For example 0x1ab is padded
// to "0x01ab", upper-cased to "0X01AB", and the prefix is lowered again, giving "0x01AB".
QString hex4(std::uint16_t v) { return QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")); }

// Accepts whatever dali::commandByName resolves (a number or a name, as the usage describes); text
// it cannot resolve becomes a UsageError that quotes the text.
int parseCommand(const QString& text)
{
    const auto number = dali::commandByName(text);
    if (!number)
        throw UsageError(QStringLiteral("unknown DALI command '%1'").arg(text).toStdString());
    return *number;
}

// Where a DALI command goes: the addressing mode plus the group or short address; number stays 0
// for All.
struct Target {
    dali::ManagerAddressMode mode = dali::ManagerAddressMode::All;
    int number = 0;
};

// Reads --all, --group and --addr, each range-checked by Args::number, and requires exactly one of
// them, so giving none or two is a usage error. The default Target returned at the end is All with
// number 0.
Target parseTarget(Args& args)
{
    const bool all = args.flag(QStringLiteral("--all"));
    const auto group = args.number(QStringLiteral("--group"), 0, dali::MaxGroup);
    const auto addr = args.number(QStringLiteral("--addr"), 0, dali::MaxShortAddress);
    if (int(all) + int(group.has_value()) + int(addr.has_value()) != 1)
        throw UsageError("give exactly one target: --all, --group G or --addr A");
    if (group)
        return {dali::ManagerAddressMode::Group, static_cast<int>(*group)};
    if (addr)
        return {dali::ManagerAddressMode::ShortAddress, static_cast<int>(*addr)};
    return {};
}

// Runs the opener and, when the opener left access unset, points access at the owned
// RegisterAccess, so callers can use link->access on a non-null link whichever field the opener
// filled. A null link is passed through unchanged.
std::unique_ptr<OpenedLink> open(const LinkOpener& opener, Args& args, Output& io)
{
    auto link = opener(args, io);
    if (link && !link->access)
        link->access = link->owned.get();
    return link;
}

// Opens the link for a subcommand that takes no positional arguments; throws `usage` when some
// are given. Null when no link could be opened (the opener has said why).
std::unique_ptr<OpenedLink> openWithoutArguments(const LinkOpener& opener, Args& args, Output& io, const char* usage)
{
    // The link is opened before finish so that the opener consumes the connection options first;
    // any positional left after that is an unexpected argument.
    auto link = open(opener, args, io);
    args.finish();
    if (!args.positionals().isEmpty())
        throw UsageError(usage);
    return link;
}

// The gateway's administration on an opened link, its messages printed on stderr.
struct AdminSession {
    // prompts is declared before admin, so it is built first and GatewayAdmin receives an already
    // constructed object for both its Prompts and its StatusLine parameter.
    AdminSession(RegisterAccess& access, Output& io, Clock& clock)
        : prompts(io.err)
        , admin(access, prompts, prompts, clock)
    {
    }
    CliMessages prompts;
    gateway::GatewayAdmin admin;
};

// Only TCP, RTU and USB connections reach a gateway; any other mode, such as None after a drop,
// makes the DALI subcommands refuse to send.
bool gatewayMode(const RegisterAccess& access)
{
    const auto m = access.mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

// The text of a bus fault that rose while the frames of a command went out.
const char* const BusFaultDuringSend = "шина DALI неисправна во время отправки";

// A configuration command to one device with its read-back: the frames, then the query that reads
// the stored value; exit 0 only when the device holds it.
int sendConfiguration(DaliChannel& channel, int address, int command, std::optional<int> value, Output& io)
{
    // writeConfig sends the frames and reads back the stored value into outcome; outcome is
    // examined only after runOnChannel returns.
    procedure::ConfigOutcome outcome;
    procedure::runOnChannel(channel, procedure::writeConfig({address, command, value}, outcome));
    // Reached only when daliSend has found facts with a readBack, so both dereferences rely on
    // that caller. query is the name of the read-back command and is used in the messages.
    const dali::CommandFacts* facts = dali::commandFacts(command);
    const QString query = dali::commandFacts(facts->readBack->query)->name;
    // NotSent means no frame reached the bus, so the device is unchanged; a bus fault is reported
    // on its own, and any other reply is reported through describeReply.
    if (outcome.check == procedure::ConfigOutcome::Check::NotSent) {
        if (outcome.reply.kind() == DaliReply::Kind::BusFault)
            io.err << "DALI bus fault: nothing sent\n";
        else
            io.err << "nothing sent: " << describeReply(outcome.reply) << "\n";
        return 1;
    }
    // Frames were sent but the stored value was not confirmed. A bus fault during the send and a
    // slow pair are explained first, then one of three cases follows.
    if (!outcome.holds()) {
        if (outcome.reply.kind() == DaliReply::Kind::BusFault)
            io.err << BusFaultDuringSend << "\n";
        // A pair that did not surely reach the bus as a pair: say why, with the measured round trip.
        if (const auto slow = channel.lastSlowPair())
            io.err << DaliChannel::slowLinkText(*slow).toStdString() << "\n";
        // Differs: the device answered with another value, shown as found. Otherwise, when a VALUE
        // was given or the read-back does not depend on it, the read-back simply did not confirm.
        // The last case is a read-back that needs the device's own DTR0 and could not read it.
        if (outcome.check == procedure::ConfigOutcome::Check::Differs)
            io.err << "A" << address << " does not hold the value sent: " << query << " answers " << *outcome.found
                   << "\n";
        else if (outcome.value || !facts->readBack->usesValue())
            io.err << "A" << address << " did not confirm the value (" << query << ": "
                   << describeReply(outcome.reply) << "): whether it is stored is not known\n";
        else
            io.err << "the DTR0 of A" << address << " did not answer: what the command stored is not known\n";
        return 1;
    }
    // On success the frames are echoed: the DTR0 frame only when a VALUE was given, then the
    // addressed command, which this path reports as sent twice.
    if (value)
        io.out << "sent " << hex4(dali::SetDtr0Frame(*value)) << "\n";
    io.out << "sent " << hex4(dali::CommandToAddress(address, command)) << " twice\n";
    io.out << "read back " << query << ": " << *outcome.found << "\n";
    return 0;
}

// Options are read before the link is opened and positionals after it, because the opener consumes
// connection options and finish rejects leftovers. Every argument check comes before the null-link
// return, so a usage error is raised even when no connection could be made.
int daliSend(Args& args, const LinkOpener& opener, Output& io)
{
    const Target target = parseTarget(args);
    const bool forceTwice = args.flag(QStringLiteral("--twice"));
    const bool forceOnce = args.flag(QStringLiteral("--once"));
    if (forceTwice && forceOnce)
        throw UsageError("--twice and --once exclude each other");
    auto link = open(opener, args, io);
    args.finish();
    const QStringList pos = args.positionals();
    // One command and an optional VALUE 0..255; parseNumber rejects text outside that range.
    if (pos.size() < 1 || pos.size() > 2)
        throw UsageError("give a command and at most one value");
    const int number = parseCommand(pos[0]);
    std::optional<int> value;
    if (pos.size() == 2)
        value = static_cast<int>(parseNumber(pos[1], 0, 255, QStringLiteral("VALUE")));

    // Three VALUE rules apply. Direct arc power and the special commands that send data need a
    // VALUE. STORE DTR AS commands may take one, which is then sent first as DTR0. Every other
    // command takes none. For example, STORE DTR AS MAX LEVEL without a VALUE stores whatever DTR0
    // the device already holds.
    const bool dtrFirst = dali::commandStoresDtr0(number);
    const bool valueUsed = (number == dali::DirectArcPowerCommand)
                           || (dali::IsSpecialCommand(number) && !dali::specialSendsZero(number));
    if (valueUsed && !value)
        throw UsageError(QStringLiteral("command %1 needs a VALUE (0..255)").arg(number).toStdString());
    if (value && !valueUsed && !dtrFirst)
        throw UsageError(QStringLiteral("command %1 takes no VALUE").arg(number).toStdString());
    // Reached only after every argument check; the opener has already printed why there is no
    // link.
    if (!link)
        return 1;

    // composeFrame gets the target as text fields: group and address text both carry
    // target.number, mode is copied from the target, and an absent VALUE is given as 0.
    dali::ManagerEntries entries;
    entries.mode = target.mode;
    entries.groupText = QString::number(target.number);
    entries.addressText = QString::number(target.number);
    entries.valueText = QString::number(value.value_or(0));
    entries.item = *dali::itemOfCommand(number);
    const auto composed = dali::composeFrame(entries);
    // A frame that cannot be composed is reported with composeFrame's own error text.
    if (!composed.frame) {
        io.err << composed.error << "\n";
        return 1;
    }
    // --twice forces a repeat, --once suppresses it, and otherwise commandGoesTwice decides; for
    // example a configuration command with neither flag goes out twice.
    const bool twice = forceTwice || (!forceOnce && dali::commandGoesTwice(number));

    CliMessages prompts(io.err);
    EmptyOfflineStore store;
    // The retry lambda captures link by reference and reads link->retries on every call; the
    // channel lives only in this scope, inside the link's lifetime.
    DaliChannel channel(*link->access, prompts, store, [&] { return link->retries; });
    // When the opener provided paceChannel, it is applied before any frame is sent.
    if (link->paceChannel)
        link->paceChannel(channel);
    // Checked after the channel is built but before anything is sent.
    if (!gatewayMode(*link->access)) {
        io.err << "not connected to a gateway: nothing sent\n";
        return 1;
    }
    // A configuration command to one device is done when the device holds what it stores: it is
    // sent by the read-back's rules and then read back.
    const dali::CommandFacts* facts = dali::commandFacts(number);
    // The read-back path needs a single short address, a doubled send and facts with a readBack.
    // With --once, a configuration command takes the plain path below and is not read back.
    if (target.mode == dali::ManagerAddressMode::ShortAddress && twice && facts && facts->readBack)
        return sendConfiguration(channel, target.number, number, value, io);

    dali::ManagerSend request;
    request.dtr0 = value ? composed.dtr0 : std::nullopt; // without a VALUE the device's DTR0 is used
    request.frame = *composed.frame;
    request.twice = twice;
    dali::ManagerOutcome outcome;
    // sendCommand records in outcome the reply to the DTR0 frame, when one was requested, and the
    // reply to the command frame.
    procedure::runOnChannel(channel, dali::sendCommand(request, outcome));
    // A DTR0 frame that did not end as Sent ends the command with exit 1, naming either a bus
    // fault or the unconfirmed DTR0 frame.
    if (outcome.dtr0) {
        if (outcome.dtr0->kind() != DaliReply::Kind::Sent) {
            io.err << (outcome.dtr0->kind() == DaliReply::Kind::BusFault ? "DALI bus fault: nothing sent\n"
                                                                          : "DTR0 frame not confirmed: nothing more sent\n");
            return 1;
        }
    }
    DaliReply answer = outcome.result();
    if (answer.kind() == DaliReply::Kind::PairInDoubt) {
        // Both copies went out, but not surely within 100 ms of each other (or the second copy's
        // echo never came). For one device and a command whose stored value can be read back,
        // the device says whether it took it; otherwise it is not known.
        const auto slow = channel.lastSlowPair();
        const dali::CommandFacts* facts = dali::commandFacts(number);
        bool holds = false;
        // The read-back runs only for a short address and a command with a readBack; it is given
        // the DTR0 value that was sent, or none when no VALUE was given.
        if (target.mode == dali::ManagerAddressMode::ShortAddress && facts && facts->readBack) {
            procedure::ConfigOutcome check;
            procedure::ConfigWrite write{target.number, number,
                                         request.dtr0 ? std::optional<int>(*request.dtr0) : std::nullopt};
            procedure::runOnChannel(channel, procedure::readBackConfig(write, check));
            holds = check.holds();
        }
        if (!holds) {
            if (slow)
                io.err << DaliChannel::slowLinkText(*slow).toStdString() << "\n";
            io.err << "the pair of frames went out, but not surely as a pair: the device does not hold what was "
                      "sent, or whether it took it is not known\n";
            return 1;
        }
        answer = DaliReply::sent(); // the device holds the value: the command was taken
        // outcome.frame is replaced as well, so outcome agrees with the new answer in the checks
        // below.
        outcome.frame = answer;
    }
    // Failures that leave the frames unconfirmed: a bus fault, or a link failure, NotSent or
    // cancellation while outcome.sent() is false. When outcome.sent() is true those kinds fall
    // through, because the frames did go out and only the answer is missing.
    switch (answer.kind()) {
    case DaliReply::Kind::BusFault:
        io.err << "DALI bus fault: nothing sent\n";
        return 1;
    case DaliReply::Kind::LinkFailure:
    case DaliReply::Kind::NotSent:
    case DaliReply::Kind::Cancelled:
        if (!outcome.sent()) {
            // A frame of a pair that was not confirmed may have reached the bus alone.
            io.err << (twice ? "the pair of frames was not confirmed by the gateway\n"
                             : "frame not confirmed by the gateway\n");
            return 1;
        }
        break;
    default:
        break;
    }
    // A fault that rose while the frames went out: they may never have reached the devices.
    if (outcome.busFaultAfter()) {
        io.err << BusFaultDuringSend << "\n";
        return 1;
    }
    // If the bus fault register could not be read after the send, the result is reported as
    // unknown rather than taken as good.
    if (outcome.busUnknownAfter()) {
        io.err << "the bus fault register could not be read after the frames: the result is not known\n";
        return 1;
    }
    // Echo of what went out: the DTR0 frame when one was sent, then the command frame, marked when
    // it was doubled.
    if (outcome.dtr0)
        io.out << "sent " << hex4(dali::SetDtr0Frame(*request.dtr0)) << "\n";
    io.out << "sent " << hex4(composed.frame->frame()) << (twice ? " twice" : "") << "\n";
    // Answer reporting covers four cases: a value, a collision, an unreadable answer (exit 1), or
    // "no answer" for an addressed query that got nothing. That last case exits 1 only when a byte
    // answer was expected, and any other answer kind keeps exit 0. Commands without an answer, or
    // sent to a group or to all, print nothing more.
    if (answer.answered())
        io.out << "answer " << *answer.value() << "\n";
    else if (answer.kind() == DaliReply::Kind::Collision)
        io.out << "answer: several devices answered at once\n";
    else if (answer.kind() == DaliReply::Kind::LinkFailure || answer.kind() == DaliReply::Kind::GatewayBusy) {
        io.err << "the answer could not be read: it is not known\n";
        return 1;
    } else if (facts && facts->answer != dali::AnswerKind::None && target.mode == dali::ManagerAddressMode::ShortAddress) {
        // A query that got no answer: its answer line says so, and it is not a value.
        io.out << "no answer\n";
        if (facts->answer == dali::AnswerKind::Byte)
            return 1;
    }
    return 0;
}

// The query needs a short address and one standard command 0..255, so special commands and direct
// arc power are rejected. --addr and --retry are read before the opener consumes the connection
// options.
int daliQuery(Args& args, const LinkOpener& opener, Output& io)
{
    const auto addr = args.number(QStringLiteral("--addr"), 0, dali::MaxShortAddress);
    if (!addr)
        throw UsageError("query needs --addr A");
    const bool retry = args.flag(QStringLiteral("--retry"));
    auto link = open(opener, args, io);
    args.finish();
    const QStringList pos = args.positionals();
    if (pos.size() != 1)
        throw UsageError("give exactly one command");
    const int number = parseCommand(pos[0]);
    if (number < 0 || number > 255)
        throw UsageError("a query is a standard command 0..255");
    if (!link)
        return 1;
    if (!gatewayMode(*link->access)) {
        io.err << "not connected to a gateway: nothing sent\n";
        return 1;
    }
    CliMessages prompts(io.err);
    EmptyOfflineStore store;
    DaliChannel channel(*link->access, prompts, store, [&] { return link->retries; });
    if (link->paceChannel)
        link->paceChannel(channel);
    // QueryWithRetry waits with re-sends and QueryOnce asks a single time; either one returns a
    // single DaliReply.
    const DaliReply reply = retry ? channel.QueryWithRetry(static_cast<int>(*addr), number)
                                  : channel.QueryOnce(static_cast<int>(*addr), number);
    // Every unanswered reply prints "no answer" on stdout and exits 1; the kinds listed here first
    // add a reason on stderr, and other kinds add none.
    if (!reply.answered()) {
        if (reply.kind() == DaliReply::Kind::BusFault)
            io.err << "DALI bus fault: nothing sent\n";
        else if (reply.kind() == DaliReply::Kind::LinkFailure)
            io.err << "the gateway did not take the frame or its reply could not be read\n";
        else if (reply.kind() == DaliReply::Kind::GatewayBusy)
            io.err << "the gateway stayed busy: the query could not be asked\n";
        else if (reply.kind() == DaliReply::Kind::Collision)
            io.err << "several devices answered at once\n";
        io.out << "no answer\n";
        return 1;
    }
    io.out << *reply.value() << "\n";
    return 0;
}

// Writes a raw 16-bit value through GatewayAdmin::transparentSend, then checks the bus fault
// register and reports the reply state and the answer.
int daliFrame(Args& args, const LinkOpener& opener, Output& io)
{
    auto link = open(opener, args, io);
    args.finish();
    const QStringList pos = args.positionals();
    if (pos.size() != 1)
        throw UsageError("give exactly one frame value");
    const auto value = static_cast<std::uint16_t>(parseNumber(pos[0], 0, 65535, QStringLiteral("VALUE")));
    if (!link)
        return 1;
    ManualClock clock;
    // The AdminSession is a temporary that lasts only for this call; its result is kept by value.
    const auto result = AdminSession(*link->access, io, clock).admin.transparentSend(value);
    if (!result.written) {
        io.err << "frame not confirmed by the gateway\n";
        return 1;
    }
    // The transparent mode sends whatever the bus fault register says; a fault that is on after
    // the frame means it may never have reached the bus.
    const auto fault = link->access->tryReadRegister(DaliChannel::BusFaultRegister);
    // A failed register read leaves the frame's fate unknown, so the command exits 1 instead of
    // guessing.
    if (!fault) {
        io.err << "the bus fault register could not be read after the frame: the reply is not known\n";
        return 1;
    }
    if (*fault != 0) {
        io.err << BusFaultDuringSend << "\n";
        return 1;
    }
    // The reply state and the answer are printed before the failure checks below, so they appear
    // even when the exit code is 1.
    io.out << "reply state " << result.statusText() << "\n";
    io.out << "answer " << (result.answer ? QString::number(*result.answer) : QStringLiteral("none")) << "\n";
    // A failed read matters only when no answer was obtained; a StillSending reply state means the
    // gateway never finished, which also exits 1.
    if (result.readFailed && !result.answer) {
        io.err << "a read of the reply state or the answer failed: the reply is not known\n";
        return 1;
    }
    if (result.replyState == DaliChannel::StillSending) {
        io.err << "the gateway stayed busy: the reply is not known\n";
        return 1;
    }
    return 0;
}

// --json is taken before the opener consumes the connection options. A false result from
// refreshGatewayInfo ends with exit 1 and no output; anything it reports through the session's
// prompts reaches stderr.
int gatewayInfo(Args& args, const LinkOpener& opener, Output& io, Clock& clock)
{
    const bool json = args.flag(QStringLiteral("--json"));
    auto link = openWithoutArguments(opener, args, io, "info takes no arguments");
    if (!link)
        return 1;
    AdminSession session(*link->access, io, clock);
    auto& admin = session.admin;
    if (!admin.refreshGatewayInfo())
        return 1;
    const auto info = admin.info();
    const auto names = gateway::deviceNames(info.deviceType);
    // A gateway with no parity text shows "--" in both formats.
    const QString parity = info.parityText().value_or(QStringLiteral("--"));
    // The JSON form holds the raw numbers and flags plus the ferrum port list, which the text form
    // leaves out. monitorMode is written as simple or full here, while the text form uses
    // monitorModeText.
    if (json) {
        QJsonObject o;
        o[QStringLiteral("deviceType")] = info.deviceType;
        o[QStringLiteral("type")] = names.type;
        o[QStringLiteral("model")] = names.name;
        o[QStringLiteral("firmware")] = info.firmwareText();
        o[QStringLiteral("board")] = info.boardText();
        o[QStringLiteral("mac")] = info.macText();
        o[QStringLiteral("ip")] = gateway::GatewayInfo::octetsText(info.ip);
        o[QStringLiteral("mask")] = gateway::GatewayInfo::octetsText(info.mask);
        o[QStringLiteral("gateway")] = gateway::GatewayInfo::octetsText(info.defaultGateway);
        o[QStringLiteral("tcpPort")] = info.tcpPort;
        o[QStringLiteral("monitorPort")] = info.monitorPort;
        o[QStringLiteral("tcpUnitId")] = info.tcpUnitId;
        o[QStringLiteral("rtuAddress")] = info.rtuAddress;
        o[QStringLiteral("baudRate")] = info.baudText();
        o[QStringLiteral("parity")] = parity;
        o[QStringLiteral("stopBits")] = info.stopBitsText();
        o[QStringLiteral("rtuDelay")] = info.rtuDelay;
        o[QStringLiteral("monitorMode")] = info.monitorModeSimple ? QStringLiteral("simple") : QStringLiteral("full");
        o[QStringLiteral("relay1")] = info.relay1Closed;
        o[QStringLiteral("relay2")] = info.relay2Closed;
        o[QStringLiteral("busFault")] = info.busFault;
        QJsonArray ferrum;
        for (const auto& p : info.ferrumPortTexts())
            ferrum.append(p);
        o[QStringLiteral("ferrumPorts")] = ferrum;
        io.out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
        return 0;
    }
    // The device type is shown as lower-case hex padded to four digits: 26 becomes "1a" and then
    // "001a".
    io.out << "type:         " << names.type << " (" << names.name << ", 0x"
           << QString::number(info.deviceType, 16).rightJustified(4, QLatin1Char('0')) << ")\n"
           << "firmware:     " << info.firmwareText() << "\n"
           << "board:        " << info.boardText() << "\n"
           << "MAC:          " << info.macText() << "\n"
           << "IP:           " << gateway::GatewayInfo::octetsText(info.ip) << "\n"
           << "mask:         " << gateway::GatewayInfo::octetsText(info.mask) << "\n"
           << "gateway:      " << gateway::GatewayInfo::octetsText(info.defaultGateway) << "\n"
           << "TCP port:     " << info.tcpPort << "\n"
           << "monitor port: " << info.monitorPort << "\n"
           << "TCP unit id:  " << info.tcpUnitId << "\n"
           << "RTU address:  " << info.rtuAddress << "\n"
           << "baud rate:    " << info.baudText() << "\n"
           << "parity:       " << parity << "\n"
           << "stop bits:    " << info.stopBitsText() << "\n"
           << "RTU delay:    " << info.rtuDelay << "\n"
           << "monitor mode: " << info.monitorModeText() << "\n"
           << "relay 1:      " << (info.relay1Closed ? "closed" : "open") << "\n"
           << "relay 2:      " << (info.relay2Closed ? "closed" : "open") << "\n"
           << "bus fault:    " << (info.busFault ? "yes" : "no") << "\n";
    return 0;
}

// Two positionals are needed: relay 1..2, then on or off in any case (toLower makes "ON" valid);
// on is reported as closed.
int gatewayRelay(Args& args, const LinkOpener& opener, Output& io, Clock& clock)
{
    auto link = open(opener, args, io);
    args.finish();
    const QStringList pos = args.positionals();
    if (pos.size() != 2)
        throw UsageError("give the relay (1 or 2) and on or off");
    const int relay = static_cast<int>(parseNumber(pos[0], 1, 2, QStringLiteral("relay")));
    const QString state = pos[1].toLower();
    if (state != QLatin1String("on") && state != QLatin1String("off"))
        throw UsageError("relay state must be on or off");
    if (!link)
        return 1;
    AdminSession session(*link->access, io, clock);
    // A false result from setRelay means the write was not confirmed; in that case nothing is
    // printed on stdout.
    if (!session.admin.setRelay(relay, state == QLatin1String("on"))) {
        io.err << "relay write not confirmed\n";
        return 1;
    }
    io.out << "relay " << relay << " " << (state == QLatin1String("on") ? "closed" : "open") << "\n";
    return 0;
}

int gatewayReboot(Args& args, const LinkOpener& opener, Output& io, Clock& clock)
{
    auto link = openWithoutArguments(opener, args, io, "reboot takes no arguments");
    if (!link)
        return 1;
    // link->drop is handed to reboot; with connectionOpener it sets the connection's mode to None.
    AdminSession(*link->access, io, clock).admin.reboot(link->drop);
    io.out << "reboot command sent\n";
    return 0;
}

// Runs the subcommand named by the first argument with the rest; `extra` is passed on after the output.
template <typename Map, typename... Extra>
int dispatch(const QStringList& args, const LinkOpener& opener, Output& io, const Map& subcommands, Extra&... extra)
{
    // Compares the first argument exactly (case-sensitive) with each name in order. The first
    // match runs with the remaining arguments wrapped in a fresh Args, and no match is a
    // UsageError.
    if (args.isEmpty())
        throw UsageError("missing subcommand");
    for (const auto& [name, fn] : subcommands) {
        if (args.front() == QLatin1String(name)) {
            Args rest(args.mid(1));
            return fn(rest, opener, io, extra...);
        }
    }
    throw UsageError(QStringLiteral("unknown subcommand '%1'").arg(args.front()).toStdString());
}

using Sub = std::pair<const char*, int (*)(Args&, const LinkOpener&, Output&)>;

} // namespace

int runDaliCommand(const QStringList& args, const LinkOpener& opener, Output& io)
{
    // Function-local static table, built once; dispatch searches it in order.
    static const Sub subs[] = {{"send", daliSend}, {"query", daliQuery}, {"frame", daliFrame}};
    return dispatch(args, opener, io, subs);
}

int runGatewayCommand(const QStringList& args, const LinkOpener& opener, Output& io, Clock& clock)
{
    using GatewaySub = std::pair<const char*, int (*)(Args&, const LinkOpener&, Output&, Clock&)>;
    // The gateway subcommands also take a Clock, which dispatch forwards through its extra
    // parameters.
    static const GatewaySub subs[] = {{"info", gatewayInfo}, {"relay", gatewayRelay}, {"reboot", gatewayReboot}};
    return dispatch(args, opener, io, subs, clock);
}

int runGatewayCommand(const QStringList& args, const LinkOpener& opener, Output& io)
{
    // Supplies a SystemClock for this one call; the other overload accepts any Clock.
    SystemClock clock;
    return runGatewayCommand(args, opener, io, clock);
}

LinkOpener connectionOpener()
{
    // The returned opener parses the connection options out of args, opens the connection and
    // probes it; if either step fails it prints a reason and returns null.
    return [](Args& args, Output& io) -> std::unique_ptr<OpenedLink> {
        const ConnectionOptions options = takeConnectionOptions(args);
        std::shared_ptr<CliConnection> connection = CliConnection::open(options, io);
        if (!connection)
            return nullptr;
        // A connection that opens but does not answer the probe is not used; lastStatus adds the
        // reason when there is one, and the line ends with a newline either way.
        if (!connection->probe()) {
            io.err << "no gateway answers";
            if (!connection->lastStatus().isEmpty())
                io.err << ": " << connection->lastStatus();
            io.err << "\n";
            return nullptr;
        }
        auto link = std::make_unique<OpenedLink>();
        const int retries = commandLinkSettings(options).retryCount;
        // A retry count of 0 or less in the link settings falls back to 3.
        link->retries = retries > 0 ? retries : 3;
        link->access = &connection->access();
        // drop and paceChannel capture the raw pointer, and access points into the same
        // connection. These stay valid because keepAlive takes shared ownership of the connection
        // for the life of the OpenedLink. The move comes last because connection is used until
        // then.
        CliConnection* raw = connection.get();
        link->drop = [raw] { raw->link().setMode(ConnectionMode::None); };
        link->paceChannel = [raw](DaliChannel& channel) { raw->paceChannel(channel); };
        link->keepAlive = std::move(connection);
        return link;
    };
}

void registerDaliCommands(CommandTable& table)
{
    // Each call of a registered command builds a fresh connectionOpener; the help text is the
    // command's own usage followed by the connection options' usage.
    table.add({QStringLiteral("dali"), QStringLiteral("send DALI commands and queries, transparent frames"),
               QString::fromUtf8(DaliUsage) + QString::fromUtf8(ConnectionOptionsUsage),
               [](const QStringList& args, Output& io) { return runDaliCommand(args, connectionOpener(), io); }});
    table.add({QStringLiteral("gateway"), QStringLiteral("gateway information, relays and reboot"),
               QString::fromUtf8(GatewayUsage) + QString::fromUtf8(ConnectionOptionsUsage),
               [](const QStringList& args, Output& io) { return runGatewayCommand(args, connectionOpener(), io); }});
}

} // namespace brisa::cli
