#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace brisa {

// What one DALI exchange of a DaliChannel came to. A value can only be taken from an answer:
// value() is empty for every other kind, so a failure never stands in for a byte.
class DaliReply {
public:
    enum class Kind {
        Answer,      // a backward frame arrived; value() holds its byte
        Sent,        // a command: every frame was taken by the gateway
        NoAnswer,    // the frames went out and no device answered
        Collision,   // several devices answered at once
        GatewayBusy, // the gateway reported the frame still queued past the bound
        LinkFailure, // a frame or a register read was not confirmed: nothing is known
        // The two copies of a frame that must arrive twice went out, but not surely within 100 ms
        // of each other (a slow link), or the second copy's echo did not come: whether the devices
        // took the command is not known until what it stored is read back.
        PairInDoubt,
        BusFault,    // nothing sent: the DALI bus is faulty
        NotSent,     // nothing sent: arguments out of range, or no connection
        Cancelled,   // the job was cancelled before the exchange
    };

    constexpr DaliReply() = default;
    static constexpr DaliReply answer(std::uint8_t byte) { return DaliReply(Kind::Answer, byte); }
    static constexpr DaliReply of(Kind kind) { return DaliReply(kind == Kind::Answer ? Kind::NoAnswer : kind, 0); }
    static constexpr DaliReply sent() { return DaliReply(Kind::Sent, 0); }
    // A gateway register read through a procedure: an answer holding the 16-bit register value.
    static constexpr DaliReply registerValue(std::uint16_t word) { return DaliReply(Kind::Answer, word); }

    constexpr Kind kind() const { return kind_; }
    constexpr bool answered() const { return kind_ == Kind::Answer; }
    // The answer byte, only when a backward frame arrived.
    constexpr std::optional<int> value() const { return answered() ? std::optional<int>(byte_) : std::nullopt; }
    // The frames reached the bus (an answer, a command taken, silence or a collision).
    constexpr bool reachedBus() const
    {
        return kind_ == Kind::Answer || kind_ == Kind::Sent || kind_ == Kind::NoAnswer || kind_ == Kind::Collision;
    }
    // A yes/no query: any backward frame (also a collision of several) means yes.
    constexpr bool yes() const { return kind_ == Kind::Answer || kind_ == Kind::Collision; }
    // Nothing is known about the devices: the exchange itself failed (not a silent device).
    constexpr bool failed() const { return !reachedBus(); }

    friend constexpr bool operator==(const DaliReply&, const DaliReply&) = default;

private:
    constexpr DaliReply(Kind kind, std::uint16_t byte) : kind_(kind), byte_(byte) {}
    Kind kind_ = Kind::NotSent;
    std::uint16_t byte_ = 0;
};

// A short English description of the reply for messages ("no answer", "link failure", ...).
QString describeReply(const DaliReply& reply);

} // namespace brisa
