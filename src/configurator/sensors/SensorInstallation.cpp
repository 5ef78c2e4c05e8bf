/*
 * Builds the Quadris sensor page and plugs it into the main window. The constructor makes the
 * sensor record over the Quadris channel and setup mode over the main channel, then creates the
 * page with its services and places it in the Sensors slot. It then adds the page's controls to
 * the control lock and its tooltips to the window's hints, and links network locate events and the
 * closing check to it.
 */
#include "configurator/sensors/SensorInstallation.h"

#include "configurator/sensors/SensorPage.h"
#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"
#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"

#include <QTabWidget>

namespace brisa {

// The members are built in declaration order, so quadris_ and setupMode_ exist before page_ is
// made, and the page's services hold references to both.
SensorInstallation::SensorInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannels& channels,
                                       network::NetworkSubsystem& network)
    : quadris_(channels.quadris, context.process), setupMode_(channels.main)
{
    // The lambdas below capture plain pointers, so the context and the window must outlive the
    // page that calls them.
    ConfiguratorContext* ctx = &context;
    MainWindow* w = &window;
    page_ = new SensorPage({network, channels.main, quadris_, setupMode_, context.process, context.prompts,
                            context.status, [ctx] { return ctx->mode(); },
                            [w] {
                                // The page counts as active only while it is the Sensors work
                                // page, the start screen is hidden and the tab control shows it;
                                // the page's state polling skips its ticks otherwise.
                                QWidget* page = w->workPage(WorkPage::Sensors);
                                return page && !w->startScreenShown() && w->pageControl()->currentWidget() == page;
                            }});
    window.setWorkPage(WorkPage::Sensors, page_);
    page_->registerControls(context.controlLock);
    for (QWidget* widget : page_->findChildren<QWidget*>())
        if (!widget->toolTip().isEmpty())
            window.registerHint(widget, widget->toolTip());
    // Locating a sensor from the network page refreshes this page fast.
    QObject::connect(&network.constructor, &network::NetworkConstructor::quadrisLocated, page_,
                     [page = page_](int) { page->refreshIn(100); });
    // On closing, the first callback tells whether sensors are still in setup mode, and the second
    // restores them through the page.
    sensors::SetupMode* setup = &setupMode_;
    context.closing.setSensorsInSetupHook([setup] { return setup->active(); },
                                          [page = page_] { page->restoreBeforeClosing(); });
}

SensorInstallation::~SensorInstallation() = default;

} // namespace brisa
