#pragma once

#include "core/network/DeviceSearch.h"
#include "core/network/NetworkCompilation.h"
#include "core/network/NetworkConstructor.h"
#include "core/network/NetworkModel.h"

#include <functional>

namespace brisa::network {

// The network model and the services that work on it, wired together once: the configurator's
// composition root, the command line and the end-to-end tests make one of these.
//
//   NetworkSubsystem net({registers, mainChannel, process, clock, prompts, status, retries});
//   net.search.start(); net.search.runToEnd();
struct NetworkSubsystem {
    struct Services {
        RegisterAccess& registers;
        DaliChannel& mainChannel;
        ProcessRecord& process; // over the main channel's flags
        Clock& clock;
        Prompts& prompts;
        StatusLine& status;
        std::function<int()> retryCount;
    };

    explicit NetworkSubsystem(const Services& s)
        : search(model, s.mainChannel, s.registers, s.process, s.status, s.clock)
        , compilation(model, s.registers, s.process, search, s.clock, s.prompts, s.status)
        , constructor(model, s.mainChannel, s.registers, search, s.process, s.prompts, s.status, s.retryCount)
    {
    }

    NetworkModel model;
    DeviceSearch search;
    NetworkCompilation compilation;
    NetworkConstructor constructor;
};

} // namespace brisa::network
