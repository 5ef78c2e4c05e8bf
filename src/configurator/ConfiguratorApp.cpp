/*
 * Builds the configurator around one shared context: its main window, dialogs, monitor launcher
 * and subsystems, plus the wiring of menus, connection hooks and a deferred auto-connect timer.
 * The constructor creates the context, supplying Qt TCP and serial transports when none are given.
 * It then creates the window, the dialogs and the launcher, and wires menus, then hooks, then
 * subsystems. The first call to start() runs the first-show sequence: queued steps, loading
 * settings and link options, filling the connection dialog, arming auto-connect and showing the
 * start screen. Later calls only show the window.
 */
#include "configurator/ConfiguratorApp.h"

#include "configurator/dali/DaliInstallation.h"
#include "configurator/emergency/EmergencyInstallation.h"
#include "configurator/ferrum/FerrumPage.h"
#include "configurator/sensors/PhotixInstallation.h"
#include "configurator/link/ConnectionDialog.h"
#include "configurator/link/LinkSettingsDialog.h"
#include "configurator/luminaires/LuminaireInstallation.h"
#include "configurator/network/NetworkInstallation.h"
#include "configurator/sensors/SensorInstallation.h"
#include "configurator/sensors/SensorToolsInstallation.h"
#include "configurator/profiles/ProfileInstallation.h"
#include "configurator/report/ReportInstallation.h"
#include "configurator/shell/AboutDialog.h"
#include "configurator/shell/MainWindow.h"
#include "core/link/QtTransports.h"
#include "core/shell/MonitorLauncher.h"
#include "widgets/WaitCursor.h"

#include <QScreen>
#include <QUrl>

namespace brisa {
namespace {

std::unique_ptr<TcpClient> tcpOrDefault(std::unique_ptr<TcpClient>& given)
{
    // Uses the injected client when one is given, which leaves `given` empty. Otherwise it makes a
    // Qt-backed client.
    return given ? std::move(given) : std::make_unique<QtTcpClient>();
}

std::unique_ptr<SerialLine> serialOrDefault(std::unique_ptr<SerialLine>& given)
{
    return given ? std::move(given) : std::make_unique<QtSerialLine>();
}

} // namespace

ConfiguratorApp::ConfiguratorApp(Clock& clock, Prompts& prompts, Options options)
    : ctx_(clock, prompts, tcpOrDefault(options.tcp), serialOrDefault(options.serial)), options_(std::move(options))
{
    // The window is made first because every dialog is given it as parent, and the settings
    // dialog's hint callback calls into it.
    main_ = std::make_unique<MainWindow>(ctx_);
    settingsDialog_ = new LinkSettingsDialog(ctx_.settings, ctx_.settingsFile, ctx_.linkOptions, ctx_.linkOptionsFile,
                                             ctx_.prompts,
                                             [this](bool on) { main_->setHintsShown(on); }, main_.get());
    connectionDialog_ = new ConnectionDialog(*ctx_.connections, ctx_.prompts, main_.get());
    about_ = new AboutDialog(main_.get(), options_.openUrl);
    monitor_ = std::make_unique<MonitorLauncher>(ctx_.status, ctx_.prompts, options_.programFolder);
    wireMenus();
    wireConnections();
    installSubsystems();
}

ConfiguratorApp::~ConfiguratorApp() = default;

void ConfiguratorApp::wireMenus()
{
    MainWindow& w = *main_;
    w.setMenuHandler(MenuItem::Settings, [this] { settingsDialog_->openDialog(); });
    w.setMenuHandler(MenuItem::About, [this] { about_->showCentred(); });
    w.setMenuHandler(MenuItem::Monitor, [this] { monitor_->start(); });
    // The Connect menu opens the dialog on the connection manager's current mode, whereas
    // connectRequested always opens it on TCP.
    w.setMenuHandler(MenuItem::Connect, [this] { connectionDialog_->openFor(ctx_.connections->mode()); });
}

void ConfiguratorApp::wireConnections()
{
    ConnectionHooks& hooks = ctx_.connectionHooks;
    hooks.showStartScreen = [this] { main_->showStartScreen(); };
    hooks.stateChanged = [this] { redrawConnectionState(); };
    hooks.closeDialogSoon = [this] { connectionDialog_->closeTimer().start(); };
    hooks.cancelDialogClose = [this] { connectionDialog_->closeTimer().stop(); };
    hooks.stopAutoConnectTimer = [this] { autoConnect_.stop(); };
    hooks.comPortsListed = [this](const ComListing& listing) { connectionDialog_->applyComListing(listing); };

    connectionDialog_->pauseWatch = [this](bool paused) { main_->setConnectionWatchPaused(paused); };
    QObject::connect(main_.get(), &MainWindow::connectRequested, main_.get(),
                     [this] { connectionDialog_->openFor(ConnectionMode::Tcp); });
    QObject::connect(main_.get(), &MainWindow::modeIndicatorClicked, main_.get(),
                     [this](ConnectionMode mode) { connectionDialog_->openFor(mode); });

    // A single-shot 1 ms timer puts auto-connect on the event loop. Because runFirstShow arms it,
    // the window is shown before the connection attempt runs.
    autoConnect_.setSingleShot(true);
    autoConnect_.setInterval(1);
    QObject::connect(&autoConnect_, &QTimer::timeout, main_.get(), [this] {
        {
            // The inner block ends the wait cursor once autoConnect returns, before the indicators
            // are redrawn.
            WaitCursor wait;
            ctx_.connections->autoConnect();
        }
        redrawConnectionState();
    });
}

void ConfiguratorApp::redrawConnectionState()
{
    connectionDialog_->refreshGroups();
    // Each of the four mode indicators shows whether that mode's connection group is active.
    for (ConnectionMode mode : {ConnectionMode::Tcp, ConnectionMode::Rtu, ConnectionMode::Usb, ConnectionMode::Editor})
        main_->setModeIndicator(mode, ctx_.connections->group(mode).active);
}

void ConfiguratorApp::installSubsystems()
{
    // Order matters. DALI comes first because later subsystems take its channels, and network
    // comes before those that take network(). Profiles come before reports, which use the profile
    // store. Sensors, luminaires and Photix come before the sensor tools that take them.
    dali_ = std::make_unique<DaliInstallation>(ctx_, *main_);
    network_ = std::make_unique<NetworkInstallation>(ctx_, *main_, dali_->channels().main, *ctx_.registers);
    // This step is queued, not run. It runs at the start of runFirstShow, before settings and link
    // options are loaded.
    addFirstShowStep([this] { network_->firstShow(); });
    luminaires_ = std::make_unique<LuminaireInstallation>(ctx_, *main_, dali_->channels().main, network_->network());
    sensors_ = std::make_unique<SensorInstallation>(ctx_, *main_, dali_->channels(), network_->network());
    profiles_ = std::make_unique<ProfileInstallation>(ctx_, *main_, dali_->channels(), network_->network());
    reports_ = std::make_unique<ReportInstallation>(ctx_, *main_, dali_->channels(), network_->network(),
                                                    profiles_->store());
    ferrumPage_ = new FerrumPage(network_->network(), *ctx_.registers, ctx_.process, ctx_.prompts, ctx_.status);
    main_->setWorkPage(WorkPage::Ferrum, ferrumPage_);
    ferrumPage_->registerControls(ctx_.controlLock);
    // In editor mode a Ferrum profile names the gateway of the TCP connection settings.
    ferrumPage_->setEditorGateway([this] {
        const LinkSettingsRecord& s = ctx_.settings;
        // The TCP octets are passed from tcpOctet3 down to tcpOctet0, together with the saved
        // port.
        return ferrum::GatewayEndpoint{{s.tcpOctet3, s.tcpOctet2, s.tcpOctet1, s.tcpOctet0}, s.tcpPort};
    });
    photix_ = std::make_unique<PhotixInstallation>(ctx_, *main_, network_->network(), dali_->channels().photix);
    emergency_ = std::make_unique<EmergencyInstallation>(ctx_, *main_, network_->network(), dali_->channels().main);
    sensorTools_ = std::make_unique<SensorToolsInstallation>(ctx_, *main_, dali_->channels(), *sensors_,
                                                             &luminaires_->page(), photix_->infoDialog());
    // Pages and services of the other subsystems are installed here, for example:
    //   main_->setWorkPage(WorkPage::Gateway, new GatewayPage(ctx_, main_.get()));
    //   main_->setMenuHandler(MenuItem::CommandManager, [this] { commandManager_->show(); });
    //   ctx_.controlLock.addLockable(enabler(page->searchButton()));
    //   ctx_.connectionHooks.fillGatewayPage = [page] { page->fillLinkFields(); };
    //   QObject::connect(main_.get(), &MainWindow::workPagesEntered, page, &Page::rebuild);
}

void ConfiguratorApp::runFirstShow()
{
    // First-show steps run in the order they were added.
    for (const auto& step : firstShow_)
        step();
    ctx_.settingsFile.load(ctx_.settings);
    ctx_.linkOptions = ctx_.linkOptionsFile.load();
    const ComListing ports = ctx_.connections->listComPorts();
    connectionDialog_->setInputs(ctx_.connections->storedInputs(ports.ports), true);
    main_->setHintsShown(ctx_.settings.showHints != 0);
    const LinkSettingsRecord& s = ctx_.settings;
    // Any one of the auto-connect or editor auto-start options arms the deferred connect.
    if (s.tcpAutoConnect || s.rtuAutoConnect || s.usbAutoConnect || s.editorAutoStart)
        autoConnect_.start();
    main_->showStartScreen();
    ctx_.status.showStatus(QString(), 0, false);
    // The register image may be absent, so it is written only when it exists.
    if (ctx_.registers)
        ctx_.registers->image()[29] = 0;
}

void ConfiguratorApp::start()
{
    // started_ makes the first-show sequence and the centring happen only once. Later calls to
    // start() just show the window.
    if (!started_) {
        started_ = true;
        runFirstShow();
        // Centred on the screen.
        if (QScreen* screen = main_->screen())
            main_->move(screen->availableGeometry().center() - main_->rect().center());
    }
    main_->show();
}

} // namespace brisa
