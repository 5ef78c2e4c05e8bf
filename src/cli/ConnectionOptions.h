#pragma once

// Connection options shared by every brisa-cli command that talks to hardware, and the helper
// that opens a RegisterAccess from them. Usage in a command:
//
//     Args args(arguments);
//     const ConnectionOptions options = takeConnectionOptions(args);   // throws UsageError
//     args.finish();
//     auto connection = CliConnection::open(options, io);              // nullptr: message printed
//     if (!connection) return 1;
//     RegisterAccess& access = connection->access();
//     ... on a failed operation: io.err << connection->lastStatus() ...
//
// Nothing is ever connected to unless --tcp, --rtu or --usb names it.

#include "cli/Args.h"
#include "cli/CommandTable.h"
#include "core/link/GatewayLink.h"
#include "core/link/LinkSettings.h"
#include "core/link/QtTransports.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"

#include <memory>
#include <optional>

namespace brisa {
class DaliChannel;
}

namespace brisa::cli {

struct ConnectionOptions {
    ConnectionMode mode = ConnectionMode::None;   // Tcp, Rtu or Usb
    QString host;                                 // --tcp HOST[:PORT]
    quint16 port = 502;
    int unit = 1;                                 // --unit (TCP unit id)
    QString device;                               // --rtu DEVICE / --usb DEVICE
    int baud = 19200;                             // --baud
    SerialParity parity = SerialParity::None;     // --parity none|even|odd
    bool twoStopBits = false;                     // --stop 1|2
    int address = 21;                             // --addr (RTU bus address)
    std::optional<int> retries;                   // --retries N (1..10)
    std::optional<int> timeoutMs;                 // --timeout MS (TCP 10..800, serial 20..5000)
    bool fixedTimeout = false;                    // --fixed-timeout: every attempt waits the whole timeout
    // --fast-poll (true) or --no-fast-poll (false); otherwise the data folder's link options.
    std::optional<bool> fastPoll;
};

// The usage lines of the options, for the commands' help texts.
extern const char* const ConnectionOptionsUsage;

// Takes the connection options out of `args`. Throws UsageError when none or more than one of
// --tcp/--rtu/--usb is given, or a value is malformed or out of range.
ConnectionOptions takeConnectionOptions(Args& args);

// The link settings for a command: the data folder's config.dat when it exists as a regular
// file (read only, never created), else the defaults (anything else at that path is named on
// `err` when given); then --retries and --timeout.
LinkSettingsRecord commandLinkSettings(const ConnectionOptions& options, std::ostream* err = nullptr);

// Prompts of the command line: messages go to stderr, questions are answered No, file
// dialogs are cancelled.
class StreamPrompts final : public Prompts {
public:
    explicit StreamPrompts(std::ostream& err) : err_(err) {}
    using Prompts::message;
    void message(const PromptMessage& message) override;
    bool askYesNo(const PromptMessage& question) override;
    std::optional<QString> openFileName(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> saveFileName(const QString&, const QString&) override { return std::nullopt; }

private:
    std::ostream& err_;
};

// Keeps the last status-line text (what the configurator's status line would show).
class LastStatus final : public StatusLine, public TransmissionIndicator {
public:
    void showStatus(const QString& text, WinColour colour = 0, bool = true) override
    {
        if (!text.isEmpty())
            last = text;
        lastColour = colour;
    }
    void flashTransmission() override {}
    QString last;
    WinColour lastColour = 0;
};

// An open connection of one command: transports, link and its services.
class CliConnection {
public:
    // Connects (TCP) or opens the port (RTU, USB). On failure prints the reason on io.err and
    // returns nullptr.
    static std::unique_ptr<CliConnection> open(const ConnectionOptions& options, Output& io);
    // The look after the frames: when DALI frames went out over this connection, register 29 is
    // read once more at its end. A bus fault that is on then (or a register that cannot be read)
    // leaves the command's result not known: it is said on stderr and the command ends with 1
    // (failedAfterCommand()).
    ~CliConnection();

    GatewayLink& link() { return *link_; }
    RegisterAccess& access() { return *link_; }
    // ProbeDevice at the unit of the options (USB: the programmer's address 1).
    bool probe();
    // The status-line text of the last failure (empty when none).
    QString lastStatus() const { return status_.last; }
    // Gives a DALI channel over this connection the fast reply poll when --fast-poll was given
    // or the data folder's link options switch it on (and --no-fast-poll was not given).
    void paceChannel(DaliChannel& channel);
    bool fastPoll() const { return fastPoll_; }

private:
    CliConnection(const ConnectionOptions& options, Output& io);

    ConnectionOptions options_;
    LinkSettingsRecord settings_;
    SystemClock clock_;
    StreamPrompts prompts_;
    LastStatus status_;
    TransactionCounter transactions_;
    QtTcpClient tcp_;
    QtSerialLine serial_;
    std::unique_ptr<GatewayLink> link_;
    std::ostream& err_;
    bool fastPoll_ = false;
};

// True once (then reset) when a connection of the command found the bus faulty, or its bus fault
// register unreadable, after the command's frames; runCli then ends the command with 1.
bool failedAfterCommand();

} // namespace brisa::cli
