#pragma once

#include "simulator/DaliDevice.h"
#include "simulator/DaliFrame.h"

#include <cstdint>
#include <optional>
#include <random>

namespace brisa::sim {

// The random-address search as one DALI device answers it: INITIALISE (which lasts 15 minutes),
// RANDOMISE, the search address, COMPARE, WITHDRAW, PROGRAM, VERIFY and QUERY SHORT ADDRESS, and
// TERMINATE. Control gear and the Photix controller share it, so that every simulated device is
// commissioned by the same rules.
class RandomAddressing {
public:
    // The random address given, or one drawn from the device's own generator.
    RandomAddressing(std::uint32_t seed, std::optional<std::uint32_t> given) : rng_(seed)
    {
        random_ = given ? (*given & 0xFFFFFF) : (rng_() & 0xFFFFFF);
    }

    std::uint32_t randomAddress() const { return random_; }
    void setRandomAddress(std::uint32_t address) { random_ = address & 0xFFFFFF; }
    // RESET: random and search address back to 0xFFFFFF.
    void reset() { random_ = search_ = 0xFFFFFF; }

    // Ends an initialisation older than 15 minutes; called before every frame.
    void expire(Milliseconds at)
    {
        if (init_ != Init::Disabled && at - initialisedAt_ > InitialiseLifetime)
            init_ = Init::Disabled;
    }

    // One special command of the search: false when `number` is none of them; otherwise true,
    // with the device's answer (if any) in `answer`. PROGRAM SHORT ADDRESS changes `shortAddress`.
    bool handle(int number, std::uint8_t data, Milliseconds at, std::optional<int>& shortAddress,
                std::optional<std::uint8_t>& answer)
    {
        const bool active = init_ != Init::Disabled;
        const bool addressed = (data & 0x81) == 0x01;
        switch (number) {
        case special::Terminate:
            init_ = Init::Disabled;
            return true;
        case special::Initialise:
            if (data == 0x00 || (data == 0xFF && !shortAddress)
                || (addressed && shortAddress && *shortAddress == (data >> 1))) {
                init_ = Init::Enabled;
                initialisedAt_ = at;
            }
            return true;
        case special::Randomise:
            if (active)
                random_ = rng_() & 0xFFFFFF;
            return true;
        case special::Compare:
            if (init_ == Init::Enabled && random_ <= search_)
                answer = 0xFF;
            return true;
        case special::Withdraw:
            if (init_ == Init::Enabled && random_ == search_)
                init_ = Init::Withdrawn;
            return true;
        case special::SearchAddrH:
        case special::SearchAddrM:
        case special::SearchAddrL: {
            const int shift = 8 * (special::SearchAddrL - number);
            if (active)
                search_ = (search_ & ~(0xFFu << shift)) | (std::uint32_t(data) << shift);
            return true;
        }
        case special::ProgramShortAddress:
            if (active && random_ == search_) {
                if (data == 0xFF)
                    shortAddress.reset();
                else if (addressed)
                    shortAddress = data >> 1;
            }
            return true;
        case special::VerifyShortAddress:
            if (active && shortAddress && addressed && *shortAddress == (data >> 1))
                answer = 0xFF;
            return true;
        case special::QueryShortAddress:
            if (active && random_ == search_)
                answer = shortAddress ? std::uint8_t((*shortAddress << 1) | 1) : std::uint8_t(0xFF);
            return true;
        default:
            return false;
        }
    }

private:
    enum class Init { Disabled, Enabled, Withdrawn };
    static constexpr Milliseconds InitialiseLifetime{15 * 60 * 1000};

    std::mt19937 rng_;
    std::uint32_t random_ = 0xFFFFFF;
    std::uint32_t search_ = 0xFFFFFF;
    Init init_ = Init::Disabled;
    Milliseconds initialisedAt_{0};
};

} // namespace brisa::sim
