/*
 * Builds the emergency page and its controller, then wires them into the main window. The page
 * goes into the window's emergency work-page slot. The panel gets its services from the context: a
 * retry count clamped to 1..10, and a connected check that is true only for the Tcp, Rtu and Usb
 * modes. Every page button joins the control lock, and every tooltipped widget becomes a window
 * hint. The panel refreshes when the emergency tab is entered while no job runs.
 */
#include "configurator/emergency/EmergencyInstallation.h"

#include "configurator/emergency/EmergencyPage.h"
#include "configurator/emergency/EmergencyPanel.h"
#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"
#include "core/network/NetworkSubsystem.h"
#include "widgets/ControlRegistration.h"

#include <QTabWidget>

#include <algorithm>

namespace brisa {

EmergencyInstallation::EmergencyInstallation(ConfiguratorContext& context, MainWindow& window,
                                             network::NetworkSubsystem& network, DaliChannel& mainChannel)
{
    // The lambdas keep this pointer after the constructor returns, so the context must outlive the
    // panel.
    ConfiguratorContext* ctx = &context;
    page_ = new EmergencyPage;
    window.setWorkPage(WorkPage::Emergency, page_);
    panel_ = std::make_unique<EmergencyPanel>(
        *page_,
        EmergencyPanel::Services{network.model, mainChannel, context.status, context.prompts,
                                 [ctx] { return std::clamp(static_cast<int>(ctx->settings.retryCount), 1, 10); },
                                 [ctx] {
                                     const ConnectionMode m = ctx->mode();
                                     return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu
                                         || m == ConnectionMode::Usb;
                                 }});
    for (QWidget* w : page_->lockables())
        context.controlLock.addLockable(enabler(w));
    for (QWidget* w : page_->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty())
            window.registerHint(w, w->toolTip());
    EmergencyPanel* panel = panel_.get();
    MainWindow* main = &window;
    // The lambda holds raw pointers to the window and the panel. Using page_ as the context object
    // ends the connection when the page is destroyed.
    QObject::connect(window.pageControl(), &QTabWidget::currentChanged, page_, [main, panel](int) {
        // Any other tab change does nothing. Entering the page while a job runs skips the refresh
        // instead of queueing it.
        if (main->pageControl()->currentWidget() == main->workPage(WorkPage::Emergency) && !panel->busy())
            panel->refresh();
    });
}

// Defaulted here, where EmergencyPanel is a complete type, because the header only
// forward-declares it for the unique_ptr.
EmergencyInstallation::~EmergencyInstallation() = default;

} // namespace brisa
