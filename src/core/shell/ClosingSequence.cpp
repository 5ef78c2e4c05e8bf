/*
 * Keeps optional callbacks that pages register and asks the closing questions through Prompts.
 * mayClose checks for unwritten settings before the window goes. run then asks about the unsaved
 * profile and the sensors in setup, and afterwards runs the shutdown steps.
 */
#include "core/shell/ClosingSequence.h"

namespace brisa {

void ClosingSequence::setUnsavedProfileHook(std::function<bool()> isModified, std::function<void()> save)
{
    profileModified_ = std::move(isModified);
    saveProfile_ = std::move(save);
}

void ClosingSequence::setSensorsInSetupHook(std::function<bool()> inSetup, std::function<void()> activate)
{
    sensorsInSetup_ = std::move(inSetup);
    activateSensors_ = std::move(activate);
}

void ClosingSequence::setUnwrittenSettingsHook(std::function<bool()> unwritten)
{
    unwritten_ = std::move(unwritten);
}

bool ClosingSequence::mayClose()
{
    // Without a hook, or with nothing unwritten, closing goes ahead without a question.
    if (!unwritten_ || !unwritten_())
        return true;
    return prompts_.askYesNo({QString::fromUtf8(UnwrittenQuestion), QString::fromUtf8(UnwrittenCaption),
                              PromptIcon::Warning, true});
}

void ClosingSequence::addShutdownStep(std::function<void()> step)
{
    shutdown_.push_back(std::move(step));
}

void ClosingSequence::run()
{
    if (profileModified_ && profileModified_()) {
        const bool save = prompts_.askYesNo(
            {QStringLiteral("Профиль сети изменен. Сохранить профиль сети перед выходом?"),
             QStringLiteral("Профиль сети не сохранен"), PromptIcon::Warning});
        if (save && saveProfile_)
            saveProfile_();
    }
    if (sensorsInSetup_ && sensorsInSetup_()) {
        const bool activate = prompts_.askYesNo(
            {QStringLiteral("Датчики в режиме настройки. Активировать их перед выходом?"),
             QStringLiteral("Датчики отключены"), PromptIcon::Warning, true});
        if (activate && activateSensors_)
            activateSensors_();
    }
    // The shutdown steps run in the order they were added, whatever the user answered above,
    // including a declined save or activation.
    for (const auto& step : shutdown_)
        step();
}

} // namespace brisa
