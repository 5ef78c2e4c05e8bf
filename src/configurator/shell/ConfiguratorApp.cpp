/*
 * Composition root: builds the main window and the dialogs it parents over one shared context,
 * then binds the Settings, About and Monitor menu items to them. The first start() loads the
 * settings file, applies the hint setting, runs the first-show steps and shows the start screen.
 * Every start() shows the main window.
 */
#include "configurator/shell/ConfiguratorApp.h"

#include "configurator/link/LinkSettingsDialog.h"
#include "configurator/shell/AboutDialog.h"
#include "configurator/shell/MainWindow.h"
#include "core/shell/MonitorLauncher.h"

#include <QUrl>

namespace brisa {

ConfiguratorApp::ConfiguratorApp(Clock& clock, Prompts& prompts, Options options)
    : ctx_(clock, prompts), options_(std::move(options))
{
    // Made first: both dialogs are parented to it, and the settings dialog's hint callback reaches
    // into it.
    main_ = std::make_unique<MainWindow>(ctx_);
    settingsDialog_ = new LinkSettingsDialog(ctx_.settings, ctx_.settingsFile, ctx_.prompts,
                                             [this](bool on) { main_->setHintsShown(on); }, main_.get());
    about_ = new AboutDialog(main_.get(), options_.openUrl);
    monitor_ = std::make_unique<MonitorLauncher>(ctx_.status, ctx_.prompts, options_.programFolder);
    wireMenus();
    installSubsystems();
}

ConfiguratorApp::~ConfiguratorApp() = default;

void ConfiguratorApp::wireMenus()
{
    MainWindow& w = *main_;
    w.setMenuHandler(MenuItem::Settings, [this] { settingsDialog_->openDialog(); });
    w.setMenuHandler(MenuItem::About, [this] { about_->showCentred(); });
    w.setMenuHandler(MenuItem::Monitor, [this] { monitor_->start(); });
}

void ConfiguratorApp::installSubsystems()
{
    // Pages and services of the other subsystems are installed here, for example:
    //   main_->setWorkPage(WorkPage::Gateway, new GatewayPage(ctx_, main_.get()));
    //   main_->setMenuHandler(MenuItem::CommandManager, [this] { commandManager_->show(); });
    //   ctx_.controlLock.addLockable(enabler(page->searchButton()));
}

void ConfiguratorApp::runFirstShow()
{
    // Loaded before the hint flag is read and before the first-show steps run, so both see the
    // saved record rather than the defaults.
    ctx_.settingsFile.load(ctx_.settings);
    main_->setHintsShown(ctx_.settings.showHints != 0);
    for (const auto& step : firstShow_)
        step();
    main_->showStartScreen();
    ctx_.status.showStatus(QString(), 0, false);
    // Skipped when no register access is set; otherwise element 29 of the register image is
    // zeroed.
    if (ctx_.registers)
        ctx_.registers->image()[29] = 0;
}

void ConfiguratorApp::start()
{
    // The guard keeps the first-show work to one run; later calls only show the window again.
    if (!started_) {
        started_ = true;
        runFirstShow();
    }
    main_->show();
}

} // namespace brisa
