#pragma once

#include "cli/DaliCommands.h"

namespace brisa::cli {

// "photix show|set|calibrate|identify" over a given opener (tests pass one over the in-process
// simulator; the registered command uses the connection options).
int runPhotixCommand(const QStringList& args, const LinkOpener& opener, Output& io);

extern const char* const PhotixUsage;

} // namespace brisa::cli
