#pragma once

#include "core/luminaires/GearReadout.h"
#include "core/luminaires/GearSettings.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace brisa::luminaires {

// What the read-back after a store found: the values that read back otherwise, and those that
// did not answer (named by key, never compared).
struct StoreCheck {
    std::vector<SettingDifference> differences;
    QStringList unanswered; // "Fade_time", "Max_level", "Groups_0-7", "Scene_3", ...
    bool stored() const { return differences.empty() && unanswered.isEmpty(); }
};

StoreCheck checkStored(const GearSettings& wanted, const GearReading& found);

// The status line's verdict on luminaire `address`: written, which values differ, or which did
// not answer.
QString storeCheckText(int address, const StoreCheck& check);

// The read-back after a store: the luminaire's readout, then checkStored. Used by the window's
// store and by brisa-cli alike.
class GearReadBack {
public:
    GearReadBack(DaliChannel& channel, int address, int deviceType, const GearSettings& wanted, int retries = 3);

    StepSequence& steps() { return readout_.steps(); }
    int progress() const { return readout_.progress(); }
    const GearReading& reading() const { return readout_.reading(); }
    StoreCheck result() const { return checkStored(wanted_, readout_.reading()); }

private:
    GearReadout readout_;
    GearSettings wanted_;
};

} // namespace brisa::luminaires
