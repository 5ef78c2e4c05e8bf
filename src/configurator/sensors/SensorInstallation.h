#pragma once

#include "core/sensors/QuadrisSensor.h"
#include "core/sensors/SetupMode.h"

namespace brisa {

class ConfiguratorContext;
class MainWindow;
class SensorPage;
struct DaliChannels;

namespace network {
struct NetworkSubsystem;
}

// Puts the Quadris sensors into the configurator: the current-sensor record over the Quadris DALI
// channel, setup mode over the main channel, the page "Датчики Vantor-SEN" in its tab (shown by
// the network installation while the network holds a Quadris channel), its controls in the control
// lock and the closing question about sensors left in setup mode. The tuning, calibration,
// diagnostics and information windows plug into page().hooks(). The composition root keeps it:
//
//   sensors_ = std::make_unique<SensorInstallation>(ctx_, *main_, dali_->channels(), network_->network());
class SensorInstallation {
public:
    SensorInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannels& channels,
                       network::NetworkSubsystem& network);
    ~SensorInstallation();

    sensors::QuadrisSensor& quadris() { return quadris_; }
    sensors::SetupMode& setupMode() { return setupMode_; }
    SensorPage& page() { return *page_; }

private:
    sensors::QuadrisSensor quadris_;
    sensors::SetupMode setupMode_;
    SensorPage* page_ = nullptr; // owned by the main window's page container
};

} // namespace brisa
