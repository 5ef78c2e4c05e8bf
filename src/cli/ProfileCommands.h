#pragma once

#include "cli/CommandTable.h"
#include "cli/NetworkCommands.h"
#include "core/profiles/ProfileComparison.h"

namespace brisa::cli {

// Runs "profile save|load|show|check" with the arguments after "profile", over the given opener
// (tests pass one over the in-process simulator). `interactive` draws the progress line.
int runProfileCommand(const QStringList& args, const NetworkLinkOpener& opener, Clock& clock, bool interactive,
                      Output& io);

// The line `profile check` prints for a difference ("A5 Max: profile 250, line 100").
QString differenceText(const profiles::PlanDifference& difference);

} // namespace brisa::cli
