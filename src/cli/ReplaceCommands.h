#pragma once

#include "cli/NetworkCommands.h"

#include <iosfwd>

namespace brisa::cli {

// "replace": a failed device replaced by a new one in one run, over the given opener. `in` is
// where the terminal's answers come from (the questions go to io.err); `clock` paces the
// extension's polls. Tests pass an opener over the in-process simulator, a ManualClock and a
// string stream of answers.
int runReplaceCommand(const QStringList& args, const NetworkLinkOpener& opener, Clock& clock, std::istream& in,
                      Output& io);


} // namespace brisa::cli
