#pragma once

#include "configurator/shell/ConfiguratorContext.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace brisa {

class AboutDialog;
class ConnectionDialog;
class DaliInstallation;
class FerrumPage;
class PhotixInstallation;
class EmergencyInstallation;
class LinkSettingsDialog;
class LuminaireInstallation;
class MainWindow;
class MonitorLauncher;
class NetworkInstallation;
class SensorInstallation;
class SensorToolsInstallation;
class ProfileInstallation;
class ReportInstallation;

// The composition root of Brisa Configurator: makes the program-wide objects (the context), the
// main window and every dialog once, wires the menus, and runs the first-show sequence.
// Pages and services of other subsystems are added in installSubsystems() (ConfiguratorApp.cpp),
// one or two lines each.
class ConfiguratorApp {
public:
    struct Options {
        QString programFolder;                    // where the monitor executable is looked for
        std::function<void(const QUrl&)> openUrl; // default: the desktop's browser
        std::unique_ptr<TcpClient> tcp;           // default: the Qt TCP client
        std::unique_ptr<SerialLine> serial;       // default: the Qt serial line
    };

    ConfiguratorApp(Clock& clock, Prompts& prompts, Options options);
    ~ConfiguratorApp();

    ConfiguratorContext& context() { return ctx_; }
    MainWindow& mainWindow() { return *main_; }
    LinkSettingsDialog& settingsDialog() { return *settingsDialog_; }
    AboutDialog& aboutDialog() { return *about_; }
    ConnectionDialog& connectionDialog() { return *connectionDialog_; }
    QTimer& autoConnectTimer() { return autoConnect_; }
    MonitorLauncher& monitorLauncher() { return *monitor_; }
    DaliInstallation& dali() { return *dali_; }
    NetworkInstallation& network() { return *network_; }
    LuminaireInstallation& luminaires() { return *luminaires_; }
    SensorInstallation& sensors() { return *sensors_; }
    ProfileInstallation& profiles() { return *profiles_; }
    ReportInstallation& reports() { return *reports_; }
    FerrumPage& ferrumPage() { return *ferrumPage_; }
    PhotixInstallation& photix() { return *photix_; }
    EmergencyInstallation& emergency() { return *emergency_; }

    // Steps run first when the main window is first shown, before the settings are loaded (for
    // example resetting the network model and its names).
    void addFirstShowStep(std::function<void()> step) { firstShow_.push_back(std::move(step)); }

    // First show: load the settings, apply the hints, start the automatic connection when asked,
    // empty status line; then show the window.
    void start();

private:
    void wireMenus();
    void wireConnections();
    void redrawConnectionState();
    void installSubsystems();
    void runFirstShow();

    ConfiguratorContext ctx_;
    Options options_;
    std::unique_ptr<MainWindow> main_;
    LinkSettingsDialog* settingsDialog_ = nullptr; // parented to the main window
    AboutDialog* about_ = nullptr;
    ConnectionDialog* connectionDialog_ = nullptr;
    QTimer autoConnect_;
    std::unique_ptr<MonitorLauncher> monitor_;
    std::unique_ptr<DaliInstallation> dali_; // DALI channels, gateway page, command manager
    std::unique_ptr<NetworkInstallation> network_; // network model, constructor page, compilation
    std::unique_ptr<LuminaireInstallation> luminaires_; // luminaire page, test panel, calculator
    std::unique_ptr<SensorInstallation> sensors_;  // Quadris record, setup mode, sensor page
    std::unique_ptr<ProfileInstallation> profiles_; // profile save and load, offline editor store
    std::unique_ptr<ReportInstallation> reports_;   // the commissioning report
    FerrumPage* ferrumPage_ = nullptr;               // owned by the main window's page container
    std::unique_ptr<PhotixInstallation> photix_;
    std::unique_ptr<EmergencyInstallation> emergency_;
    std::unique_ptr<SensorToolsInstallation> sensorTools_; // tuning, calibration and diagnostics windows     // Photix page, calibration and information windows
    std::vector<std::function<void()>> firstShow_;
    bool started_ = false;
};

} // namespace brisa
