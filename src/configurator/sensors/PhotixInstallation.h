#pragma once

namespace brisa {

class ConfiguratorContext;
class DaliChannel;
class MainWindow;
class PhotixCalibrationDialog;
class PhotixPage;
class SensorInfoDialog;

namespace network {
struct NetworkSubsystem;
}

// Puts the Photix page into the configurator: the page in its tab (pcPTX) over the Photix DALI
// channel, its controls in the control lock and hints, the calibration dialog (which hides the
// main window while it is open) and the sensor information window. The composition root keeps
// it:
//
//   photix_ = std::make_unique<PhotixInstallation>(ctx_, *main_, network_->network(), dali_->channels().photix);
class PhotixInstallation {
public:
    PhotixInstallation(ConfiguratorContext& context, MainWindow& window, network::NetworkSubsystem& network,
                       DaliChannel& photixChannel);

    PhotixPage& page() { return *page_; }
    PhotixCalibrationDialog& calibrationDialog() { return *calibration_; }
    SensorInfoDialog& infoDialog() { return *info_; }

private:
    // Owned by the main window (Qt parenting).
    PhotixPage* page_ = nullptr;
    PhotixCalibrationDialog* calibration_ = nullptr;
    SensorInfoDialog* info_ = nullptr;
};

} // namespace brisa
