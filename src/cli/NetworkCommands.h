#pragma once

#include "cli/Args.h"
#include "cli/CommandTable.h"

#include <functional>
#include <memory>
#include <optional>

namespace brisa {
class Clock;
class DaliChannel;
class RegisterAccess;
} // namespace brisa

namespace brisa::cli {

// The gateway a network command works on: the register access, the link's retry count, and
// whatever keeps the connection open for the command's lifetime.
struct NetworkLink {
    RegisterAccess* access = nullptr;
    int retries = 3;
    std::shared_ptr<void> keepAlive;
    // Called on every DALI channel made over this link (the fast reply poll); may be empty.
    std::function<void(DaliChannel&)> paceChannel;
};

// Opens the link from the connection options left in args (consuming them); nullopt after
// printing the reason on io.err.
using NetworkLinkOpener = std::function<std::optional<NetworkLink>(Args& args, Output& io)>;

// The opener of the program: the common connection options, then a probe of the gateway.
std::optional<NetworkLink> openNetworkLink(Args& args, Output& io);

// Runs one of the network commands ("scan", "commission", "readdress", "delete", "group",
// "locate") over the given opener. `clock` paces the 500 ms compilation poll. `interactive`
// draws the compilation's progress line (a terminal).
int runNetworkCommand(const QString& command, const QStringList& args, const NetworkLinkOpener& opener, Clock& clock,
                      bool interactive, Output& io);

} // namespace brisa::cli
