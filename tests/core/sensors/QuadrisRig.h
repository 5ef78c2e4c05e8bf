#pragma once

#include "core/dali/DaliChannel.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "simulator/QuadrisSensor.h"

namespace brisa::test {

// A simulated line with one Quadris (motion A20, light A21 unless the keys say otherwise) and a
// DALI channel (3 tries) over it, with the operation lock on that channel's flags.
struct QuadrisRig {
    explicit QuadrisRig(const char* extraKeys = "")
        : access(sim::InMemoryGatewayAccess::fromScenario(
              sim::Scenario::fromJson(QByteArray(R"({"devices": [{"kind": "quadris", "motionAddress": 20, "lightAddress": 21)")
                                      + extraKeys + "}]}"),
              &clock))
    {
    }
    sim::QuadrisSensor& sensor() { return static_cast<sim::QuadrisSensor&>(access.gateway().line().device(0)); }
    // Sensor state as the simulator dumps it: "motion" or "light" unit.
    QJsonObject unit(const char* which) { return sensor().state()[QLatin1String(which)].toObject(); }
    std::vector<std::uint16_t> frames() const { return access.writtenValues(25); }

    ManualClock clock;
    sim::InMemoryGatewayAccess access;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel{access, prompts, store, [] { return 3; }};
    ProcessRecord process{channel.flags()};
};

} // namespace brisa::test
