#pragma once

#include "core/report/ReportTask.h"

#include <QTimer>

#include <memory>

namespace brisa {

class ConfiguratorContext;
struct DaliChannels;
class MainWindow;
namespace network {
struct NetworkSubsystem;
}
namespace profiles {
class OfflineDeviceStore;
}

// Puts "Файл" -> "Отчет о наладке…" into the configurator: the report task on the Quadris channel
// (as the profile save), one step per event-loop turn from a zero timer, so the window repaints,
// the progress row moves and "Отмена" is seen between steps; the PDF by Qt's writer.
class ReportInstallation {
public:
    ReportInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannels& channels,
                       network::NetworkSubsystem& net, const profiles::OfflineDeviceStore& store);
    ~ReportInstallation();

    report::ReportTask& task() { return *task_; }
    void start();
    QTimer& stepTimer() { return stepTimer_; }

private:
    std::unique_ptr<report::ReportTask> task_;
    QTimer stepTimer_;
};

} // namespace brisa
