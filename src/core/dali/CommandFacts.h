#pragma once

#include <QString>

#include <optional>

namespace brisa::dali {

// How a device answers a command.
enum class AnswerKind {
    None,  // no answer
    YesNo, // 0xFF means yes; no answer means no
    Byte,  // a value byte
};

// How the value a configuration command stored is read back: the query that reads it, and what
// its answer must be for the device to hold what was sent (`value` below is the DTR0 sent with
// the command). The configuration read-back (procedure/ConfigReadBack.h) sends a command and
// then asks this query; only an answer that holds counts as done.
struct ReadBack {
    enum class Expect {
        Value,        // the answer equals the value (levels, scene levels)
        HighNibble,   // the high nibble equals the value, 15 at most (fade time)
        LowNibble,    // the low nibble equals the value, within 1..15 (fade rate)
        BitSet,       // bit `bit` of the answer is set (ADD TO GROUP)
        BitClear,     // bit `bit` of the answer is clear (REMOVE FROM GROUP)
        Mask,         // the answer is 255, MASK (REMOVE FROM SCENE)
        ShortAddress, // the query is answered at the address the value gives ((a << 1) | 1) and
                      // nothing answers at the old address; with 255 only the silence counts
    };
    int query = 0;
    Expect expect = Expect::Value;
    int bit = 0;
    // True when the expected answer depends on the value sent (the command stores DTR0).
    bool usesValue() const { return expect == Expect::Value || expect == Expect::HighNibble
                                    || expect == Expect::LowNibble || expect == Expect::ShortAddress; }
    friend bool operator==(const ReadBack&, const ReadBack&) = default;
};

// True when `answer` to the read-back query shows that the device holds `value`. For
// Expect::ShortAddress this is the answer at the new address (any answer holds).
bool readBackHolds(const ReadBack& readBack, int value, int answer);
// The address a STORE DTR AS SHORT ADDRESS with this DTR0 gives the device: 0..63, or nullopt for
// 255 (the address is taken away) and for a value that is no short address.
std::optional<int> storedShortAddress(int value);

// What the program knows of one DALI command: the one table that the channel's retry rules, the
// command manager, brisa-cli and the monitor decoder all read.
struct CommandFacts {
    int number = 0;          // 0..255 standard commands, 256..275 special commands
    QString name;            // the IEC 62386 name: "QUERY MAX LEVEL", "GO TO SCENE 3", "DTR0"
    bool takesValue = false; // uses a value the user gives: through DTR0, or the special command's data byte
    bool sentTwice = false;  // must arrive twice within 100 ms to take effect
    AnswerKind answer = AnswerKind::None;
    // A second copy does no harm, so the frame may be re-sent alone when its fate is unknown. A
    // command sent twice is repeated as a pair; one that is not idempotent is never re-sent blind.
    bool idempotent = true;
    // A configuration command that stores something: how the stored value is read back.
    std::optional<ReadBack> readBack;
};

// Facts of a standard (0..255) or special (256..275) command; nullptr for a number without one
// (reserved numbers have none).
const CommandFacts* commandFacts(int number);

// Facts of an application extended command (224..255) that follows ENABLE DEVICE TYPE deviceType
// (1: emergency lighting, 6: LED modules, 8: colour control); nullptr when that type has no such command.
const CommandFacts* extendedCommandFacts(int deviceType, int number);

} // namespace brisa::dali
