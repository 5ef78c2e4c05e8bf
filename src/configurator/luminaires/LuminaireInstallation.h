#pragma once

#include <memory>

namespace brisa {

class BrightnessCalculator;
class ConfiguratorContext;
class DaliChannel;
class LedTestPanel;
class LuminairePage;
class MainWindow;

namespace network {
struct NetworkSubsystem;
}

// Puts the luminaire configuration into the configurator: the page "Светильники DALI" in its
// tab over the network model and the main DALI channel, its controls in the control lock, the
// LED test panel, and the brightness calculator (tools menu, Ctrl+B, and the page's shortcut
// when the link settings offer it). The composition root keeps it:
//
//   luminaires_ = std::make_unique<LuminaireInstallation>(ctx_, *main_, dali_->channels().main,
//                                                         network_->network());
class LuminaireInstallation {
public:
    LuminaireInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannel& mainChannel,
                          network::NetworkSubsystem& network);
    ~LuminaireInstallation();

    LuminairePage& page() { return *page_; }
    LedTestPanel& testPanel() { return *testPanel_; }
    BrightnessCalculator& calculator() { return *calculator_; }

private:
    // Owned by the main window (Qt parenting).
    LuminairePage* page_ = nullptr;
    LedTestPanel* testPanel_ = nullptr;
    BrightnessCalculator* calculator_ = nullptr;
};

} // namespace brisa
