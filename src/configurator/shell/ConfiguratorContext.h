#pragma once

#include "core/dali/ChannelFlags.h"
#include "core/link/ConnectionMode.h"
#include "core/link/LinkSettings.h"
#include "core/link/RegisterAccess.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/shell/ClosingSequence.h"
#include "core/shell/OperationLock.h"
#include "core/shell/StatusLineModel.h"

namespace brisa {

// The configurator's program-wide objects, made once by the composition root and handed by
// reference to the windows and services that need them. Tests build one with a ManualClock and
// RecordingPrompts.
class ConfiguratorContext {
public:
    ConfiguratorContext(Clock& clock, Prompts& prompts)
        : clock(clock), prompts(prompts), status(clock), transmission(clock), process(mainChannel),
          settingsFile(prompts), closing(prompts)
    {
    }
    ConfiguratorContext(const ConfiguratorContext&) = delete;
    ConfiguratorContext& operator=(const ConfiguratorContext&) = delete;

    Clock& clock;
    Prompts& prompts;
    StatusLineModel status;                  // ShowStatus
    TransmissionIndicatorModel transmission; // FlashTransmission
    ChannelFlags mainChannel;                // busy and bus-fault flags of the main DALI channel
    ProcessRecord process;                   // SetProcess, ProcessProgress, ProcessCancel
    ControlLock controlLock;                 // controls locked while busy or on a bus fault
    LinkSettingsRecord settings;             // the settings record held in memory
    LinkSettingsFile settingsFile;           // config.dat in the data folder
    ClosingSequence closing;                 // questions and shutdown steps on exit

    // The register access of the live link; set by the composition root. Null means no link
    // (mode none).
    RegisterAccess* registers = nullptr;

    ConnectionMode mode() const { return registers ? registers->mode() : ConnectionMode::None; }
    int deviceType() const { return registers ? registers->deviceType() : 0; }
};

} // namespace brisa
