#include "configurator/profiles/ProfileInstallation.h"

#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"

#include <QEventLoop>

namespace brisa {

ProfileInstallation::ProfileInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannels& channels,
                                         network::NetworkSubsystem& net)
    : ctx_(context), store_(&context.status)
{
    const profiles::ProfileServices services{net.model,   channels.quadris, ctx_.process, ctx_.prompts,
                                             ctx_.status, store_,           changes_};
    save_ = std::make_unique<profiles::ProfileSave>(services);
    load_ = std::make_unique<profiles::ProfileLoad>(services);
    channels.setOfflineStore(store_);

    ctx_.connectionHooks.loadOfflineStore = [this, &net] {
        store_.resetStore();
        net.model.resetNetworkModel();
    };
    net.constructor.setEditorNameSinks([this](int address, const QString& name) { store_.storeSetName(address, name); },
                                       [this](int group, const QString& name) { store_.storeSetGroupName(group, name); });
    QObject::connect(&net.constructor, &network::NetworkConstructor::profileEdited, &window,
                     [this] { changes_.markModified(); });

    window.setMenuHandler(MenuItem::OpenProfile, [this] { startLoad(); });
    window.setMenuHandler(MenuItem::SaveProfile, [this] { startSave(); });
    ctx_.closing.setUnsavedProfileHook([this] { return changes_.modified(); }, [this] { saveBeforeClosing(); });

    stepTimer_.setSingleShot(true);
    stepTimer_.setInterval(0);
    QObject::connect(&stepTimer_, &QTimer::timeout, &window, [this] {
        // Re-armed only after the step: a question shown inside a step never runs the next one.
        if (step_ && step_())
            stepTimer_.start();
        else
            step_ = nullptr;
    });
}

ProfileInstallation::~ProfileInstallation() = default;

void ProfileInstallation::drive(std::function<bool()> step)
{
    step_ = std::move(step);
    stepTimer_.start();
}

void ProfileInstallation::startSave()
{
    if (save_->start())
        drive([this] { return save_->step(); });
}

void ProfileInstallation::startLoad()
{
    if (load_->start())
        drive([this] { return load_->step(); });
}

void ProfileInstallation::saveBeforeClosing()
{
    if (!save_->start())
        return;
    QEventLoop loop;
    const auto connection =
        QObject::connect(save_.get(), &profiles::ProfileSave::finished, &loop, [&loop] { loop.quit(); });
    drive([this] { return save_->step(); });
    if (save_->running())
        loop.exec();
    QObject::disconnect(connection);
}

} // namespace brisa
