#pragma once

#include "core/network/NetworkSubsystem.h"
#include "core/network/ReplacementJob.h"

#include <memory>

namespace brisa {

class ConfiguratorContext;
class DaliChannel;
class MainWindow;
class NetworkPage;
class RegisterAccess;
class ReplacementView;

// Puts the network subsystem into the configurator: the model and its services over the main
// DALI channel and the program's process record, the page "Конструктор сети" in its tab, the
// tools-menu entry of the compilation manager, the page's controls in the control lock, the
// connection hook that makes the next search give default names, the model's first-show reset,
// and the visibility of the luminaire, Quadris and Photix pages. The composition root keeps it:
//
//   network_ = std::make_unique<NetworkInstallation>(ctx_, *main_, mainChannel, *ctx_.registers);
//   addFirstShowStep([this] { network_->firstShow(); });
class NetworkInstallation {
public:
    NetworkInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannel& mainChannel,
                        RegisterAccess& registers);
    ~NetworkInstallation();

    network::NetworkSubsystem& network() { return *net_; }
    NetworkPage& page() { return *page_; }
    network::ReplacementJob& replacement() { return *replacement_; }
    ReplacementView& replacementView() { return *replacementView_; }
    // InitNetworkModel at the first showing of the main window.
    void firstShow();

private:
    std::unique_ptr<network::NetworkSubsystem> net_;
    NetworkPage* page_ = nullptr; // owned by the main window's page container
    std::unique_ptr<network::ReplacementJob> replacement_;
    ReplacementView* replacementView_ = nullptr; // owned by the page
    // "Замена устройства": the plan, the mode check, then the job in the background.
    void startReplacement(ConfiguratorContext& context, std::vector<profiles::ProfileRecord> plan);
};

} // namespace brisa
