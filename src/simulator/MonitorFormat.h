#pragma once

#include "simulator/DaliLine.h"

#include <QByteArray>

#include <optional>

namespace brisa::sim {

// Who put a forward frame on the line.
enum class FrameSource : std::uint8_t {
    Mailbox, // a Modbus client wrote register 25
    Search,  // the gateway's own network compilation or extension
};

// Renders line traffic as monitor stream records (each ends with CR, byte 13).
// Full mode:   "<SRC> <ADDRESS> <COMMAND>[ <VALUE>]" for forward frames, for example
//              "REG25 A5 QUERY DEVICE TYPE", "REG25 G3 DAPC 200", "SEARCH COMPARE",
//              "REG25 DTR0 200", "REG25 A5 DT6 QUERY DIMMING CURVE",
//              and "ANSWER A5 6 (0x06)" or "ANSWER ALL COLLISION" for backward frames.
// Simple mode: the frame's code in upper-case hexadecimal: "0B99" for forward frames,
//              "06" for backward frames, "XX" for a collision.
// Command names are those of the DALI command facts ("COMMAND n" for a number without one). The
// formatter remembers the last ENABLE DEVICE TYPE so that the following extended command is
// named after its device type.
class MonitorFormatter {
public:
    QByteArray forward(FrameSource source, const ForwardFrame& frame, bool simple);
    QByteArray backward(const ForwardFrame& question, const BackwardFrame& answer, bool simple) const;

private:
    int enabledType_ = -1;
    std::optional<std::uint16_t> enabledFrame_;   // the frame the enable went to
    bool repeatSeen_ = false;
};

} // namespace brisa::sim
