#pragma once

#include "core/platform/Clock.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace brisa::procedure {

// One step a procedure asks its driver for: a DALI exchange on the channel (a query, a command,
// a stored value, a memory read, raw frames), a gateway register access or a pause. A procedure only describes the step;
// the driver performs it and hands back the DaliReply (a pause comes back Sent, or Cancelled).
struct Exchange {
    enum class Op {
        Query,          // QueryWithRetry(address, command)
        QueryOnce,      // QueryOnce(address, command)
        QueryDtr,       // QueryDtrContent(address, which = value)
        SetDtr,         // SetDtr(which = address, value)
        StoreValue,     // StoreValue(address, command, value)
        StoreGroupValue,// StoreGroupValue(group = address, command, value)
        ArcPower,       // DirectArcPower(address, level = value)
        GroupArcPower,  // DirectArcPowerGroup(group = address, level = value)
        ReadMemory,     // ReadMemory(address, bank = command, location = value)
        ReadNextMemory, // ReadNextMemory(address)
        Command,        // SendCommand(address, command)
        CommandTwice,   // SendCommandTwice(address, command)
        Config,         // SendConfig(address, command)
        Frame,          // SendFrame(frames[0])
        FramePair,      // SendFramePair(frames[0])
        Group,          // SendGroup(frames)
        Wait,           // a pause of `wait`
        ReadRegister,   // gateway register `address`: Answer with its 16-bit value, or LinkFailure
        WriteRegister,  // gateway register `address` := value; Sent when confirmed (command != 0: verified)
        ReadImage,      // gateway registers 0..63 into the register image; Sent or LinkFailure
        CheckReply,     // CheckReplyOnce(): one look at the answer to the frames sent before
        BusCheck,       // CheckBusAfterFrames(): Sent when the bus is still not faulty after the frames
    };

    Op op = Op::Wait;
    int address = 0;
    int command = 0;
    int value = 0;
    std::vector<std::uint16_t> frames;
    Milliseconds wait{0};

    static Exchange query(int address, int command) { return make(Op::Query, address, command); }
    static Exchange queryOnce(int address, int command) { return make(Op::QueryOnce, address, command); }
    static Exchange queryDtr(int address, int which) { return make(Op::QueryDtr, address, 0, which); }
    static Exchange setDtr(int which, int value) { return make(Op::SetDtr, which, 0, value); }
    static Exchange storeValue(int address, int command, int value) { return make(Op::StoreValue, address, command, value); }
    static Exchange storeGroupValue(int group, int command, int value)
    {
        return make(Op::StoreGroupValue, group, command, value);
    }
    static Exchange arcPower(int address, int level) { return make(Op::ArcPower, address, 0, level); }
    static Exchange groupArcPower(int group, int level) { return make(Op::GroupArcPower, group, 0, level); }
    static Exchange readMemory(int address, int bank, int location) { return make(Op::ReadMemory, address, bank, location); }
    static Exchange readNextMemory(int address) { return make(Op::ReadNextMemory, address); }
    static Exchange send(int address, int command) { return make(Op::Command, address, command); }
    static Exchange sendTwice(int address, int command) { return make(Op::CommandTwice, address, command); }
    static Exchange config(int address, int command) { return make(Op::Config, address, command); }
    static Exchange frame(std::uint16_t frame) { return make(Op::Frame, 0, 0, 0, {frame}); }
    static Exchange framePair(std::uint16_t frame) { return make(Op::FramePair, 0, 0, 0, {frame}); }
    static Exchange group(std::vector<std::uint16_t> frames) { return make(Op::Group, 0, 0, 0, std::move(frames)); }
    static Exchange pause(Milliseconds duration) { return make(Op::Wait, 0, 0, 0, {}, duration); }
    static Exchange readRegister(int reg) { return make(Op::ReadRegister, reg); }
    static Exchange writeRegister(int reg, int value, bool verify = true)
    {
        return make(Op::WriteRegister, reg, verify ? 1 : 0, value);
    }
    static Exchange readImage() { return make(Op::ReadImage); }
    static Exchange checkReply() { return make(Op::CheckReply); }
    static Exchange busCheck() { return make(Op::BusCheck); }

    bool isWait() const { return op == Op::Wait; }

    static Exchange make(Op op, int address = 0, int command = 0, int value = 0, std::vector<std::uint16_t> frames = {},
                         Milliseconds wait = Milliseconds(0))
    {
        Exchange e;
        e.op = op;
        e.address = address;
        e.command = command;
        e.value = value;
        e.frames = std::move(frames);
        e.wait = wait;
        return e;
    }

    // A short text for logs and tests: "query A3 153", "store A5 45=200", "wait 25 ms".
    QString describe() const;

    friend bool operator==(const Exchange&, const Exchange&) = default;
};

} // namespace brisa::procedure
