#pragma once

#include <memory>

namespace brisa {

class ConfiguratorContext;
class DaliChannel;
class EmergencyPage;
class EmergencyPanel;
class MainWindow;

namespace network {
struct NetworkSubsystem;
}

// Puts the page "Аварийное освещение" into the configurator: the page in its tab (pcEmergency),
// its controller over the main DALI channel, its buttons in the control lock and hints. The page
// shows itself when the line has emergency gear; entering it reads the state of every unit.
class EmergencyInstallation {
public:
    EmergencyInstallation(ConfiguratorContext& context, MainWindow& window, network::NetworkSubsystem& network,
                          DaliChannel& mainChannel);
    ~EmergencyInstallation();

    EmergencyPage& page() { return *page_; }
    EmergencyPanel& panel() { return *panel_; }

private:
    EmergencyPage* page_ = nullptr; // owned by the main window (Qt parenting)
    std::unique_ptr<EmergencyPanel> panel_;
};

} // namespace brisa
