#pragma once

#include "cli/CommandTable.h"
#include "cli/NetworkCommands.h"

namespace brisa::cli {

// Runs "profile save|load|show|check" with the arguments after "profile", over the given opener
// (tests pass one over the in-process simulator). `interactive` draws the progress line.
int runProfileCommand(const QStringList& args, const NetworkLinkOpener& opener, Clock& clock, bool interactive,
                      Output& io);

} // namespace brisa::cli
