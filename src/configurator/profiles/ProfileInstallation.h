#pragma once

#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"
#include "core/profiles/OfflineDeviceStore.h"
#include "core/profiles/ProfileTasks.h"


#include <memory>

namespace brisa {

class ConfiguratorContext;
class MainWindow;

// Puts the network profiles and the offline editor into the configurator: the offline device
// store behind the three DALI channels, the store's reset when editor mode starts, device and
// group renames into the store in editor mode, the file menu's "Открыть профиль сети " and
// "Сохранить профиль сети", the unsaved-changes flag and its question on closing. The save and
// the load run on the Quadris channel one DALI query per event-loop turn (a zero timer), so the
// window repaints, the progress row moves and "Отмена" is seen between queries.
//
//   profiles_ = std::make_unique<ProfileInstallation>(ctx_, *main_, dali_->channels(), network_->network());
class ProfileInstallation {
public:
    ProfileInstallation(ConfiguratorContext& context, MainWindow& window, DaliChannels& channels,
                        network::NetworkSubsystem& net);
    ~ProfileInstallation();

    profiles::OfflineDeviceStore& store() { return store_; }
    profiles::ProfileChanges& changes() { return changes_; }
    profiles::ProfileSave& save() { return *save_; }
    profiles::ProfileLoad& load() { return *load_; }

    void startSave();
    void startLoad();
    // The closing question's Yes: runs the save to its end while events are still processed.
    void saveBeforeClosing();

private:

    ConfiguratorContext& ctx_;
    profiles::OfflineDeviceStore store_;
    profiles::ProfileChanges changes_;
    std::unique_ptr<profiles::ProfileSave> save_;
    std::unique_ptr<profiles::ProfileLoad> load_;
};

} // namespace brisa
