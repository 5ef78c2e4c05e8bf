#include "configurator/report/ReportInstallation.h"

#include "configurator/dali/DaliInstallation.h"
#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"
#include "core/network/NetworkSubsystem.h"
#include "reportpdf/ReportPdf.h"

namespace brisa {

ReportInstallation::ReportInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannels& channels,
                                       network::NetworkSubsystem& net, const profiles::OfflineDeviceStore& store)
{
    ConfiguratorContext* ctx = &context;
    task_ = std::make_unique<report::ReportTask>(report::ReportTaskServices{
        net.model, channels.quadris, context.process, context.prompts, context.status, store,
        [ctx] { return ctx->settings.retryCount > 0 ? ctx->settings.retryCount : 3; },
        [](const report::CommissioningReport& r, const QString& path) { return report::writeReportPdf(r, path); },
        [] { return QDateTime::currentDateTime(); }});
    window.setMenuHandler(MenuItem::Report, [this] { start(); });
}

ReportInstallation::~ReportInstallation() = default;

void ReportInstallation::start()
{
    if (task_->start())
        task_->runInBackground();
}

} // namespace brisa
