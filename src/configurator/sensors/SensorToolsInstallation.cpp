/*
 * Builds the four sensor tool windows as children of the main window and wires them to the sensor
 * page's hooks and, when given, to the luminaire page's signals. The page reports each readout's
 * motion threshold through thresholdRead, and the motion tuning hook needs that value before it
 * may open. Closing a tuning or calibration window makes the page read its channel again. The
 * diagnostics object gets its retry count from the settings through a function, and the shared
 * information dialog is filled from the sensor record.
 */
#include "configurator/sensors/SensorToolsInstallation.h"

#include "configurator/luminaires/LuminairePage.h"
#include "configurator/sensors/LuxCalibrationDialog.h"
#include "configurator/sensors/SensorDiagnosticsWindow.h"
#include "configurator/sensors/SensorInfoDialog.h"
#include "configurator/sensors/SensorInstallation.h"
#include "configurator/sensors/SensorPage.h"
#include "configurator/sensors/SensorTuningDialogs.h"
#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"
#include "core/dali/DaliChannel.h"
#include "core/sensors/QuadrisCodes.h"
#include "widgets/FlatButton.h"

namespace brisa {
namespace {

// A setting of zero or less falls back to 3 retries; e.g. retryCount 5 gives 5, 0 gives 3.
int retryCount(const ConfiguratorContext& ctx) { return ctx.settings.retryCount > 0 ? ctx.settings.retryCount : 3; }

} // namespace

SensorToolsInstallation::SensorToolsInstallation(ConfiguratorContext& ctx, MainWindow& window, DaliChannels& channels,
                                                 SensorInstallation& sensors, LuminairePage* luminaires,
                                                 SensorInfoDialog& sensorInfo)
    : diagnostics_(channels.quadris, [&ctx] { return retryCount(ctx); })
    , info_(sensorInfo)
{
    DaliChannel& quadris = channels.quadris;
    motion_ = new MotionTuningDialog(quadris, ctx.process, &window);
    light_ = new LightTuningDialog(quadris, ctx.process, &window);
    calibration_ = new LuxCalibrationDialog(quadris, ctx.process, ctx.prompts, &window, &window);
    diagnosticsWindow_ = new SensorDiagnosticsWindow(diagnostics_, ctx.process, &window);

    SensorPage& page = sensors.page();
    sensors::QuadrisSensor& record = sensors.quadris();
    SensorPageHooks& hooks = page.hooks();
    // Kept here for the motion tuning hook: nullopt after a readout whose threshold did not
    // answer.
    hooks.thresholdRead = [this](std::optional<int> threshold) { threshold_ = threshold; };
    hooks.openMotionTuning = [this, &record, &ctx] {
        // The window writes its threshold when it opens: only one this sensor answered.
        const int address = record.record().motionAddress;
        // Refuses without a threshold or with an address outside 0..MaxShortAddress. The message
        // names the channel as A<address> when the address is in range, else as DALI.
        if (!threshold_ || address < 0 || address > dali::MaxShortAddress) {
            const QString device = address >= 0 && address <= dali::MaxShortAddress ? QStringLiteral("A%1").arg(address)
                                                                                    : QStringLiteral("DALI");
            ctx.prompts.message(QString::fromUtf8("Устройство %1 не ответило: порог").arg(device),
                                QString::fromUtf8("Ошибка"), PromptIcon::Error);
            return;
        }
        motion_->openFor(address, *threshold_);
    };
    // The page's bPIRViz button, looked up by object name, turns red while the window is open and
    // blue again after. On closing, the page reads its channel after 20 ms.
    motion_->openChanged = [&page](bool open) {
        if (auto* button = page.findChild<FlatButton*>(QStringLiteral("bPIRViz")))
            button->setNormalColour(open ? WinColour(sensors::sensor_colours::Red)
                                         : WinColour(sensors::sensor_colours::ButtonBlue));
        if (!open)
            page.refreshIn(20);
    };
    hooks.openLightTuning = [this](int address) { light_->openFor(address); };
    // Closing light tuning starts the page's readout at once, with no delay.
    light_->closed = [&page] { page.runReadout(); };
    hooks.openCalibration = [this, &record] {
        const sensors::QuadrisRecord& r = record.record();
        calibration_->openFor(r.lightAddress,
                              r.group <= dali::MaxGroup ? std::optional<int>(r.group) : std::nullopt);
    };
    // After calibration the main window also goes back to its work pages.
    calibration_->closed = [&page, &window] {
        page.runReadout();
        window.showWorkPages();
    };
    hooks.openDiagnostics = [this](int address) {
        diagnosticsWindow_->open();
        diagnosticsWindow_->diagnose(address);
    };
    // Only re-diagnoses while the window is open; a readout never opens it.
    hooks.channelRead = [this](int address) {
        if (diagnosticsWindow_->isOpen())
            diagnosticsWindow_->diagnose(address);
    };
    hooks.stopDiagnosticsUpdate = [this] { diagnosticsWindow_->stopLive(); };
    hooks.showSensorInfo = [this, &record] {
        const sensors::QuadrisRecord& r = record.record();
        // Each call shows the picture, refills the texts and raises the dialog, even when it is
        // already shown.
        info_.setPictureVisible(true);
        info_.setTexts({r.model, r.modification, r.bootLoaderVersion, r.firmwareVersion, r.imVersion, r.serialNumber});
        info_.show();
        info_.raise();
        info_.activateWindow();
    };

    // Without a luminaire page, only the sensor page drives the diagnostics window.
    if (luminaires) {
        QObject::connect(luminaires, &LuminairePage::diagnosticsWindowRequested, diagnosticsWindow_,
                         [this] { diagnosticsWindow_->open(); });
        QObject::connect(luminaires, &LuminairePage::diagnosticsRefreshRequested, diagnosticsWindow_, [this](int address) {
            if (diagnosticsWindow_->isOpen())
                diagnosticsWindow_->diagnose(address);
        });
    }
}

SensorToolsInstallation::~SensorToolsInstallation() = default;

} // namespace brisa
