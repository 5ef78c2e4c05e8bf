#pragma once

#include "cli/CommandTable.h"
#include "cli/NetworkCommands.h"

namespace brisa::cli {

// Runs "report" with the arguments after "report", over the given opener (tests pass one over the
// in-process simulator). `interactive` draws the progress line. The PDF needs a QGuiApplication.
int runReportCommand(const QStringList& args, const NetworkLinkOpener& opener, Clock& clock, bool interactive,
                     Output& io);

} // namespace brisa::cli
