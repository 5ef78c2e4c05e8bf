/*
 * Wires the luminaire page into the main window. It builds the page from the context's services
 * and registers the page, its controls and its tooltips with the window. It also creates the test
 * panel and brightness calculator, which the page and the menu open. Closing the test panel makes
 * the page read the luminaire again.
 */
#include "configurator/luminaires/LuminaireInstallation.h"

#include "configurator/luminaires/BrightnessCalculator.h"
#include "configurator/luminaires/LedTestPanel.h"
#include "configurator/luminaires/LuminairePage.h"
#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"

#include <algorithm>

namespace brisa {

LuminaireInstallation::LuminaireInstallation(ConfiguratorContext& context, MainWindow& window,
                                             DaliChannel& mainChannel, network::NetworkSubsystem& network)
{
    ConfiguratorContext* ctx = &context;
    // The lambdas read the context each time they are called, so later changes to the mode and
    // settings take effect. The retry count is clamped to 1..10.
    page_ = new LuminairePage({network, mainChannel, context.process, context.clock, context.prompts, context.status,
                               [ctx] { return ctx->mode(); },
                               [ctx] { return std::clamp(static_cast<int>(ctx->settings.retryCount), 1, 10); },
                               [ctx] { return ctx->settings.showCalculator != 0; }});
    window.setWorkPage(WorkPage::Luminaires, page_);
    page_->registerControls(context.controlLock);
    // Closing the application asks the page whether it holds unwritten settings.
    context.closing.setUnwrittenSettingsHook([page = page_] { return page->unwritten(); });
    // Only widgets that exist at this point and carry a tooltip get a hint.
    for (QWidget* w : page_->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty())
            window.registerHint(w, w->toolTip());

    // The panel shares the page's single-action runner, so its frames queue with the page's own
    // actions.
    testPanel_ = new LedTestPanel(page_->singleActions(), &window);
    calculator_ = new BrightnessCalculator(&window);
    window.setMenuHandler(MenuItem::Calculator, [c = calculator_] { c->open(); });
    QObject::connect(page_, &LuminairePage::calculatorRequested, calculator_, &BrightnessCalculator::open);
    QObject::connect(page_, &LuminairePage::testPanelRequested, testPanel_,
                     [panel = testPanel_](int address, std::optional<int> level) { panel->openFor(address, level); });
    QObject::connect(page_, &LuminairePage::testPanelCloseRequested, testPanel_, [panel = testPanel_] {
        // This hides the panel directly, not through the done() override, which is where closed()
        // is emitted.
        if (panel->isVisible())
            panel->hide();
    });
    QObject::connect(testPanel_, &LedTestPanel::closed, page_, &LuminairePage::readAfterTestPanel);
}

LuminaireInstallation::~LuminaireInstallation() = default;

} // namespace brisa
