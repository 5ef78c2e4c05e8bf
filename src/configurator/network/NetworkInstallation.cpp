#include "configurator/network/NetworkInstallation.h"

#include "configurator/network/NetworkPage.h"
#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"
#include "core/dali/DaliChannel.h"

#include <algorithm>

namespace brisa {

NetworkInstallation::NetworkInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannel& mainChannel,
                                         RegisterAccess& registers)
{
    ConfiguratorContext* ctx = &context;
    net_ = std::make_unique<network::NetworkSubsystem>(network::NetworkSubsystem::Services{
        registers, mainChannel, context.process, context.clock, context.prompts, context.status,
        [ctx] { return std::clamp(static_cast<int>(ctx->settings.retryCount), 1, 10); }});
    RegisterAccess* access = &registers;
    page_ = new NetworkPage(*net_, [access] { return access->mode(); });
    window.setWorkPage(WorkPage::NetworkConstructor, page_);
    page_->registerControls(context.controlLock);
    for (QWidget* w : page_->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty())
            window.registerHint(w, w->toolTip());
    window.setMenuHandler(MenuItem::NetCompManager, [page = page_] { page->openCompilationManager(); });

    network::NetworkSubsystem* net = net_.get();
    context.connectionHooks.markDeviceListForSearch = [net] { net->model.setUseDefaultNames(true); };
    QObject::connect(&window, &MainWindow::workPagesEntered, page_, [net] { net->model.rebuildNetworkViews(); });
    QObject::connect(&net_->model, &network::NetworkModel::viewsRebuilt, page_, [net, w = &window] {
        const network::PageVisibility pages = net->model.views().pages;
        w->setWorkPageVisible(WorkPage::Luminaires, pages.luminaires);
        w->setWorkPageVisible(WorkPage::Sensors, pages.quadris);
        w->setWorkPageVisible(WorkPage::Photix, pages.photix);
        w->setWorkPageVisible(WorkPage::Emergency, pages.emergency);
    });
}

NetworkInstallation::~NetworkInstallation() = default;

void NetworkInstallation::firstShow()
{
    net_->model.initNetworkModel();
    net_->model.resetNetworkModel();
}

} // namespace brisa
