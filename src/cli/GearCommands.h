#pragma once

#include "cli/NetworkCommands.h"

namespace brisa::cli {

// The "gear" commands (luminaire settings readout, store, files, test frames) over the given
// opener; `clock` carries the write-to-all pauses. Tests pass an opener over the in-process
// simulator and a ManualClock.
int runGearCommand(const QStringList& args, const NetworkLinkOpener& opener, Clock& clock, Output& io);
// The "level" commands (the brightness calculator's conversions); no connection.
int runLevelCommand(const QStringList& args, Output& io);

} // namespace brisa::cli
