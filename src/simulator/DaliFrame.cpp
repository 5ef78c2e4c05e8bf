/*
 * Decodes the address byte of a 16-bit DALI forward frame into its addressing mode and
 * special-command number, and turns commands and addresses into the engineer-readable names that
 * the monitor stream shows. addressing() is the base for the rest: specialNumber() and
 * addressText() both ask it first, so a frame counts as special only when its address byte is odd
 * and lies between 0xA1 and 0xC7. Command numbers without a name fall back to a numbered text, so
 * every input gets some name.
 */
#include "simulator/DaliFrame.h"

#include <array>

namespace brisa::sim {

// The checks run in order. A clear bit 7 means a short address (0x00..0x7F). Next come groups
// (0x80..0x9F), then broadcast (0xFE, 0xFF), then the odd special bytes. Every other byte is
// reserved, such as an even one between 0xA0 and 0xC7 or any byte from 0xC8 to 0xFD.
Addressing ForwardFrame::addressing() const
{
    const std::uint8_t a = addressByte();
    if ((a & 0x80) == 0)
        return Addressing::Short;
    // Masking with 0xE0 keeps the top three bits, so only bytes 0x80..0x9F match; target() then
    // takes the group number from bits 1..4.
    if ((a & 0xE0) == 0x80)
        return Addressing::Group;
    if (a == 0xFE || a == 0xFF)
        return Addressing::Broadcast;
    // The odd-bit test leaves the even bytes in this range as reserved, for example 0xA2.
    if ((a & 1) != 0 && a >= 0xA1 && a <= 0xC7)
        return Addressing::Special;
    return Addressing::Reserved;
}

std::optional<int> ForwardFrame::specialNumber() const
{
    if (addressing() != Addressing::Special)
        return std::nullopt;
    // Maps the odd bytes onto consecutive numbers as the inverse of special::frame: 0xA1 gives
    // 256, 0xA3 gives 257 (DTR0), and 0xC7 gives 256 + 0x26 / 2 = 275.
    return 256 + (addressByte() - 0xA1) / 2;
}

QString standardCommandName(int c)
{
    // Each command number from 0 to 10 is also its index in this table, so no lookup is needed
    // beyond indexing.
    static const std::array<const char*, 11> low{"OFF", "UP", "DOWN", "STEP UP", "STEP DOWN",
        "RECALL MAX LEVEL", "RECALL MIN LEVEL", "STEP DOWN AND OFF", "ON AND STEP UP",
        "ENABLE DAPC SEQUENCE", "GO TO LAST ACTIVE LEVEL"};
    // The range check keeps the index inside the 11-entry table; 11..15 fall through to the later
    // checks and end as "CMD n".
    if (c >= 0 && c <= 10)
        return QString::fromLatin1(low[c]);
    // Sixteen scene commands share one pattern, for example 20 gives "GO TO SCENE 4".
    if (c >= 16 && c <= 31)
        return QStringLiteral("GO TO SCENE %1").arg(c - 16);
    // No case here lies in 64..127 or 176..191, so checking the fixed names before the ranges
    // below does not change any result.
    switch (c) {
    case 32: return QStringLiteral("RESET");
    case 33: return QStringLiteral("STORE ACTUAL LEVEL IN DTR0");
    case 34: return QStringLiteral("SAVE PERSISTENT VARIABLES");
    case 35: return QStringLiteral("SET OPERATING MODE");
    case 36: return QStringLiteral("RESET MEMORY BANK");
    case 37: return QStringLiteral("IDENTIFY DEVICE");
    case 42: return QStringLiteral("SET MAX LEVEL");
    case 43: return QStringLiteral("SET MIN LEVEL");
    case 44: return QStringLiteral("SET SYSTEM FAILURE LEVEL");
    case 45: return QStringLiteral("SET POWER ON LEVEL");
    case 46: return QStringLiteral("SET FADE TIME");
    case 47: return QStringLiteral("SET FADE RATE");
    case 48: return QStringLiteral("SET EXTENDED FADE TIME");
    case 128: return QStringLiteral("SET SHORT ADDRESS");
    case 129: return QStringLiteral("ENABLE WRITE MEMORY");
    case 144: return QStringLiteral("QUERY STATUS");
    case 145: return QStringLiteral("QUERY CONTROL GEAR PRESENT");
    case 146: return QStringLiteral("QUERY LAMP FAILURE");
    case 147: return QStringLiteral("QUERY LAMP POWER ON");
    case 148: return QStringLiteral("QUERY LIMIT ERROR");
    case 149: return QStringLiteral("QUERY RESET STATE");
    case 150: return QStringLiteral("QUERY MISSING SHORT ADDRESS");
    case 151: return QStringLiteral("QUERY VERSION NUMBER");
    case 152: return QStringLiteral("QUERY CONTENT DTR0");
    case 153: return QStringLiteral("QUERY DEVICE TYPE");
    case 154: return QStringLiteral("QUERY PHYSICAL MINIMUM");
    case 155: return QStringLiteral("QUERY POWER FAILURE");
    case 156: return QStringLiteral("QUERY CONTENT DTR1");
    case 157: return QStringLiteral("QUERY CONTENT DTR2");
    case 158: return QStringLiteral("QUERY OPERATING MODE");
    case 159: return QStringLiteral("QUERY LIGHT SOURCE TYPE");
    case 160: return QStringLiteral("QUERY ACTUAL LEVEL");
    case 161: return QStringLiteral("QUERY MAX LEVEL");
    case 162: return QStringLiteral("QUERY MIN LEVEL");
    case 163: return QStringLiteral("QUERY POWER ON LEVEL");
    case 164: return QStringLiteral("QUERY SYSTEM FAILURE LEVEL");
    case 165: return QStringLiteral("QUERY FADE TIME/FADE RATE");
    case 166: return QStringLiteral("QUERY MANUFACTURER SPECIFIC MODE");
    case 167: return QStringLiteral("QUERY NEXT DEVICE TYPE");
    case 168: return QStringLiteral("QUERY EXTENDED FADE TIME");
    case 170: return QStringLiteral("QUERY CONTROL GEAR FAILURE");
    case 192: return QStringLiteral("QUERY GROUPS 0-7");
    case 193: return QStringLiteral("QUERY GROUPS 8-15");
    case 194: return QStringLiteral("QUERY RANDOM ADDRESS (H)");
    case 195: return QStringLiteral("QUERY RANDOM ADDRESS (M)");
    case 196: return QStringLiteral("QUERY RANDOM ADDRESS (L)");
    case 197: return QStringLiteral("READ MEMORY LOCATION");
    default: break;
    }
    if (c >= 64 && c <= 79)
        return QStringLiteral("SET SCENE %1").arg(c - 64);
    if (c >= 80 && c <= 95)
        return QStringLiteral("REMOVE FROM SCENE %1").arg(c - 80);
    if (c >= 96 && c <= 111)
        return QStringLiteral("ADD TO GROUP %1").arg(c - 96);
    if (c >= 112 && c <= 127)
        return QStringLiteral("REMOVE FROM GROUP %1").arg(c - 112);
    if (c >= 176 && c <= 191)
        return QStringLiteral("QUERY SCENE LEVEL %1").arg(c - 176);
    if (c == 255)
        return QStringLiteral("QUERY EXTENDED VERSION NUMBER");
    // Any number with no name comes out numbered, for example 200 gives "CMD 200".
    return QStringLiteral("CMD %1").arg(c);
}

QString specialCommandName(int n)
{
    switch (n) {
    case special::Terminate: return QStringLiteral("TERMINATE");
    case special::Dtr0: return QStringLiteral("DTR0");
    case special::Initialise: return QStringLiteral("INITIALISE");
    case special::Randomise: return QStringLiteral("RANDOMISE");
    case special::Compare: return QStringLiteral("COMPARE");
    case special::Withdraw: return QStringLiteral("WITHDRAW");
    case special::SearchAddrH: return QStringLiteral("SEARCHADDRH");
    case special::SearchAddrM: return QStringLiteral("SEARCHADDRM");
    case special::SearchAddrL: return QStringLiteral("SEARCHADDRL");
    case special::ProgramShortAddress: return QStringLiteral("PROGRAM SHORT ADDRESS");
    case special::VerifyShortAddress: return QStringLiteral("VERIFY SHORT ADDRESS");
    case special::QueryShortAddress: return QStringLiteral("QUERY SHORT ADDRESS");
    case special::PhysicalSelection: return QStringLiteral("PHYSICAL SELECTION");
    case special::EnableDeviceType: return QStringLiteral("ENABLE DEVICE TYPE");
    case special::Dtr1: return QStringLiteral("DTR1");
    case special::Dtr2: return QStringLiteral("DTR2");
    case special::WriteMemoryLocation: return QStringLiteral("WRITE MEMORY LOCATION");
    // Numbers without a name, such as 262, 263 or 271, or any number outside 256..275, come out as
    // "SPECIAL n".
    default: return QStringLiteral("SPECIAL %1").arg(n);
    }
}

// 255 is answered before the switch, so it gets the same name under every device type. Other
// numbers mean different things per type: 225 is SELECT DIMMING CURVE for type 4 but SET OUTPUT
// RANGE 0-10V for type 5.
QString extendedCommandName(int deviceType, int c)
{
    if (c == 255)
        return QStringLiteral("QUERY EXTENDED VERSION NUMBER");
    switch (deviceType) {
    case 4:
        switch (c) {
        case 225: return QStringLiteral("SELECT DIMMING CURVE");
        case 238: return QStringLiteral("QUERY DIMMING CURVE");
        case 246: return QStringLiteral("QUERY RMS LOAD CURRENT");
        case 248: return QStringLiteral("QUERY LOAD RATING");
        default: break;
        }
        break;
    case 5:
        switch (c) {
        case 224: return QStringLiteral("SET OUTPUT RANGE 1-10V");
        case 225: return QStringLiteral("SET OUTPUT RANGE 0-10V");
        case 229: return QStringLiteral("SELECT DIMMING CURVE");
        case 238: return QStringLiteral("QUERY DIMMING CURVE");
        case 239: return QStringLiteral("QUERY OUTPUT LEVEL");
        default: break;
        }
        break;
    case 6:
        switch (c) {
        case 227: return QStringLiteral("SELECT DIMMING CURVE");
        case 238: return QStringLiteral("QUERY DIMMING CURVE");
        case 240: return QStringLiteral("QUERY GEAR TYPE");
        case 243: return QStringLiteral("QUERY FAILURE STATUS");
        default: break;
        }
        break;
    default: break;
    }
    // Types and commands not listed get a numbered text, for example type 8 command 230 gives "DT8
    // CMD 230".
    return QStringLiteral("DT%1 CMD %2").arg(deviceType).arg(c);
}

QString addressText(const ForwardFrame& f)
{
    switch (f.addressing()) {
    // For a short address, target() shifts out the selector bit and keeps 6 bits, so address byte
    // 0x0B gives "A5".
    case Addressing::Short: return QStringLiteral("A%1").arg(f.target());
    case Addressing::Group: return QStringLiteral("G%1").arg(f.target());
    case Addressing::Broadcast: return QStringLiteral("ALL");
    // specialNumber() repeats the addressing check that selected this case, so it has a value
    // here.
    case Addressing::Special: return specialCommandName(*f.specialNumber());
    case Addressing::Reserved: break;
    }
    // Reserved frames end here, and so would any addressing value that has no case in the switch.
    return QStringLiteral("RESERVED");
}

} // namespace brisa::sim
