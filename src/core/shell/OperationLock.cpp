/*
 * Implements the process record's updates and the control lock's tick; setProcess writes the busy
 * flag last, after the name, progress and cancel state are set.
 */
#include "core/shell/OperationLock.h"

#include <algorithm>

namespace brisa {

void ProcessRecord::setProcess(bool begin, const QString& name, bool showProgress)
{
    {
        std::lock_guard lock(nameMutex_);
        name_ = begin ? name : QString();
    }
    if (begin) {
        cancel_.store(false);
        progress_.store(0);
    }
    showProgress_.store(showProgress);
    flags_.busy.store(begin);
}

QString ProcessRecord::name() const
{
    std::lock_guard lock(nameMutex_);
    return name_;
}

void ProcessRecord::setProgress(int percent)
{
    // Clamped into 0..100 before the narrowing cast, so 150 is stored as 100 and -5 as 0.
    progress_.store(static_cast<std::uint8_t>(std::clamp(percent, 0, 100)));
}

ProcessRecord::Row ProcessRecord::row() const
{
    // Hidden unless a process is running and asked for progress; the text is the name followed by
    // a colon and spaces.
    if (!busy() || !showProgress())
        return {};
    return {true, name() + QStringLiteral(":    "), progress()};
}

bool ControlLock::apply(const ChannelFlags& flags, Mode mode) const
{
    const bool enabled = !flags.busy.load() && !flags.busFault.load();
    if (enabled) {
        for (const auto& item : fileItems_)
            item(mode.active);
    }
    for (const auto& control : lockable_)
        control(enabled);
    for (const auto& item : hardwareOnly_)
        item(!mode.editor);
    for (const auto& control : editorDisabled_)
        control(!mode.editor);
    return enabled;
}

} // namespace brisa
