#pragma once

#include "core/sensors/SensorDiagnostics.h"

#include <memory>

namespace brisa {

class ConfiguratorContext;
class LightTuningDialog;
class LuminairePage;
class LuxCalibrationDialog;
class MainWindow;
class MotionTuningDialog;
class SensorDiagnosticsWindow;
class SensorInfoDialog;
class SensorInstallation;
struct DaliChannels;

// Puts the sensor tools into the configurator: the motion and light tuning windows, the lux
// calibration, the diagnostics window (opened by "+" in the sensor list and, without a diagnosis,
// in the luminaire list, and diagnosing again after every readout of either page while open) and
// the sensor information window. It fills the sensor page's hooks. The composition root keeps it:
//
//   sensorTools_ = std::make_unique<SensorToolsInstallation>(ctx_, *main_, dali_->channels(), *sensors_,
//                                                            &luminaires_->page(), photix_->infoDialog());
class SensorToolsInstallation {
public:
    SensorToolsInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannels& channels,
                            SensorInstallation& sensors, LuminairePage* luminaires, SensorInfoDialog& sensorInfo);
    ~SensorToolsInstallation();

    MotionTuningDialog& motionTuning() { return *motion_; }
    LightTuningDialog& lightTuning() { return *light_; }
    LuxCalibrationDialog& calibration() { return *calibration_; }
    SensorDiagnosticsWindow& diagnostics() { return *diagnosticsWindow_; }
    SensorInfoDialog& sensorInfo() { return info_; }

private:
    sensors::SensorDiagnostics diagnostics_;
    std::optional<int> threshold_; // the motion threshold of the page's last readout, when it answered
    // Owned by the main window (Qt parenting).
    MotionTuningDialog* motion_ = nullptr;
    LightTuningDialog* light_ = nullptr;
    LuxCalibrationDialog* calibration_ = nullptr;
    SensorDiagnosticsWindow* diagnosticsWindow_ = nullptr;
    SensorInfoDialog& info_; // shared with the Photix page
};

} // namespace brisa
