#pragma once

#include "cli/NetworkCommands.h"

namespace brisa::cli {

// The "emergency" commands (emergency luminaires of device type 1: list, status, tests, stop,
// identify, settings, the test log) over the given opener; `clock` paces the polls that follow a
// test. Tests pass an opener over the in-process simulator and a ManualClock.
int runEmergencyCommand(const QStringList& args, const NetworkLinkOpener& opener, Clock& clock, Output& io);

} // namespace brisa::cli
