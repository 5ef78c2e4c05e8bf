#pragma once

#include "core/platform/ChannelFlags.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace brisa {

// The program-wide process record of long operations (SetProcess, ProcessProgress,
// ProcessCancel, ProcessShowProgress) over the busy flag of the main DALI channel. Profile tasks
// write it from worker threads, so every field is atomic or guarded.
class ProcessRecord {
public:
    explicit ProcessRecord(ChannelFlags& mainChannel) : flags_(mainChannel) {}

    // SetProcess(begin, name, showProgress).
    void setProcess(bool begin, const QString& name, bool showProgress);

    QString name() const;
    std::uint8_t progress() const { return progress_.load(); }
    // Values above 100 are shown as 100.
    void setProgress(int percent);
    bool cancelRequested() const { return cancel_.load(); }
    // The "Отмена" button of the progress row.
    void requestCancel() { cancel_.store(true); }
    bool showProgress() const { return showProgress_.load(); }
    bool busy() const { return flags_.busy.load(); }
    ChannelFlags& flags() const { return flags_; }

    // What the 1 s progress timer shows: the row, its text and the bar.
    struct Row {
        bool visible = false;
        QString text;
        int value = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };
    Row row() const;

private:
    ChannelFlags& flags_;
    mutable std::mutex nameMutex_;
    QString name_;
    std::atomic<std::uint8_t> progress_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> showProgress_{false};
};

// The 100 ms control lock. Pages register their controls here instead of the lock knowing them:
//  - lockable controls are enabled exactly when neither the busy nor the bus-fault flag is set;
//  - profile file items ("Открыть профиль сети ", "Сохранить профиль сети") are enabled when a
//    mode is active, but only touched while the lock is open (they keep their state while locked);
//  - hardware-only items are hidden in editor mode and shown otherwise;
//  - editor-disabled controls are enabled exactly when the mode is not editor; applied last, so
//    it wins over the lock for a control that is in both lists (the compilation manager button).
// Callbacks receive the state to apply; the window side wraps widgets with QPointer so a
// destroyed control is skipped.
class ControlLock {
public:
    // What the lock needs to know of the connection mode.
    struct Mode {
        bool active = false; // any mode but none
        bool editor = false;
    };
    using Apply = std::function<void(bool)>;

    void addLockable(Apply setEnabled) { lockable_.push_back(std::move(setEnabled)); }
    void addProfileFileItem(Apply setEnabled) { fileItems_.push_back(std::move(setEnabled)); }
    void addHardwareOnly(Apply setVisible) { hardwareOnly_.push_back(std::move(setVisible)); }
    void addEditorDisabled(Apply setEnabled) { editorDisabled_.push_back(std::move(setEnabled)); }

    // One tick of the timer; returns whether the lockable controls are enabled.
    bool apply(const ChannelFlags& flags, Mode mode) const;

private:
    std::vector<Apply> lockable_;
    std::vector<Apply> fileItems_;
    std::vector<Apply> hardwareOnly_;
    std::vector<Apply> editorDisabled_;
};

} // namespace brisa
