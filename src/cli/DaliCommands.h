#pragma once

#include "cli/Args.h"
#include "cli/CommandTable.h"

#include <functional>
#include <memory>

namespace brisa {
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
};

// Opens the connection described by the connection options in args (consuming them); nullptr
// after printing the reason on io.err when it cannot.
using LinkOpener = std::function<std::unique_ptr<OpenedLink>(Args& args, Output& io)>;

// The "dali" and "gateway" commands over a given opener (tests pass one over the in-process
// simulator). The commands registered in the table use the link's connection options.
int runDaliCommand(const QStringList& args, const LinkOpener& opener, Output& io);
int runGatewayCommand(const QStringList& args, const LinkOpener& opener, Output& io);

extern const char* const DaliUsage;
extern const char* const GatewayUsage;

} // namespace brisa::cli
