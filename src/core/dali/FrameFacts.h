#pragma once

#include <cstdint>
#include <optional>

namespace brisa::dali {

// The re-send rules of a forward frame, read from the command facts (CommandFacts.h).

// The command a forward frame carries: 0..255 for a command to an address, group or all,
// 256..275 for a special command; nullopt for direct arc power and reserved address bytes.
std::optional<int> commandOfFrame(std::uint16_t frame);

// True when a second copy of the frame does no harm, so that it may be re-sent alone when its
// Modbus answer was lost. An application extended command (224..255) depends on the device type
// enabled before it and counts as idempotent only when no known type makes it a step.
bool frameIsIdempotent(std::uint16_t frame);

// True when a frame that must arrive twice may be sent again as a pair after a lost pair:
// never RANDOMISE or INITIALISE, whose second pair starts another search.
bool frameMayRepeatAsPair(std::uint16_t frame);

} // namespace brisa::dali
