#pragma once

#include "cli/DaliCommands.h"

namespace brisa::cli {

// "ferrum build" and "ferrum decode" over a given opener (tests pass one over the in-process
// simulator; the registered command uses the connection options).
int runFerrumCommand(const QStringList& args, const LinkOpener& opener, Output& io);

extern const char* const FerrumUsage;

} // namespace brisa::cli
