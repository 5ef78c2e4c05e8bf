/*
 * Wires network profiles and the offline editor into the configurator when it is constructed. One
 * ProfileServices bundle, which includes the store and the change flag, is shared by the save and
 * the load task. The store is given to the DALI channels and reset with the network model by the
 * connection hook. Editor renames go into the store, and constructor edits mark the profile as
 * modified. Menu items start the load or save, and the closing hook asks about unsaved changes.
 */
#include "configurator/profiles/ProfileInstallation.h"

#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"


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

    // Clears both the store and the network model, so an editor session starts empty.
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
    // The first lambda decides whether to ask on closing; the second runs on Yes.
    ctx_.closing.setUnsavedProfileHook([this] { return changes_.modified(); }, [this] { saveBeforeClosing(); });

}

ProfileInstallation::~ProfileInstallation() = default;

// The DALI exchanges of a save or a write-back run on a worker thread; questions and the file
// dialog come on the window thread.
void ProfileInstallation::startSave()
{
    // Runs in the background only when start() returns true.
    if (save_->start())
        save_->runInBackground();
}

void ProfileInstallation::startLoad()
{
    if (load_->start())
        load_->runInBackground();
}

void ProfileInstallation::saveBeforeClosing()
{
    if (!save_->start())
        return;
    save_->runInBackground();
    // Without this wait, closing could continue while the save is still running.
    save_->runToEnd(); // waits for the background run in a local event loop
}

} // namespace brisa
