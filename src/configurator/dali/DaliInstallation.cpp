#include "configurator/dali/DaliInstallation.h"

#include "configurator/dali/CommandManagerWindow.h"
#include "configurator/gateway/DeviceInfoDialog.h"
#include "configurator/gateway/GatewayPage.h"
#include "configurator/gateway/RegisterViewDialog.h"
#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"
#include "widgets/FlatButton.h"

namespace brisa {

DaliInstallation::DaliInstallation(ConfiguratorContext& context, MainWindow& window)
    : ctx_(context)
{
    RegisterAccess& registers = *ctx_.registers;
    const auto retries = [this] { return ctx_.settings.retryCount > 0 ? ctx_.settings.retryCount : 3; };
    channels_ = std::make_unique<DaliChannels>(registers, ctx_.prompts, emptyStore_, retries, ctx_.mainChannel);
    channels_->setFastReplyPoll(ctx_.clock, [this] { return ctx_.linkOptions.fastReplyPoll; });
    // The pages say which device and which values did not answer, once per device, instead of a
    // box per unanswered query that names no device.
    channels_->setNoAnswerMessage(false);
    // A link too slow for configuration pairs says so with its round trip.
    channels_->setStatusLine(&ctx_.status);
    admin_ = std::make_unique<gateway::GatewayAdmin>(registers, ctx_.status, ctx_.prompts, ctx_.clock);

    page_ = new GatewayPage(*admin_, channels_->main, ctx_.prompts);
    page_->setDropConnection([this] { dropConnection(); });
    window.setWorkPage(WorkPage::Gateway, page_);

    manager_ = new CommandManagerWindow(channels_->quadris, ctx_.prompts, &window);
    manager_->setOperationLock(ctx_.mainChannel);
    registerView_ = new RegisterViewDialog(registers, &window);
    deviceInfo_ = new DeviceInfoDialog(
        registers,
        [this](std::function<void()> done) { page_->refreshGatewayInfo([done](bool) { done(); }); },
        &window);

    window.setMenuHandler(MenuItem::CommandManager, [this] {
        manager_->showOver();
        manager_->raise();
    });
    window.setMenuHandler(MenuItem::DeviceAbout, [this] { deviceInfo_->showOver(); });
    QObject::connect(page_, &GatewayPage::commandManagerRequested, manager_, [this] {
        manager_->showOver();
        manager_->raise();
    });
    QObject::connect(page_, &GatewayPage::registerViewRequested, registerView_, [this] { registerView_->showOver(); });
    QObject::connect(&window, &MainWindow::resetRequested, page_, &GatewayPage::rebootGateway);
    resetButton_ = window.findChild<FlatButton*>(QStringLiteral("bReset"));
    if (resetButton_)
        resetColour_ = resetButton_->normalColour();
    tReset_.setSingleShot(true);
    tReset_.setInterval(2000);
    QObject::connect(&tReset_, &QTimer::timeout, page_, [this] {
        if (resetButton_)
            resetButton_->setNormalColour(resetColour_);
    });
    QObject::connect(page_, &GatewayPage::resetButtonFlashRequested, page_, [this] { flashResetButton(); });
    // After every connection (TCP, RTU, USB): both "Считать". When the first read fails the
    // second would only repeat the failure; the page keeps what it showed.
    ctx_.connectionHooks.fillGatewayPage = [this] { fillLinkSettings(); };
    // The watch's first tick on a gateway shows the pages: the information and both settings are
    // read again (queued behind the reads of the connection, in the order asked for).
    QObject::connect(&window, &MainWindow::gatewayPagesEntered, page_, [this] {
        page_->refreshGatewayInfo();
        fillLinkSettings();
    });
}

void DaliInstallation::fillLinkSettings()
{
    page_->readTcpSettings([this](bool read) {
        if (read)
            page_->readRtuSettings();
    });
}

DaliInstallation::~DaliInstallation() = default;

void DaliInstallation::flashResetButton()
{
    if (resetButton_)
        resetButton_->setNormalColour(colours::Error);
    tReset_.start();
}

void DaliInstallation::dropConnection()
{
    switch (ctx_.mode()) {
    case ConnectionMode::Tcp:
        ctx_.connections->disconnectTcp();
        break;
    case ConnectionMode::Rtu:
        ctx_.connections->disconnectRtu();
        break;
    case ConnectionMode::Usb:
        ctx_.connections->disconnectUsb();
        break;
    default:
        break;
    }
}

} // namespace brisa
