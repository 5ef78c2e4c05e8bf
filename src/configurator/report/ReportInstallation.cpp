/*
 * Adds the commissioning report to the configurator. The constructor builds the report task from
 * the context's services, a PDF writer, a clock and a site-name question, then binds the Report
 * menu item to start(). start() runs the task in the background only when the task's own start()
 * accepts it.
 */
#include "configurator/report/ReportInstallation.h"

#include "configurator/dali/DaliInstallation.h"
#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"
#include "core/network/NetworkSubsystem.h"
#include "reportpdf/ReportPdf.h"

#include <QInputDialog>
#include <QLineEdit>

namespace brisa {

ReportInstallation::ReportInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannels& channels,
                                       network::NetworkSubsystem& net, const profiles::OfflineDeviceStore& store)
{
    ConfiguratorContext* ctx = &context;
    task_ = std::make_unique<report::ReportTask>(report::ReportTaskServices{
        net.model, channels.quadris, context.process, context.prompts, context.status, store,
        [ctx] { return ctx->settings.retryCount > 0 ? ctx->settings.retryCount : 3; },
        [](const report::CommissioningReport& r, const QString& path) { return report::writeReportPdf(r, path); },
        [] { return QDateTime::currentDateTime(); },
        [this](const QString& proposed) { return siteQuestion_(proposed); },
        /*pdfInBackground=*/true});
    MainWindow* owner = &window;
    siteQuestion_ = [owner](const QString& proposed) -> std::optional<QString> {
        bool ok = false;
        const QString site = QInputDialog::getText(owner, QStringLiteral("Отчет о наладке"),
                                                   QString::fromUtf8(SiteLabel), QLineEdit::Normal, proposed, &ok);
        // Cancelling the input dialog gives nullopt rather than an empty site name.
        return ok ? std::optional<QString>(site) : std::nullopt;
    };
    window.setMenuHandler(MenuItem::Report, [this] { start(); });
}

ReportInstallation::~ReportInstallation() = default;

void ReportInstallation::start()
{
    if (task_->start())
        task_->runInBackground();
}

} // namespace brisa
