#pragma once

#include <QString>

namespace brisa::dali {

// How a device answers a command.
enum class AnswerKind {
    None,  // no answer
    YesNo, // 0xFF means yes; no answer means no
    Byte,  // a value byte
};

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
};

// Facts of a standard (0..255) or special (256..275) command; nullptr for a number without one
// (reserved numbers have none).
const CommandFacts* commandFacts(int number);

// Facts of an application extended command (224..255) that follows ENABLE DEVICE TYPE deviceType
// (1: emergency lighting, 6: LED modules, 8: colour control); nullptr when that type has no such command.
const CommandFacts* extendedCommandFacts(int deviceType, int number);

} // namespace brisa::dali
