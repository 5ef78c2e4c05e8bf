#pragma once

#include "core/dali/DaliReply.h"
#include "core/procedure/Exchange.h"

namespace brisa {
class Clock;
class DaliChannel;
class RegisterAccess;
} // namespace brisa

namespace brisa::procedure {

// Performs the exchanges of procedures: the one place where a procedure's step meets the bus.
class ExchangeRunner {
public:
    virtual ~ExchangeRunner() = default;
    virtual DaliReply run(const Exchange& exchange) = 0;
};

// Runs a register exchange (ReadRegister, WriteRegister, ReadImage) on the gateway's registers.
// In modes without exchanges (none, editor) nothing is sent: NotSent.
DaliReply runRegister(RegisterAccess& registers, const Exchange& exchange);

// Runs exchanges on a DaliChannel (register exchanges on its registers); pauses sleep on the clock (instant with a ManualClock). A
// runner without a clock is for procedures without pauses: a pause there is not run (NotSent).
class ChannelRunner final : public ExchangeRunner {
public:
    explicit ChannelRunner(DaliChannel& channel, Clock* clock = nullptr) : channel_(channel), clock_(clock) {}
    DaliReply run(const Exchange& exchange) override;

private:
    DaliChannel& channel_;
    Clock* clock_;
};

// Runs the register exchanges of procedures that only talk to the gateway itself (no DALI
// channel); pauses sleep on the clock as with ChannelRunner; any other exchange is NotSent.
class RegisterRunner final : public ExchangeRunner {
public:
    explicit RegisterRunner(RegisterAccess& registers, Clock* clock = nullptr) : registers_(registers), clock_(clock) {}
    DaliReply run(const Exchange& exchange) override;

private:
    RegisterAccess& registers_;
    Clock* clock_;
};

} // namespace brisa::procedure
