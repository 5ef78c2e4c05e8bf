#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace brisa::sim {

// How the address byte of a 16-bit forward frame selects its receivers.
enum class Addressing : std::uint8_t { Short, Group, Broadcast, Special, Reserved };

// A decoded 16-bit DALI forward frame (address byte high, data byte low).
struct ForwardFrame {
    std::uint16_t value = 0;

    std::uint8_t addressByte() const { return static_cast<std::uint8_t>(value >> 8); }
    std::uint8_t dataByte() const { return static_cast<std::uint8_t>(value & 0xFF); }
    Addressing addressing() const;
    // For short and group frames: the address or group number.
    int target() const { return (addressByte() >> 1) & (addressing() == Addressing::Group ? 0x0F : 0x3F); }
    // Selector bit: true when the data byte is a command, false for direct arc power.
    bool isCommand() const { return (addressByte() & 1) != 0; }
    // Special commands 256..275 (address byte 0xA1..0xC7, odd) as the program numbers them.
    std::optional<int> specialNumber() const;
};

namespace special {
inline constexpr int Terminate = 256;
inline constexpr int Dtr0 = 257;
inline constexpr int Initialise = 258;
inline constexpr int Randomise = 259;
inline constexpr int Compare = 260;
inline constexpr int Withdraw = 261;
inline constexpr int SearchAddrH = 264;
inline constexpr int SearchAddrM = 265;
inline constexpr int SearchAddrL = 266;
inline constexpr int ProgramShortAddress = 267;
inline constexpr int VerifyShortAddress = 268;
inline constexpr int QueryShortAddress = 269;
inline constexpr int PhysicalSelection = 270;
inline constexpr int EnableDeviceType = 272;
inline constexpr int Dtr1 = 273;
inline constexpr int Dtr2 = 274;
inline constexpr int WriteMemoryLocation = 275;

constexpr std::uint16_t frame(int number, std::uint8_t data)
{
    return static_cast<std::uint16_t>(((0xA1 + 2 * (number - 256)) << 8) | data);
}
} // namespace special

// Engineer-readable names used by the monitor stream.
QString standardCommandName(int command);     // 0..255, "CMD 200" for unnamed ones
QString specialCommandName(int number);       // 256..275
QString extendedCommandName(int deviceType, int command); // 224..255 after ENABLE DEVICE TYPE

// "A5", "G3", "ALL", or the special command's name.
QString addressText(const ForwardFrame& frame);

} // namespace brisa::sim
