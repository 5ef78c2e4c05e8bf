#pragma once

#include "core/platform/Prompts.h"

#include <functional>
#include <vector>

namespace brisa {

// What happens when the main window closes. First mayClose(): with luminaire settings put into
// the pane but not yet written into the luminaire, the user is asked whether to leave anyway
// (default "Нет": the window stays). Then run(): the unsaved-profile question, the
// sensors-in-setup question (both through Prompts, filled by the pages that own those states),
// then the link's shutdown steps (close the serial port, disconnect TCP) in the order added.
class ClosingSequence {
public:
    explicit ClosingSequence(Prompts& prompts) : prompts_(prompts) {}

    // isModified says whether the profile has unsaved changes; save starts the profile save.
    void setUnsavedProfileHook(std::function<bool()> isModified, std::function<void()> save);
    // inSetup says whether sensors are in setup mode; activate reactivates them.
    void setSensorsInSetupHook(std::function<bool()> inSetup, std::function<void()> activate);
    // unwritten says whether settings shown in the luminaire pane are not yet written.
    void setUnwrittenSettingsHook(std::function<bool()> unwritten);
    void addShutdownStep(std::function<void()> step);

    // False when the user chose to stay.
    bool mayClose();
    void run();

    static constexpr const char* UnwrittenQuestion =
        "Настройки светильника загружены, но не записаны в устройство.\n\rВыйти без записи?";
    static constexpr const char* UnwrittenCaption = "Настройки не записаны";

private:
    Prompts& prompts_;
    std::function<bool()> profileModified_;
    std::function<void()> saveProfile_;
    std::function<bool()> sensorsInSetup_;
    std::function<void()> activateSensors_;
    std::function<bool()> unwritten_;
    std::vector<std::function<void()>> shutdown_;
};

} // namespace brisa
