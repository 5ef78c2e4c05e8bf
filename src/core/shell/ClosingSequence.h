#pragma once

#include "core/platform/Prompts.h"

#include <functional>
#include <vector>

namespace brisa {

// What happens when the main window closes: the unsaved-profile question, the
// sensors-in-setup question (both through Prompts, filled by the pages that own those states),
// then the link's shutdown steps (close the serial port, disconnect TCP) in the order added.
class ClosingSequence {
public:
    explicit ClosingSequence(Prompts& prompts) : prompts_(prompts) {}

    // isModified says whether the profile has unsaved changes; save starts the profile save.
    void setUnsavedProfileHook(std::function<bool()> isModified, std::function<void()> save);
    // inSetup says whether sensors are in setup mode; activate reactivates them.
    void setSensorsInSetupHook(std::function<bool()> inSetup, std::function<void()> activate);
    void addShutdownStep(std::function<void()> step);

    void run();

private:
    Prompts& prompts_;
    std::function<bool()> profileModified_;
    std::function<void()> saveProfile_;
    std::function<bool()> sensorsInSetup_;
    std::function<void()> activateSensors_;
    std::vector<std::function<void()>> shutdown_;
};

} // namespace brisa
