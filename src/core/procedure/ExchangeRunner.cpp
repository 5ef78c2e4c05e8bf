/*
 * Maps each exchange onto the one call that performs it: DALI operations go to the channel's
 * methods, register operations to the gateway's register access, and pauses to an optional clock.
 * Every guard that refuses an exchange answers NotSent, while a register access that fails on the
 * link answers LinkFailure. Callers can therefore tell an exchange that never went out from one
 * whose answer was lost.
 */
#include "core/procedure/ExchangeRunner.h"

#include "core/dali/DaliChannel.h"
#include "core/link/RegisterAccess.h"
#include "core/platform/Clock.h"

namespace brisa::procedure {

namespace {

// Only modes other than None and Editor talk to a gateway; in those two, no register or reply
// exchange is attempted.
bool exchanging(ConnectionMode mode) { return mode != ConnectionMode::None && mode != ConnectionMode::Editor; }

} // namespace

DaliReply runRegister(RegisterAccess& registers, const Exchange& e)
{
    using Op = Exchange::Op;
    // A register number must fit in one byte, so a negative address or 0x100 is refused before the
    // cast below.
    if (!exchanging(registers.mode()) || e.address < 0 || e.address > 0xFF)
        return DaliReply::of(DaliReply::Kind::NotSent);
    const auto reg = static_cast<std::uint8_t>(e.address);
    switch (e.op) {
    case Op::ReadRegister: {
        const std::optional<std::uint16_t> word = registers.tryReadRegister(reg);
        return word ? DaliReply::registerValue(*word) : DaliReply::of(DaliReply::Kind::LinkFailure);
    }
    case Op::WriteRegister:
        if (e.value < 0 || e.value > 0xFFFF)
            return DaliReply::of(DaliReply::Kind::NotSent);
        // The write counts as confirmed only when writeRegister returns exactly 1, and any other
        // result becomes LinkFailure; a nonzero command asks for verification.
        return registers.writeRegister(reg, static_cast<std::uint16_t>(e.value), e.command != 0) == 1
                   ? DaliReply::sent()
                   : DaliReply::of(DaliReply::Kind::LinkFailure);
    case Op::ReadImage:
        return registers.readRegisterImage() ? DaliReply::sent() : DaliReply::of(DaliReply::Kind::LinkFailure);
    // A non-register operation that reaches this point is NotSent, which is what RegisterRunner
    // returns for every DALI exchange.
    default:
        return DaliReply::of(DaliReply::Kind::NotSent);
    }
}

DaliReply ChannelRunner::run(const Exchange& e)
{
    using Op = Exchange::Op;
    switch (e.op) {
    case Op::Query:
        return channel_.QueryWithRetry(e.address, e.command);
    case Op::QueryOnce:
        return channel_.QueryOnce(e.address, e.command);
    case Op::QueryDtr:
        return channel_.QueryDtrContent(e.address, e.value);
    case Op::SetDtr:
        return channel_.SetDtr(e.address, e.value);
    case Op::StoreValue:
        return channel_.StoreValue(e.address, e.command, e.value);
    case Op::StoreGroupValue:
        return channel_.StoreGroupValue(e.address, e.command, e.value);
    case Op::ArcPower:
        return channel_.DirectArcPower(e.address, e.value);
    case Op::GroupArcPower:
        return channel_.DirectArcPowerGroup(e.address, e.value);
    case Op::ReadMemory:
        return channel_.ReadMemory(e.address, e.command, e.value);
    case Op::ReadNextMemory:
        return channel_.ReadNextMemory(e.address);
    case Op::Command:
        return channel_.SendCommand(e.address, e.command);
    case Op::CommandTwice:
        return channel_.SendCommandTwice(e.address, e.command);
    case Op::Config:
        return channel_.SendConfig(e.address, e.command);
    case Op::Frame:
        // Exactly one frame is required; an empty or longer list is refused.
        if (e.frames.size() != 1)
            return DaliReply::of(DaliReply::Kind::NotSent);
        // The 16-bit frame is split into its high byte and its low byte, so 0xFF05 passes 0xFF and
        // then 0x05.
        return channel_.SendFrame(static_cast<std::uint8_t>(e.frames[0] >> 8), static_cast<std::uint8_t>(e.frames[0]));
    case Op::FramePair:
        if (e.frames.size() != 1)
            return DaliReply::of(DaliReply::Kind::NotSent);
        return channel_.SendFramePair(static_cast<std::uint8_t>(e.frames[0] >> 8),
                                      static_cast<std::uint8_t>(e.frames[0]));
    case Op::Group:
        return channel_.SendGroup(e.frames);
    case Op::Wait:
        // Without a clock, a pause is not run, so a procedure with pauses needs a runner built
        // with a clock.
        if (!clock_)
            return DaliReply::of(DaliReply::Kind::NotSent);
        clock_->sleep(e.wait);
        return DaliReply::sent();
    case Op::ReadRegister:
    case Op::WriteRegister:
    case Op::ReadImage:
        return runRegister(channel_.registers(), e);
    case Op::CheckReply:
        // Only the gateway has a reply state to look at.
        if (!exchanging(channel_.registers().mode()))
            return DaliReply::of(DaliReply::Kind::NotSent);
        return channel_.CheckReplyOnce();
    case Op::BusCheck:
        return channel_.CheckBusAfterFrames();
    }
    return DaliReply::of(DaliReply::Kind::NotSent);
}

DaliReply RegisterRunner::run(const Exchange& e)
{
    if (e.isWait()) {
        if (!clock_)
            return DaliReply::of(DaliReply::Kind::NotSent);
        clock_->sleep(e.wait);
        return DaliReply::sent();
    }
    return runRegister(registers_, e);
}

} // namespace brisa::procedure
