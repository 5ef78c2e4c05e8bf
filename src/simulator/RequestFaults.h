#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace brisa::sim {

// Deterministic faults of single Modbus requests, for showing how the programs cope with one
// lost exchange at a chosen place: the next write of a register (or of one value to it) is lost,
// reads of one register get no answer, the first looks at the DALI reply state (register 24)
// answer "still on the bus" (2). Shared by the simulator's Modbus services (control commands
// `lose` and `busy`) and by the in-process InMemoryGatewayAccess. Thread-safe.
class RequestFaults {
public:
    // Where a write is lost: the request on its way (the gateway never sees it) or the answer
    // (the gateway applies the write, the client gets no answer).
    enum class WritePart { Request, Answer };
    static constexpr int Always = -1;

    // The next `count` writes of `reg` (of `value` only, when given) are lost; count Always: every
    // such write until clear().
    void loseWrites(int reg, std::optional<std::uint16_t> value, int count, WritePart part);
    // The next `count` single-register reads of `reg` get no answer (Always: every one).
    void loseReads(int reg, int count);
    // The next `looks` reads of register 24 answer 2 whatever the gateway's state.
    void answerBusy(int looks);
    void clear();

    struct WriteFate {
        bool apply = true;  // the gateway applies the write
        bool answer = true; // the client gets its answer
    };
    // Called once per write request (takes one from a matching rule's count).
    WriteFate onWrite(int reg, std::uint16_t value);
    // True when this read of `reg` gets no answer (takes one from the rule's count).
    bool loseRead(int reg);
    // True when this read of register 24 must answer 2.
    bool busyLook(int reg);

    static constexpr int ReplyStateRegister = 24;
    static constexpr std::uint16_t Busy = 2;

private:
    struct WriteRule {
        int reg;
        std::optional<std::uint16_t> value;
        int count;
        WritePart part;
    };
    struct ReadRule {
        int reg;
        int count;
    };
    static bool take(int& count);

    std::mutex m_;
    std::vector<WriteRule> writes_;
    std::vector<ReadRule> reads_;
    int busyLooks_ = 0;
};

} // namespace brisa::sim
