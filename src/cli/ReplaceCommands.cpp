/*
 * Runs the "replace" command. It reads the profile named by --from-profile, opens a link through
 * the given opener, and stops unless the link runs in a gateway mode. It then builds a DaliChannel
 * whose questions go through TerminalPrompts. network::DeviceReplacement gets the profile's
 * records, the retry count, the --addr filter and --yes. Its procedure is driven to the end by a
 * BlockingDriver over a ChannelRunner that is paced by the clock. Messages are printed only after
 * the run, and the exit code follows succeeded().
 */
#include "cli/ReplaceCommands.h"

#include "cli/ConnectionOptions.h"
#include "core/dali/DaliChannel.h"
#include "core/link/RegisterAccess.h"
#include "core/network/DeviceReplacement.h"
#include "core/platform/Clock.h"
#include "core/procedure/BlockingDriver.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/profiles/NetworkProfile.h"
#include "core/profiles/ProfileTasks.h"

#include <iostream>
#include <string>

namespace brisa::cli {

namespace {

const char* const Usage =
    "usage: brisa-cli replace --from-profile FILE.dnp [--addr A] [--yes] CONNECTION\n"
    "  Replaces failed devices: the devices of the profile that no longer answer get a new device\n"
    "  in their place (gear without a short address, found by the network extension, or gear at an\n"
    "  address the profile does not hold). The new device gets the old short address, the profile's\n"
    "  settings, groups and scenes are written and read back.\n"
    "  --from-profile FILE.dnp  the plan: the network profile of the installation (brisa-cli keeps no\n"
    "                      network model between runs, so the plan is always a profile)\n"
    "  --addr A            only the device at short address A (0..63)\n"
    "  --yes               replace a single missing device by a single new device of the same type\n"
    "                      without asking; a new device of another type, or a choice among several,\n"
    "                      is still asked on the terminal\n"
    "  Without --yes every question is asked on the terminal; anything but \"y\" answers no and\n"
    "  nothing is written. Exit 0 only when every replaced device reads back as planned.\n";

// The help text is the command's own usage followed by the shared connection options text.
QString usageText() { return QString::fromUtf8(Usage) + QString::fromUtf8(ConnectionOptionsUsage); }

// Questions on the terminal: the question on stderr, "y" on stdin answers yes; anything else, or
// no input at all, answers no.
class TerminalPrompts final : public Prompts {
public:
    TerminalPrompts(std::istream& in, std::ostream& err) : in_(in), err_(err) {}
    using Prompts::message;
    void message(const PromptMessage& message) override { err_ << message.text.toStdString() << '\n'; }
    // Only a line that is exactly "y" or "Y" answers yes, so "yes" or " y" answer no. When input
    // ends or fails, a newline ends the question's line and the answer is no.
    bool askYesNo(const PromptMessage& question) override
    {
        err_ << question.text.toStdString() << " [y/N] ";
        err_.flush();
        std::string line;
        if (!std::getline(in_, line)) {
            err_ << '\n';
            return false;
        }
        return line == "y" || line == "Y";
    }
    // A terminal has no file dialogs: both return nullopt, meaning no file was chosen.
    std::optional<QString> openFileName(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> saveFileName(const QString&, const QString&) override { return std::nullopt; }

private:
    std::istream& in_;
    std::ostream& err_;
};

// True only for Tcp, Rtu and Usb. Any other mode makes the command stop before a channel is built.
bool gatewayMode(RegisterAccess& access)
{
    const ConnectionMode m = access.mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

} // namespace

int runReplaceCommand(const QStringList& arguments, const NetworkLinkOpener& opener, Clock& clock, std::istream& in,
                      Output& io)
{
    Args args(arguments);
    const bool yes = args.flag(QStringLiteral("--yes"));
    const auto file = args.option(QStringLiteral("--from-profile"));
    // --addr is parsed before the --from-profile check, so an address outside 0..63 (for example
    // 64) is a usage error even when no profile is given.
    std::optional<int> only;
    if (const auto text = args.option(QStringLiteral("--addr")))
        only = static_cast<int>(parseNumber(*text, 0, 63, QStringLiteral("--addr")));
    // The profile is checked and read before the opener runs, so a missing or refused profile
    // never opens a link.
    if (!file)
        throw UsageError("replace needs --from-profile FILE.dnp (brisa-cli keeps no network model between runs)");
    const profiles::ProfileReading reading = profiles::readProfileFile(*file);
    if (!reading) {
        io.err << (QString::fromUtf8(profiles::texts::LoadRefused) + QLatin1Char(' ') + *file + QStringLiteral(": ")
                   + reading.problem)
                      .toStdString()
               << '\n';
        return 1;
    }
    auto link = opener(args, io);
    if (!link)
        return 1;
    if (!gatewayMode(*link->access)) {
        io.err << "not connected to a gateway\n";
        return 1;
    }
    TerminalPrompts prompts(in, io.err);
    EmptyOfflineStore offline;
    // The retry count is captured by value and handed to the channel as a function that returns
    // it.
    DaliChannel channel(*link->access, prompts, offline, [r = link->retries] { return r; });
    channel.setNoAnswerMessage(false);
    // paceChannel is optional. When the link has one, it is applied before any exchange of the
    // replacement runs.
    if (link->paceChannel)
        link->paceChannel(channel);
    // The same retry count goes to the replacement. `only` empty means every device of the profile
    // is considered.
    network::DeviceReplacement replacement(reading.profile->records, prompts, link->retries, only, yes);
    procedure::ChannelRunner runner(channel, &clock);
    procedure::BlockingDriver driver(runner);
    // Blocks until the replacement's procedure ends, including every question asked on the
    // terminal.
    driver.run(replacement.run());
    for (const QString& line : replacement.messages())
        io.out << line.toStdString() << '\n';
    // Exit 0 only when the replacement reports success; the messages above are printed in either
    // case.
    return replacement.succeeded() ? 0 : 1;
}

void registerReplaceCommands(CommandTable& table)
{
    table.add({QStringLiteral("replace"), QStringLiteral("replace a failed device by a new one from the profile"),
               usageText(), [](const QStringList& args, Output& io) {
                   SystemClock clock;
                   return runReplaceCommand(args, openNetworkLink, clock, std::cin, io);
               }});
}

} // namespace brisa::cli
