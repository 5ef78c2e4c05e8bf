#pragma once

#include "core/link/ConnectionMode.h"
#include "core/platform/Clock.h"

#include <array>
#include <cstdint>
#include <optional>

namespace brisa {

// Registers 0..63 from the last successful block read.
using RegisterImage = std::array<std::int32_t, 64>;

// The only access to the gateway's holding registers (WriteRegister, ReadRegister,
// ReadRegisterImage). Results follow the program's conventions: 1/0 for writes, the value or 0
// for reads, and the mode number (0 or 4) without any exchange in modes none and editor.
// Failures are reported by the implementation on the status line.
class RegisterAccess {
public:
    virtual ~RegisterAccess() = default;

    virtual ConnectionMode mode() const = 0;

    // 1 when the write was confirmed, 0 when not; 0 or 4 in modes none/editor.
    virtual int writeRegister(std::uint8_t reg, std::uint16_t value, bool verify) = 0;

    // The value read, or nullopt when no valid answer came (after all attempts) or the mode
    // makes no exchange. Callers that must tell a failure from a register holding 0 use this.
    virtual std::optional<std::uint16_t> tryReadRegister(std::uint8_t reg) = 0;

    // The same two accesses without the link's fixed pauses around the DALI mailbox (25 ms after
    // a confirmed write of register 25, 25 ms before a read of register 24), for a caller that
    // paces the mailbox itself by looking at the reply state (the DALI channel's fast reply
    // poll). An access without such pauses need not override them.
    virtual int writeRegisterUnpaced(std::uint8_t reg, std::uint16_t value, bool verify)
    {
        return writeRegister(reg, value, verify);
    }
    virtual std::optional<std::uint16_t> tryReadRegisterUnpaced(std::uint8_t reg) { return tryReadRegister(reg); }

    // A write (and its read-back) with a single attempt: for a DALI frame that must not reach
    // the bus twice, which the caller re-sends in a safe group of its own. `paced` as above.
    virtual int writeRegisterSingle(std::uint8_t reg, std::uint16_t value, bool verify, bool paced)
    {
        return paced ? writeRegister(reg, value, verify) : writeRegisterUnpaced(reg, value, verify);
    }

    // One copy of a DALI frame that must reach the bus twice within 100 ms (a configuration
    // command, INITIALISE, RANDOMISE), written into `reg` with a single attempt and confirmed by
    // its echo alone, so that the second copy follows the first as closely as the link allows.
    // `earliest`..`latest` is the span in which the gateway took the frame, on the caller's clock,
    // when the access knows it (the request may have reached the gateway at any moment between
    // leaving and its echo coming back); `roundTrip` is the exchange's round trip.
    struct CopyWrite {
        enum class Outcome {
            Echoed,  // the gateway took the frame
            Unknown, // no echo came: the frame may or may not have reached the gateway
            Refused, // surely not taken (not sent, refused by the gateway, no connection)
        };
        Outcome outcome = Outcome::Refused;
        std::optional<Milliseconds> earliest;
        std::optional<Milliseconds> latest;
        std::optional<Milliseconds> roundTrip;
    };
    virtual CopyWrite writeRegisterCopy(std::uint8_t reg, std::uint16_t value, bool paced)
    {
        CopyWrite w;
        w.outcome = writeRegisterSingle(reg, value, true, paced) == 1 ? CopyWrite::Outcome::Echoed
                                                                        : CopyWrite::Outcome::Refused;
        return w;
    }
    // After both copies were echoed: true when the gateway holds the frame (over TCP the register
    // is read back once for the pair; the serial carriers take the echoes as they are).
    virtual bool confirmCopies(std::uint8_t reg, std::uint16_t value)
    {
        (void)reg;
        (void)value;
        return true;
    }

    // The program's ReadRegister: the value, 0 on failure, the mode number in none/editor.
    int readRegister(std::uint8_t reg)
    {
        const ConnectionMode m = mode();
        if (m == ConnectionMode::None || m == ConnectionMode::Editor)
            return static_cast<int>(m);
        return tryReadRegister(reg).value_or(0);
    }

    // Reads registers 0..63 into image(); a failed read leaves the image unchanged.
    // Returns true on success.
    virtual bool readRegisterImage() = 0;
    virtual const RegisterImage& image() const = 0;
    virtual RegisterImage& image() = 0;

    // Register 0 of the last successfully probed device (61 in editor mode).
    virtual int deviceType() const = 0;
};

} // namespace brisa
