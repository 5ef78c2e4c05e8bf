#pragma once

#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"

#include <QString>

#include <functional>

namespace brisa {

// The monitor's executable name: "Vantor DALI Monitor.exe" on Windows, brisa-monitor elsewhere.
QString monitorExecutableName();

// StartMonitor: starts the bus monitor from the configurator's own folder (not the current
// directory, so it is found whatever the working directory is), passes it nothing and does
// not track it.
class MonitorLauncher {
public:
    // Starts a program detached; true when it started.
    using Starter = std::function<bool(const QString& program)>;

    MonitorLauncher(StatusLine& status, Prompts& prompts, QString programFolder, Starter starter = {});

    QString monitorPath() const;
    bool start();

private:
    StatusLine& status_;
    Prompts& prompts_;
    QString folder_;
    Starter starter_;
};

} // namespace brisa
