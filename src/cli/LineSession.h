#pragma once

#include "cli/Args.h"
#include "cli/CommandTable.h"
#include "cli/NetworkCommands.h"
#include "core/dali/DaliChannel.h"
#include "core/link/RegisterAccess.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/profiles/OfflineDeviceStore.h"
#include "core/profiles/ProfileTasks.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"

#include <memory>
#include <ostream>

// The DALI services of the profile and report commands over one opened link.
namespace brisa::cli {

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
    profiles::OfflineDeviceStore store;
    DaliChannel channel;
    ProcessRecord process;
    network::NetworkSubsystem net;
    profiles::ProfileChanges changes;
    profiles::ProfileServices services;
};

// Opens the link (taking the connection options out of args) and the services over it; then
// FILE is the one positional argument left.
inline std::unique_ptr<Session> openSession(Args& args, const NetworkLinkOpener& opener, Clock& clock, Output& io, bool yes)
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

} // namespace brisa::cli
