#include "core/dali/FrameFacts.h"

#include "core/dali/CommandFacts.h"
#include "core/dali/DaliFrames.h"

namespace brisa::dali {

namespace {

constexpr int FirstExtendedCommand = 224;

} // namespace

std::optional<int> commandOfFrame(std::uint16_t frame)
{
    const int addressByte = frame >> 8;
    const int data = frame & 0xFF;
    if (addressByte >= 0xA0 && addressByte <= 0xFD) {
        if ((addressByte & 1) == 0)
            return std::nullopt;
        const int command = FirstSpecialCommand + (addressByte - 0xA1) / 2;
        return IsSpecialCommand(command) ? std::optional<int>(command) : std::nullopt;
    }
    if ((addressByte & 1) == 0)
        return std::nullopt; // direct arc power
    return data;
}

bool frameIsIdempotent(std::uint16_t frame)
{
    const auto command = commandOfFrame(frame);
    if (!command)
        return true;
    if (*command >= FirstExtendedCommand && *command <= 255) {
        // The frame alone does not say which type was enabled: a step of either type is enough
        // to keep it from being re-sent blind.
        for (const int type : {1, 6, 8})
            if (const CommandFacts* facts = extendedCommandFacts(type, *command); facts && !facts->idempotent)
                return false;
        return true;
    }
    const CommandFacts* facts = commandFacts(*command);
    return !facts || facts->idempotent;
}

bool frameMayRepeatAsPair(std::uint16_t frame)
{
    return frameIsIdempotent(frame);
}

} // namespace brisa::dali
