#pragma once

#include "simulator/Gateway.h"

#include <memory>
#include <mutex>

namespace brisa::sim {

// The gateway of a running simulator, shared by the service threads under one lock.
class SharedGateway {
public:
    explicit SharedGateway(std::unique_ptr<Gateway> gateway) : gateway_(std::move(gateway)) {}

    template <typename F>
    auto with(F&& f)
    {
        std::lock_guard lock(mutex_);
        return f(*gateway_);
    }

private:
    std::mutex mutex_;
    std::unique_ptr<Gateway> gateway_;
};

} // namespace brisa::sim
