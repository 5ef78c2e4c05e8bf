#pragma once

#include "cli/Args.h"
#include "cli/CommandTable.h"

#include <functional>
#include <memory>

namespace brisa {
class Clock;
class DaliChannel;
class RegisterAccess;
}

namespace brisa::cli {

// A connection opened for one command: the register access, the retry count of the link settings
// and how to drop the connection (used by the reboot).
struct OpenedLink {
    std::unique_ptr<RegisterAccess> owned;
    RegisterAccess* access = nullptr;
    int retries = 3;
    std::function<void()> drop;
    std::shared_ptr<void> keepAlive; // whatever the access lives in
    // Called on every DALI channel made over this link (the fast reply poll); may be empty.
    std::function<void(DaliChannel&)> paceChannel;
};

// Opens the connection described by the connection options in args (consuming them); nullptr
// after printing the reason on io.err when it cannot.
using LinkOpener = std::function<std::unique_ptr<OpenedLink>(Args& args, Output& io)>;

// The "dali" and "gateway" commands over a given opener (tests pass one over the in-process
// simulator). The commands registered in the table use the link's connection options.
int runDaliCommand(const QStringList& args, const LinkOpener& opener, Output& io);
// `clock` carries the 20 ms pauses of the information refresh (a ManualClock in tests).
int runGatewayCommand(const QStringList& args, const LinkOpener& opener, Output& io);
int runGatewayCommand(const QStringList& args, const LinkOpener& opener, Output& io, Clock& clock);

// The opener of the registered commands: the link's connection options (--tcp HOST[:PORT],
// --rtu DEVICE, --usb DEVICE ...), then a probe of the device.
LinkOpener connectionOpener();

extern const char* const DaliUsage;
extern const char* const GatewayUsage;

} // namespace brisa::cli
