#pragma once

#include "FakeGateway.h"

#include "core/dali/DaliChannel.h"
#include "core/network/DeviceSearch.h"
#include "core/network/NetworkModel.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"

namespace brisa::test {

// The common set-up of the network tools' tests: a fake gateway with its DALI channel (3 tries),
// the operation lock, a recording status line, the model and the device search over them.
struct FakeNetworkRig {
    FakeGateway gateway;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel{gateway, prompts, store, [] { return 3; }};
    ProcessRecord process{channel.flags()};
    RecordingStatusLine status;
    network::NetworkModel model;
    ManualClock clock;
    network::DeviceSearch search{model, channel, gateway, process, status, clock};
};

} // namespace brisa::test
