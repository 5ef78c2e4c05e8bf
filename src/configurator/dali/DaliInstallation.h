#pragma once

#include "core/dali/DaliChannel.h"
#include "core/dali/OfflineStore.h"
#include "core/gateway/GatewayAdmin.h"
#include "core/platform/Colours.h"

#include <QTimer>

#include <memory>

namespace brisa {

class CommandManagerWindow;
class ConfiguratorContext;
class DeviceInfoDialog;
class FlatButton;
class GatewayPage;
class MainWindow;
class RegisterViewDialog;

// Puts the DALI command service and the gateway administration into the configurator: the three
// DALI channels (the main one on the program's operation lock flags), the gateway page in its
// tab with its 1 s bus fault watch, the command manager (tools menu and the page's button), the
// register view, the device information box (menu "О шлюзе"), the reboot of bReset and the
// "Считать" of both settings groups after a gateway connection. The composition root keeps it:
//
//   dali_ = std::make_unique<DaliInstallation>(ctx_, *main_);
//   ... NetworkInstallation(ctx_, *main_, dali_->channels().main, *ctx_.registers) ...
//
// Until the offline store of editor mode is plugged in with setOfflineStore(), an empty store
// answers the channels in editor mode.
class DaliInstallation {
public:
    DaliInstallation(ConfiguratorContext& context, MainWindow& window);
    ~DaliInstallation();

    DaliChannels& channels() { return *channels_; }
    gateway::GatewayAdmin& admin() { return *admin_; }
    void setOfflineStore(OfflineStore& store) { channels_->setOfflineStore(store); }

    GatewayPage& page() { return *page_; }
    CommandManagerWindow& commandManager() { return *manager_; }
    RegisterViewDialog& registerView() { return *registerView_; }
    DeviceInfoDialog& deviceInfo() { return *deviceInfo_; }

    // bReset flashes in the error colour for 2 s after a settings save and on reboot (tReset).
    void flashResetButton();
    // Both "Считать" of the gateway page: TCP, then RTU when TCP was read.
    void fillLinkSettings();
    QTimer& resetFlashTimer() { return tReset_; }

private:
    void dropConnection();

    ConfiguratorContext& ctx_;
    EmptyOfflineStore emptyStore_;
    std::unique_ptr<DaliChannels> channels_;
    std::unique_ptr<gateway::GatewayAdmin> admin_;
    // Owned by the main window (Qt parenting).
    GatewayPage* page_ = nullptr;
    CommandManagerWindow* manager_ = nullptr;
    RegisterViewDialog* registerView_ = nullptr;
    DeviceInfoDialog* deviceInfo_ = nullptr;
    FlatButton* resetButton_ = nullptr; // the main window's bReset
    WinColour resetColour_ = 0;
    QTimer tReset_;
};

} // namespace brisa
