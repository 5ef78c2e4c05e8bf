/*
 * Builds the Photix work page and its two dialogs, all parented to the main window. The page goes
 * into the window's Photix tab, its controls into the control lock, and every tooltip becomes a
 * window hint. Signals connect the three parts: the page asks for calibration and the dialog hands
 * the lux back to it. The dialog hides the main window while shown, and an information readout
 * fills the info dialog.
 */
#include "configurator/sensors/PhotixInstallation.h"

#include "configurator/sensors/PhotixCalibrationDialog.h"
#include "configurator/sensors/PhotixPage.h"
#include "configurator/sensors/SensorInfoDialog.h"
#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"

#include <QTabWidget>

namespace brisa {

PhotixInstallation::PhotixInstallation(ConfiguratorContext& context, MainWindow& window,
                                       network::NetworkSubsystem& network, DaliChannel& photixChannel)
{
    ConfiguratorContext* ctx = &context;
    // The mode is read through the context pointer on each call, so the page always sees the
    // current connection mode.
    page_ = new PhotixPage({network, photixChannel, context.process, context.status, context.prompts,
                            [ctx] { return ctx->mode(); }});
    window.setWorkPage(WorkPage::Photix, page_);
    page_->registerControls(context.controlLock);
    // Only children that already have a tooltip at this point are registered as hints.
    for (QWidget* w : page_->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty())
            window.registerHint(w, w->toolTip());
    MainWindow* main = &window;
    // The page polls its state only while the window's current page is the Photix work page.
    page_->setActivePageCheck([main] {
        QWidget* current = main->pageControl()->currentWidget();
        return current && current == main->workPage(WorkPage::Photix);
    });

    calibration_ = new PhotixCalibrationDialog(context.prompts, &window);
    info_ = new SensorInfoDialog(&window);
    PhotixPage* page = page_;
    PhotixCalibrationDialog* calibration = calibration_;
    SensorInfoDialog* info = info_;
    // Using the dialog as the connection's context ties this connection's lifetime to it.
    QObject::connect(page_, &PhotixPage::calibrationRequested, calibration_, [calibration] {
        calibration->show();
        calibration->raise();
        calibration->activateWindow();
    });
    QObject::connect(calibration_, &PhotixCalibrationDialog::luxEntered, page_,
                     [page](int lux) { page->finishCalibration(lux); });
    QObject::connect(calibration_, &PhotixCalibrationDialog::shown, main, [main] { main->hide(); });
    // Closing the dialog by any means, including after a value is entered, shows the main window
    // and its page control again.
    QObject::connect(calibration_, &PhotixCalibrationDialog::closed, main, [main] {
        main->show();
        main->pageControl()->show();
    });
    QObject::connect(page_, &PhotixPage::informationReady, info_, [info](const sensors::PhotixRecord& r) {
        info->setPictureVisible(false);
        // The second field has no Photix value and shows "--"; the picture is hidden for this
        // sensor.
        info->setTexts({r.model, QStringLiteral("--"), r.bootLoaderVersion, r.firmwareVersion, r.imVersion,
                        r.serialNumber});
        info->show();
        info->raise();
    });
}

} // namespace brisa
