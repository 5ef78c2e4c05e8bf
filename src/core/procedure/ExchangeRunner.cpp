#include "core/procedure/ExchangeRunner.h"

#include "core/dali/DaliChannel.h"
#include "core/platform/Clock.h"

namespace brisa::procedure {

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
        if (e.frames.size() != 1)
            return DaliReply::of(DaliReply::Kind::NotSent);
        return channel_.SendFrame(static_cast<std::uint8_t>(e.frames[0] >> 8), static_cast<std::uint8_t>(e.frames[0]));
    case Op::FramePair:
        if (e.frames.size() != 1)
            return DaliReply::of(DaliReply::Kind::NotSent);
        return channel_.SendFramePair(static_cast<std::uint8_t>(e.frames[0] >> 8),
                                      static_cast<std::uint8_t>(e.frames[0]));
    case Op::Group:
        return channel_.SendGroup(e.frames);
    case Op::Wait:
        if (!clock_)
            return DaliReply::of(DaliReply::Kind::NotSent);
        clock_->sleep(e.wait);
        return DaliReply::sent();
    }
    return DaliReply::of(DaliReply::Kind::NotSent);
}

} // namespace brisa::procedure
