#pragma once

#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/Procedure.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace brisa {
class DaliChannel;
}

namespace brisa::sensors {

// Setup mode: every Quadris channel of the sensor list is switched off while the installation is
// set up, and later put back in the working state it had. The frames go straight into the
// forward-frame register (DTR0, then SET MAX LEVEL twice); only a connection to a gateway sends
// them. Each channel's state is read afterwards: a channel counts as switched only when it says so. Both ways are procedures (the page runs them in the background, brisa-cli and the closing
// question blocking); they report progress per channel and may be cancelled.
class SetupMode {
public:
    // Working state saved per short address: true = was working.
    using SavedStates = std::map<int, bool>;
    using Progress = std::function<void(int percent)>;

    explicit SetupMode(DaliChannel& channel) : channel_(channel) {}

    bool active() const { return active_; }
    const SavedStates& saved() const { return saved_; }

    // Deactivate all: asks each channel's QUERY STATUS with retries and saves bit 0 (an unanswered
    // status counts as working, so that a sensor is never left off by mistake), then switches each
    // channel off. Setup mode is on afterwards. Cancelled while the states are asked, nothing has
    // changed and setup mode stays off; cancelled while switching, setup mode is on (restoring puts
    // back every saved channel) and the channels not reached count as not switched.
    procedure::Procedure deactivation(std::vector<int> addresses);
    // Restore all: each saved channel gets DTR0 254 (was working) or 0, SET MAX LEVEL twice.
    // Setup mode is off afterwards, unless cancelled (then it stays on to be restored again).
    procedure::Procedure restoration();
    // The same, blocking on the channel given at construction (`progress` in percent).
    void deactivateAll(const std::vector<int>& addresses, const Progress& progress = {});
    void restoreAll();
    // The last deactivation or restoration was cancelled before its end.
    bool cancelled() const { return cancelled_; }
    // Takes saved states kept elsewhere (the command line keeps them in the data folder).
    void resume(SavedStates saved);

    // After the last deactivateAll: the channels whose status did not answer (saved as working).
    const std::vector<int>& unanswered() const { return unanswered_; }
    // After the last deactivateAll or restoreAll: the channels whose state (QUERY STATUS, read
    // after the frames) does not show them switched, or did not answer.
    const std::vector<int>& notSwitched() const { return notSwitched_; }
    // What the status line says after switching: the outcome, and the channels named above
    // ("нет ответа о состоянии: A7 (будет включен при выходе); не переключены: A3").
    QString outcomeText(bool on) const;

    // The states as a file of the data folder ("sensor-setup.json"): the command line's on and
    // off run as separate processes.
    static QString fileName() { return QStringLiteral("sensor-setup.json"); }
    static bool save(const QString& path, const SavedStates& states, QString* error = nullptr);
    // nullopt when the file is missing or broken (error says which).
    static std::optional<SavedStates> load(const QString& path, QString* error = nullptr);

private:
    DaliChannel& channel_;
    procedure::ChannelRunner runner_{channel_};
    SavedStates saved_;
    std::vector<int> unanswered_;
    std::vector<int> notSwitched_;
    bool active_ = false;
    bool cancelled_ = false;
};

} // namespace brisa::sensors
