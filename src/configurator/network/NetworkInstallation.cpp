/*
 * Builds and wires the network part of the configurator. The constructor creates the network
 * subsystem and the replacement job over the same main DALI channel, each with a retry count that
 * is read from settings at call time. It puts the network page into the main window with its
 * hints, menu entry and lockable controls, and connects the replacement view's two requests to
 * startReplacement. It also links the model to the window: entering the work pages rebuilds the
 * views, and each rebuild sets which work pages are visible. firstShow initialises the model and
 * then resets it.
 */
#include "configurator/network/NetworkInstallation.h"

#include "configurator/network/NetworkPage.h"
#include "configurator/network/ReplacementView.h"
#include "widgets/FlatButton.h"
#include "core/profiles/ProfileTasks.h"
#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"
#include "core/dali/DaliChannel.h"

#include <QPointer>

#include <algorithm>

namespace brisa {

NetworkInstallation::NetworkInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannel& mainChannel,
                                         RegisterAccess& registers)
{
    ConfiguratorContext* ctx = &context;
    net_ = std::make_unique<network::NetworkSubsystem>(network::NetworkSubsystem::Services{
        registers, mainChannel, context.process, context.clock, context.prompts, context.status,
        [ctx] { return std::clamp(static_cast<int>(ctx->settings.retryCount), 1, 10); }});
    RegisterAccess* access = &registers;
    // The page gets the connection mode through a callback on the register access instead of
    // holding the access itself.
    page_ = new NetworkPage(*net_, [access] { return access->mode(); });
    window.setWorkPage(WorkPage::NetworkConstructor, page_);
    page_->registerControls(context.controlLock);
    // Each child widget that has a tooltip gets the same text registered as a window hint.
    for (QWidget* w : page_->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty())
            window.registerHint(w, w->toolTip());
    window.setMenuHandler(MenuItem::NetCompManager, [page = page_] { page->openCompilationManager(); });

    replacement_ = std::make_unique<network::ReplacementJob>(
        mainChannel, context.clock, context.prompts, context.process,
        [ctx] { return std::clamp(static_cast<int>(ctx->settings.retryCount), 1, 10); });
    replacementView_ = new ReplacementView;
    page_->addToolView(replacementView_);
    // The two replacement buttons join the control lock through QPointer, so the lock's callback
    // does nothing once a button has been destroyed.
    for (QWidget* b : {static_cast<QWidget*>(replacementView_->fromProfileButton()),
                       static_cast<QWidget*>(replacementView_->fromNetworkButton())})
        context.controlLock.addLockable([w = QPointer<QWidget>(b)](bool on) {
            if (w)
                w->setEnabled(on);
        });
    QObject::connect(replacementView_, &ReplacementView::fromProfileRequested, page_, [this, ctx] {
        // If the file dialog returns no name, nothing happens.
        const auto file = ctx->prompts.openFileName(QString::fromUtf8(profiles::texts::OpenTitle),
                                                    QString::fromUtf8(profiles::texts::FileFilter));
        if (!file)
            return;
        const profiles::ProfileReading reading = profiles::readProfileFile(*file);
        // An unreadable profile is reported together with the reading's problem text, and no
        // replacement starts.
        if (!reading) {
            ctx->prompts.message(QString::fromUtf8(profiles::texts::LoadRefused) + QLatin1Char(' ') + reading.problem,
                                 QString::fromUtf8(profiles::texts::LoadErrorCaption), PromptIcon::Error);
            return;
        }
        startReplacement(*ctx, reading.profile->records);
    });
    QObject::connect(replacementView_, &ReplacementView::fromNetworkRequested, page_, [this, ctx] {
        startReplacement(*ctx, network::planFromModel(net_->model));
    });
    // When the job ends, the view shows the job's messages and a success flag. If there is no
    // replacement object, the view shows an empty list marked as failed, and the status line
    // reports failure in the error colour.
    QObject::connect(replacement_.get(), &network::ReplacementJob::ended, page_, [this, ctx] {
        const network::DeviceReplacement* r = replacement_->replacement();
        const bool ok = r && r->succeeded();
        replacementView_->showResult(r ? r->messages() : QStringList(), ok);
        if (ok)
            ctx->status.showStatus(QStringLiteral("Замена устройства выполнена"));
        else
            ctx->status.showStatus(QStringLiteral("Замена устройства не выполнена"), colours::Error);
        // The lists show what the line holds now.
        if (r && !r->results().empty())
            net_->search.start();
    });

    network::NetworkSubsystem* net = net_.get();
    context.connectionHooks.markDeviceListForSearch = [net] { net->model.setUseDefaultNames(true); };
    QObject::connect(&window, &MainWindow::workPagesEntered, page_, [net] { net->model.rebuildNetworkViews(); });
    // Each view rebuild shows or hides the luminaire, sensor, Photix and emergency work pages
    // according to the model's page flags.
    QObject::connect(&net_->model, &network::NetworkModel::viewsRebuilt, page_, [net, w = &window] {
        const network::PageVisibility pages = net->model.views().pages;
        w->setWorkPageVisible(WorkPage::Luminaires, pages.luminaires);
        w->setWorkPageVisible(WorkPage::Sensors, pages.quadris);
        w->setWorkPageVisible(WorkPage::Photix, pages.photix);
        w->setWorkPageVisible(WorkPage::Emergency, pages.emergency);
    });
}

NetworkInstallation::~NetworkInstallation() = default;

void NetworkInstallation::startReplacement(ConfiguratorContext& context, std::vector<profiles::ProfileRecord> plan)
{
    // Replacement needs a gateway link: only the TCP, RTU and USB modes pass, and any other mode
    // gets an information message.
    const ConnectionMode m = context.mode();
    if (m != ConnectionMode::Tcp && m != ConnectionMode::Rtu && m != ConnectionMode::Usb) {
        context.prompts.message(QStringLiteral("Замена устройства возможна только при подключении к шлюзу"),
                                QString::fromUtf8(network::texts::ReplaceCaption), PromptIcon::Information);
        return;
    }
    // An empty plan, from an empty profile or from a model with no devices, is refused with a hint
    // to load a profile or run a search.
    if (plan.empty()) {
        context.prompts.message(QStringLiteral("План пуст: загрузите профиль сети или выполните поиск устройств"),
                                QString::fromUtf8(network::texts::ReplaceCaption), PromptIcon::Information);
        return;
    }
    // When start returns false, only the status line reports it (as another operation running),
    // and the plan is dropped.
    if (!replacement_->start(std::move(plan))) {
        context.status.showStatus(QString::fromUtf8(profiles::texts::AnotherOperation), colours::Error);
        return;
    }
    // The view switches to its running state before the job moves to the background.
    replacementView_->showRunning();
    replacement_->runInBackground();
}

void NetworkInstallation::firstShow()
{
    // The model is initialised first and reset second, at the main window's first showing.
    net_->model.initNetworkModel();
    net_->model.resetNetworkModel();
}

} // namespace brisa
