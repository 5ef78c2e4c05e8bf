#pragma once

#include "simulator/RequestFaults.h"
#include "simulator/server/Faults.h"
#include "simulator/server/SharedGateway.h"

#include <QByteArray>

#include <modbus/modbus.h>

namespace brisa::sim {

// Serves Modbus requests of one connection (a TCP client or the RTU pseudo-terminal) with
// libmodbus: it receives and checks the request, lets libmodbus build the standard answer
// (exceptions included) and applies reads and writes to the gateway. The answer is captured
// through a socket pair instead of being written straight to the client so that the fault
// injection can drop, delay, split or spoil it.
class ModbusHandler {
public:
    enum class Carrier { Tcp, Rtu };
    enum class Outcome { Answer, Silence, Error, Closed };

    // `faults` (optional) loses single requests or answers and makes looks at register 24 busy.
    ModbusHandler(SharedGateway& gateway, Carrier carrier, RequestFaults* faults = nullptr);
    ~ModbusHandler();
    ModbusHandler(const ModbusHandler&) = delete;
    ModbusHandler& operator=(const ModbusHandler&) = delete;

    // Reads one request from `fd` (which has data) and builds the answer into `answer`.
    Outcome receive(int fd, QByteArray& answer);

private:
    // Applies the request to the gateway; false when the request fault injection leaves it
    // without an answer.
    bool apply(const std::uint8_t* req, int length);
    QByteArray captureReply(const std::uint8_t* req, int length);

    SharedGateway& gateway_;
    Carrier carrier_;
    RequestFaults* faults_;
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    int pair_[2] = {-1, -1};
};

} // namespace brisa::sim
