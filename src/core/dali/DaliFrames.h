#pragma once

#include <cstdint>
#include <optional>

namespace brisa::dali {

// Whom a DALI frame addresses.
enum class AddressKind { ShortAddress, Group, Broadcast };

// Limits of the DALI terms.
inline constexpr int MaxShortAddress = 63;
inline constexpr int NoAddress = 255; // "no address" in the program's tables
inline constexpr int MaxGroup = 15;
inline constexpr int Mask = 255;      // arc power level meaning "no level"

// Command numbers: 0..255 standard commands, 256..275 special commands, and the two stand-ins
// for direct arc power (999 in the command manager, -1 in the rules below).
inline constexpr int FirstSpecialCommand = 256;
inline constexpr int LastSpecialCommand = 275;
inline constexpr int DirectArcPowerCommand = 999;
inline constexpr int DirectArcPowerItemNumber = DirectArcPowerCommand;
inline constexpr int DirectArcPowerRule = -1;

namespace cmd {
inline constexpr int Off = 0;
inline constexpr int RecallMaxLevel = 5;
inline constexpr int RecallMinLevel = 6;
inline constexpr int Reset = 32;
inline constexpr int StoreDtrAsMaxLevel = 42;
inline constexpr int StoreDtrAsMinLevel = 43;
inline constexpr int StoreDtrAsSystemFailureLevel = 44;
inline constexpr int StoreDtrAsPowerOnLevel = 45;
inline constexpr int StoreDtrAsFadeTime = 46;
inline constexpr int StoreDtrAsFadeRate = 47;
inline constexpr int StoreDtrAsScene0 = 64; // + scene
inline constexpr int RemoveFromScene0 = 80; // + scene
inline constexpr int AddToGroup0 = 96;      // + group
inline constexpr int RemoveFromGroup0 = 112; // + group
inline constexpr int StoreDtrAsShortAddress = 128;
inline constexpr int EnableWriteMemory = 129;
inline constexpr int QueryStatus = 144;
inline constexpr int QueryContentDtr0 = 152;
inline constexpr int QueryDeviceType = 153;
inline constexpr int QueryPhysicalMinimumLevel = 154;
inline constexpr int QueryContentDtr1 = 156;
inline constexpr int QueryContentDtr2 = 157;
inline constexpr int QueryActualLevel = 160;
inline constexpr int QueryMaxLevel = 161;
inline constexpr int QueryMinLevel = 162;
inline constexpr int QueryPowerOnLevel = 163;
inline constexpr int QuerySystemFailureLevel = 164;
inline constexpr int QueryFadeTimeRate = 165;
inline constexpr int QuerySceneLevel0 = 176; // + scene
inline constexpr int QueryGroups0To7 = 192;
inline constexpr int QueryGroups8To15 = 193;
inline constexpr int ReadMemoryLocation = 197;

// Special commands.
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
inline constexpr int EnableDeviceTypeX = 272;
inline constexpr int Dtr1 = 273;
inline constexpr int Dtr2 = 274;
inline constexpr int WriteMemoryLocation = 275;
} // namespace cmd

// Address bytes of the data transfer registers.
inline constexpr std::uint8_t Dtr0AddressByte = 0xA3;
inline constexpr std::uint8_t Dtr1AddressByte = 0xC3;
inline constexpr std::uint8_t Dtr2AddressByte = 0xC5;

// The address byte of a frame. Selector bit 0 is 0 for direct arc power, 1 for a command.
// A group above 15 is sent as group 15, a short address above 63 as address 63.
constexpr std::uint8_t EncodeAddressByte(bool directArcPower, AddressKind kind, int number)
{
    const int s = directArcPower ? 0 : 1;
    switch (kind) {
    case AddressKind::Broadcast:
        return static_cast<std::uint8_t>(0xFE | s);
    case AddressKind::Group: {
        const int g = number < 0 ? 0 : (number > MaxGroup ? MaxGroup : number);
        return static_cast<std::uint8_t>(0x80 | (g << 1) | s);
    }
    case AddressKind::ShortAddress:
    default: {
        const int a = number < 0 ? 0 : (number > MaxShortAddress ? MaxShortAddress : number);
        return static_cast<std::uint8_t>((a << 1) | s);
    }
    }
}

// The 16-bit forward frame written to register 25.
constexpr std::uint16_t ForwardFrame(std::uint8_t addressByte, std::uint8_t dataByte)
{
    return static_cast<std::uint16_t>((addressByte << 8) | dataByte);
}

// The address byte of special command 256..275: 0xA1 + 2 * (n - 256).
constexpr std::uint8_t SpecialAddressByte(int command)
{
    return static_cast<std::uint8_t>(0xA1 + 2 * (command - FirstSpecialCommand));
}

constexpr bool IsSpecialCommand(int command)
{
    return command >= FirstSpecialCommand && command <= LastSpecialCommand;
}

// True when the command carries a value: direct arc power (-1 or 999), STORE DTR AS MAX LEVEL
// .. FADE RATE (42..47), STORE DTR AS SCENE 0..15 (64..79) and every special command.
constexpr bool CommandNeedsValue(int command)
{
    return command == DirectArcPowerRule || (command >= 42 && command <= 47)
           || (command >= 64 && command <= 79) || command > 255;
}

// True for the configuration commands RESET .. ENABLE WRITE MEMORY (32..129), INITIALISE (258)
// and RANDOMISE (259), which the control gear accepts only when received twice.
constexpr bool CommandSentTwice(int command)
{
    return (command >= 32 && command <= 129) || command == cmd::Initialise || command == cmd::Randomise;
}

// The frames used throughout.
constexpr std::uint16_t CommandToAddress(int address, int command)
{
    return ForwardFrame(EncodeAddressByte(false, AddressKind::ShortAddress, address),
                        static_cast<std::uint8_t>(command));
}
constexpr std::uint16_t CommandToGroup(int group, int command)
{
    return ForwardFrame(EncodeAddressByte(false, AddressKind::Group, group), static_cast<std::uint8_t>(command));
}
constexpr std::uint16_t CommandToAll(int command)
{
    return ForwardFrame(0xFF, static_cast<std::uint8_t>(command));
}
constexpr std::uint16_t DirectArcPowerToAddress(int address, int level)
{
    return ForwardFrame(EncodeAddressByte(true, AddressKind::ShortAddress, address), static_cast<std::uint8_t>(level));
}
constexpr std::uint16_t DirectArcPowerToGroup(int group, int level)
{
    return ForwardFrame(EncodeAddressByte(true, AddressKind::Group, group), static_cast<std::uint8_t>(level));
}
constexpr std::uint16_t DirectArcPowerToAll(int level)
{
    return ForwardFrame(0xFE, static_cast<std::uint8_t>(level));
}
constexpr std::uint16_t SetDtr0Frame(int value) { return ForwardFrame(Dtr0AddressByte, static_cast<std::uint8_t>(value)); }
constexpr std::uint16_t SetDtr1Frame(int value) { return ForwardFrame(Dtr1AddressByte, static_cast<std::uint8_t>(value)); }
constexpr std::uint16_t SetDtr2Frame(int value) { return ForwardFrame(Dtr2AddressByte, static_cast<std::uint8_t>(value)); }
constexpr std::uint16_t SpecialCommandFrame(int command, int data)
{
    return ForwardFrame(SpecialAddressByte(command), static_cast<std::uint8_t>(data));
}

} // namespace brisa::dali
