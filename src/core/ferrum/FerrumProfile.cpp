/*
 * Models which devices a Ferrum profile targets and converts them to and from the 64-digit profile
 * code. FerrumSelection holds the address and group bit sets edited on the page, and its listing
 * lines use the same texts that removeLine parses back. packSelection turns a selection into
 * thirteen bytes with a CRC. plainProfileCode lays out the gateway and those bytes as fixed-width
 * decimal fields, and decodePlainCode reads the same layout back with range checks. A
 * GatewayEndpoint is built either from gateway registers or from dotted text.
 */
#include "core/ferrum/FerrumProfile.h"

#include "core/link/ModbusFrames.h"

#include <QRegularExpression>

namespace brisa::ferrum {

namespace {

constexpr int AddressCount = 64;
constexpr int GroupCount = 16;

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The number in `text` at [from, from + width), or -1 when it is not all digits.
int digitsAt(const QString& text, int from, int width)
{
    // There is no bounds check here: callers keep [from, from + width) inside text.
    int value = 0;
    for (int i = from; i < from + width; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        // Example: "057" accumulates 0, then 5, then 57.
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The item number of a listing line: "Короткий адрес 05" -> 5.
std::optional<int> lineNumber(const QString& line, const QString& prefix)
{
    // Exactly two digits must follow the prefix; anything after them is ignored, so "Группа 03x"
    // gives 3.
    if (!line.startsWith(prefix) || line.size() < prefix.size() + 2)
        return std::nullopt;
    const int n = digitsAt(line, static_cast<int>(prefix.size()), 2);
    return n < 0 ? std::nullopt : std::optional<int>(n);
}

} // namespace

void FerrumSelection::applyBoxes(std::uint64_t addressBoxes, std::uint16_t groupBoxes, bool broadcastBox)
{
    // List-added addresses are ORed back in, so applying the boxes never drops an address taken
    // from the device list.
    addresses = addressBoxes | listAdded;
    groups = groupBoxes;
    broadcast = broadcastBox;
}

bool FerrumSelection::addFromList(int address)
{
    // Short addresses run 0..63, one bit each in the 64-bit set.
    if (address < 0 || address >= AddressCount)
        return false;
    const std::uint64_t bit = std::uint64_t{1} << address;
    listAdded |= bit;
    addresses |= bit;
    return true;
}

bool FerrumSelection::removeLine(const QString& line)
{
    // An address line numbered 64..99 fails this test and then the group prefix, so nothing
    // changes.
    if (const auto a = lineNumber(line, texts::AddressLine); a && *a < AddressCount) {
        const std::uint64_t bit = std::uint64_t{1} << *a;
        // It counts as removed when either set had the bit. Both sets are cleared so that a later
        // applyBoxes cannot bring the address back.
        const bool had = (addresses | listAdded) & bit;
        addresses &= ~bit;
        listAdded &= ~bit;
        return had;
    }
    if (const auto g = lineNumber(line, texts::GroupLine); g && *g < GroupCount) {
        // Group numbers 16..99 were refused in the condition, so the shift stays within 16 bits.
        const auto bit = static_cast<std::uint16_t>(1u << *g);
        const bool had = groups & bit;
        groups = static_cast<std::uint16_t>(groups & ~bit);
        return had;
    }
    return false;
}

void FerrumSelection::reset()
{
    // broadcast is not touched, so a broadcast selection still lists as broadcast after a reset.
    addresses = 0;
    listAdded = 0;
    groups = 0;
}

QStringList FerrumSelection::listing() const
{
    // Broadcast hides every address and group line, even when some are set.
    if (broadcast)
        return {texts::Broadcast};
    if (addresses == 0 && groups == 0)
        return {texts::Nothing};
    QStringList lines;
    for (int a = 0; a < AddressCount; ++a)
        if (addresses & (std::uint64_t{1} << a))
            lines << texts::AddressLine + twoDigits(a);
    // The empty separator line appears only when address lines come before the groups.
    if (!lines.isEmpty())
        lines << QString();
    for (int g = 0; g < GroupCount; ++g)
        if (groups & (1u << g))
            lines << texts::GroupLine + twoDigits(g);
    return lines;
}

std::optional<int> deviceRowAddress(const QString& row)
{
    if (!row.startsWith(QLatin1String("[A")))
        return std::nullopt;
    // The search starts at index 2, after "[A". "[A5]" gives close 3 and width 1, and "[A12]"
    // gives width 2. "[A]", "[A123]" and a row with no ']' (close -1, width -3) are refused.
    const int close = static_cast<int>(row.indexOf(QLatin1Char(']'), 2));
    const int width = close - 2;
    if (close < 0 || width < 1 || width > 2)
        return std::nullopt;
    // Numbers up to 99 come back from here; addFromList refuses those above 63.
    const int n = digitsAt(row, 2, width);
    return n < 0 ? std::nullopt : std::optional<int>(n);
}

GatewayEndpoint GatewayEndpoint::fromImage(const RegisterImage& image)
{
    GatewayEndpoint e;
    // Each register holds two octets, high byte first: register 7 = 0xC0A8 and register 8 = 0x0064
    // give 192.168.0.100.
    const auto r7 = static_cast<std::uint16_t>(image[7]);
    const auto r8 = static_cast<std::uint16_t>(image[8]);
    e.ip = {r7 >> 8, r7 & 0xFF, r8 >> 8, r8 & 0xFF};
    e.port = static_cast<std::uint16_t>(image[15]);
    return e;
}

std::optional<std::array<int, 4>> GatewayEndpoint::parseIp(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> ip{};
    for (int i = 0; i < 4; ++i) {
        const QString& p = parts[i];
        if (p.isEmpty() || p.size() > 3)
            return std::nullopt;
        const int n = digitsAt(p, 0, static_cast<int>(p.size()));
        if (n < 0 || n > 255)
            return std::nullopt;
        ip[static_cast<std::size_t>(i)] = n;
    }
    return ip;
}

QString GatewayEndpoint::ipText() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
}

PackedBytes packSelection(const FerrumSelection& selection)
{
    PackedBytes b{};
    // Little-endian: address n is bit n%8 of byte n/8, so address 9 is bit 1 of b[1].
    for (int i = 0; i < 8; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(selection.addresses >> (8 * i));
    b[8] = static_cast<std::uint8_t>(selection.groups & 0xFF);
    b[9] = static_cast<std::uint8_t>(selection.groups >> 8);
    b[10] = selection.broadcast ? BroadcastMarker : NoBroadcastMarker;
    // The CRC covers the first eleven bytes and is stored low byte first, which makes the CRC over
    // all thirteen come out zero.
    const std::uint16_t crc = Crc16Modbus(b.data(), 11);
    b[11] = static_cast<std::uint8_t>(crc & 0xFF);
    b[12] = static_cast<std::uint8_t>(crc >> 8);
    return b;
}

bool packedCrcValid(const PackedBytes& bytes)
{
    return Crc16Modbus(bytes.data(), bytes.size()) == 0;
}

QString plainProfileCode(const GatewayEndpoint& gateway, const PackedBytes& bytes)
{
    // Layout of the 64 digits: "61" at 0..1, the port at 2..6, the four octets at 7..18, the
    // thirteen bytes at 19..57 and six zeros at 58..63. The first 52 digits thus end right after
    // packed byte 10, so the CRC digits are never substituted.
    QString code = QStringLiteral("61");
    // The masks keep the port within five digits and each octet within three, so the code is
    // always 64 digits long.
    code += QStringLiteral("%1").arg(gateway.port & 0xFFFF, 5, 10, QLatin1Char('0'));
    for (int octet : gateway.ip)
        code += QStringLiteral("%1").arg(octet & 0xFF, 3, 10, QLatin1Char('0'));
    for (std::uint8_t byte : bytes)
        code += QStringLiteral("%1").arg(byte, 3, 10, QLatin1Char('0'));
    code += QStringLiteral("000000");
    return code;
}

std::optional<DecodedProfile> decodePlainCode(const QString& code, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<DecodedProfile> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // The length and digit checks come first, so every later digitsAt call stays in range and
    // never returns -1.
    if (code.size() != CodeLength)
        return fail(QStringLiteral("a profile code has %1 digits, this one %2 characters").arg(CodeLength).arg(code.size()));
    for (int i = 0; i < CodeLength; ++i)
        if (digitsAt(code, i, 1) < 0)
            return fail(QStringLiteral("character %1 of the code is not a digit").arg(i));
    if (!code.startsWith(QLatin1String("61")))
        return fail(QStringLiteral("the code does not begin with 61"));
    if (!code.endsWith(QLatin1String("000000")))
        return fail(QStringLiteral("the code does not end with 000000"));
    DecodedProfile p;
    p.gateway.port = digitsAt(code, 2, 5);
    // Five digits can reach 99999 and three can reach 999, so the ranges have to be checked here.
    if (p.gateway.port > 65535)
        return fail(QStringLiteral("port %1 is above 65535").arg(p.gateway.port));
    for (int i = 0; i < 4; ++i) {
        const int octet = digitsAt(code, 7 + 3 * i, 3);
        if (octet > 255)
            return fail(QStringLiteral("IP address octet %1 is above 255").arg(octet));
        p.gateway.ip[static_cast<std::size_t>(i)] = octet;
    }
    for (int i = 0; i < 13; ++i) {
        const int byte = digitsAt(code, 19 + 3 * i, 3);
        if (byte > 255)
            return fail(QStringLiteral("packed byte %1 (%2) is above 255").arg(i).arg(byte));
        p.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byte);
    }
    // A wrong CRC does not stop decoding; the selection is still filled in from the bytes.
    p.crcValid = packedCrcValid(p.bytes);
    for (int i = 0; i < 8; ++i)
        p.selection.addresses |= std::uint64_t{p.bytes[static_cast<std::size_t>(i)]} << (8 * i);
    // Groups are stored low byte first, matching packSelection.
    p.selection.groups = static_cast<std::uint16_t>(p.bytes[8] | (p.bytes[9] << 8));
    // An unknown marker is refused only when the CRC is valid. With a wrong CRC the profile is
    // returned with crcValid false and broadcast off.
    if (p.bytes[10] != BroadcastMarker && p.bytes[10] != NoBroadcastMarker && p.crcValid)
        return fail(QStringLiteral("broadcast marker %1 is neither 97 nor 168").arg(p.bytes[10]));
    p.selection.broadcast = p.bytes[10] == BroadcastMarker;
    return p;
}

} // namespace brisa::ferrum
