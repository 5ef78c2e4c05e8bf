#pragma once

#include "core/report/ReportTask.h"

#include <functional>
#include <memory>
#include <optional>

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
// (as the profile save), its line pass in the background (the exchanges on a worker thread), so
// the window repaints, the progress row moves and "Отмена" is seen between units; the PDF by Qt's
// writer.
class ReportInstallation {
public:
    ReportInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannels& channels,
                       network::NetworkSubsystem& net, const profiles::OfflineDeviceStore& store);
    ~ReportInstallation();

    report::ReportTask& task() { return *task_; }
    void start();

    // The question for the site's name: by default a text field over the main window; tests put
    // their answers here.
    using SiteQuestion = std::function<std::optional<QString>(const QString& proposed)>;
    void setSiteQuestion(SiteQuestion question) { siteQuestion_ = std::move(question); }
    static constexpr const char* SiteLabel = "Название объекта для титульного листа:";

private:
    std::unique_ptr<report::ReportTask> task_;
    SiteQuestion siteQuestion_;
};

} // namespace brisa
