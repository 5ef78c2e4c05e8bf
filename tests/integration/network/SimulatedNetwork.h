#pragma once

#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"
#include "simulator/InMemoryGatewayAccess.h"

namespace brisa::test {

// The network services over the in-process simulated gateway, on a manual clock. `makeGateway`
// builds the gateway from the clock (InMemoryGatewayAccess::fromScenario or withControlGear).
struct SimulatedNetwork {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel{gateway, prompts, store, [] { return 3; }};
    ProcessRecord process{channel.flags()};
    RecordingStatusLine status;
    network::NetworkSubsystem net{{gateway, channel, process, clock, prompts, status, [] { return 3; }}};

    template <class MakeGateway>
    explicit SimulatedNetwork(MakeGateway makeGateway) : gateway(makeGateway(clock))
    {
    }
};

} // namespace brisa::test
