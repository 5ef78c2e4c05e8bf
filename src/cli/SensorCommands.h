#pragma once

#include "cli/NetworkCommands.h"

namespace brisa::cli {

// Runs "sensor show|set|identify|locate|setup-mode ..." (the arguments after "sensor") over the
// given opener. `setupFile` is where setup mode keeps the saved working states between
// invocations (the data folder's sensor-setup.json in the program).
int runSensorCommand(const QStringList& args, const NetworkLinkOpener& opener, const QString& setupFile, Output& io);

} // namespace brisa::cli
