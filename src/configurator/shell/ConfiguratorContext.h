#pragma once

#include "core/platform/ChannelFlags.h"
#include "core/link/ConnectionManager.h"
#include "core/link/ConnectionMode.h"
#include "core/link/GatewayLink.h"
#include "core/link/LinkOptions.h"
#include "core/link/LinkSettings.h"
#include "core/link/ModbusFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/link/Transport.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/shell/ClosingSequence.h"
#include "core/shell/OperationLock.h"
#include "core/shell/StatusLineModel.h"

#include <memory>

namespace brisa {

// The configurator's program-wide objects, made once by the composition root and handed by
// reference to the windows and services that need them. Tests build one with a ManualClock,
// RecordingPrompts and in-memory transports.
class ConfiguratorContext {
public:
    ConfiguratorContext(Clock& clock, Prompts& prompts, std::unique_ptr<TcpClient> tcpClient,
                        std::unique_ptr<SerialLine> serialLine);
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
    LinkOptions linkOptions;                 // the options kept beside it (fast reply poll, fixed timeout)
    LinkOptionsFile linkOptionsFile{prompts, settingsFile};
    ClosingSequence closing;                 // questions and shutdown steps on exit

    // The link: one TCP client, one serial line, the register access and the connection manager.
    TransactionCounter transactions;
    std::unique_ptr<TcpClient> tcp;
    std::unique_ptr<SerialLine> serial;
    std::unique_ptr<GatewayLink> link;
    // The hooks the connection manager calls. The composition root sets the window hooks
    // (start screen, redraw, dialog close, COM lists, auto-connect timer); the pages set
    // fillGatewayPage, markDeviceListForSearch and loadOfflineStore. Set them at any time: the
    // manager calls through this struct.
    ConnectionHooks connectionHooks;
    std::unique_ptr<ConnectionManager> connections;

    // The register access every page uses: the link, or a stand-in set by a test.
    RegisterAccess* registers = nullptr;

    ConnectionMode mode() const { return registers ? registers->mode() : ConnectionMode::None; }
    int deviceType() const { return registers ? registers->deviceType() : 0; }
};

} // namespace brisa
