#pragma once

// Configuration read-back: a configuration command is done when the device says so.
//
//     ConfigWrite write{5, dali::cmd::StoreDtrAsMaxLevel, 200};
//     ConfigOutcome outcome;
//     co_await writeConfig(write, outcome);   // DTR0 = 200, the pair, then QUERY MAX LEVEL
//     if (outcome.holds()) ...                // A5 answered 200
//
// writeConfig sends the command by the channel's rules (DTR0 first when a value is given, the
// command twice as a pair, the whole unit again when a frame of it was lost) and then asks the
// query that the command facts name for it (CommandFacts.h, ReadBack). readBackConfig asks that
// query alone, for a write whose fate is in doubt (a pair whose copies may have reached the
// devices too far apart): when it holds, the value is stored, whatever happened to the frames.
// writeConfig reads back after every send that may have reached the bus: a send that ended in
// LinkFailure (a pair not confirmed, or written too far apart) is settled by the read-back too;
// only BusFault, NotSent and Cancelled (nothing went out) end it without one.
// Blocking callers run either on a channel: procedure::runOnChannel(channel, writeConfig(w, o)).
//
// The outcome is Holds (the device answered what it must), Differs (it answered something else,
// `found`), Unknown (no answer, a failed exchange, or a silence that a bus fault makes
// worthless: `reply` says which) or NotSent (nothing went out: a bus fault before the frames,
// no connection, bad arguments, cancelled). Only Holds counts as done. A command without a
// read-back (RESET, ENABLE WRITE MEMORY) is sent and stays Unknown.

#include "core/dali/DaliReply.h"
#include "core/procedure/Procedure.h"

#include <optional>

namespace brisa::procedure {

struct ConfigWrite {
    int address = 0; // the short address (0..63) of the one device written
    int command = 0; // a standard configuration command (STORE DTR AS ..., ADD TO GROUP g, ...)
    // DTR0 sent before the command. Without it the command goes alone and, when what it must
    // store depends on DTR0, the device's DTR0 is asked first (QUERY CONTENT DTR0).
    std::optional<int> value;
};

struct ConfigOutcome {
    enum class Check { Holds, Differs, Unknown, NotSent };
    Check check = Check::Unknown;
    DaliReply sent;           // the configuration frames: Sent, or what became of them
    std::optional<int> value; // the value the command stores (given, or the device's DTR0)
    std::optional<int> found; // the read-back answer (for a short address: the answer at the new address)
    DaliReply reply;          // what decided: the read-back's reply, or the failure
    bool holds() const { return check == Check::Holds; }
};

// Sends the configuration command and reads it back.
Procedure writeConfig(ConfigWrite write, ConfigOutcome& outcome);
// Only the read-back of a configuration command already sent with `write.value` (a value is
// needed when what is stored depends on it).
Procedure readBackConfig(ConfigWrite write, ConfigOutcome& outcome);

} // namespace brisa::procedure
