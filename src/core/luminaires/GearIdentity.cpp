/*
 * Reads a control gear's memory bank 0 into a GearIdentity and turns its raw bytes into display
 * values. The coroutine readGearIdentity first asks the version number, which decides whether the
 * gear uses the 2009 layout, then reads locations one by one into the byte array. The accessors
 * gtin, firmware, serialNumber, hardware and partVersion build values from fixed locations and
 * return empty whenever a byte they need is empty. The blocking overload runs the same coroutine
 * on a channel, and only in the gateway connection modes.
 */
#include "core/luminaires/GearIdentity.h"

#include "core/dali/DaliChannel.h"
#include "core/link/RegisterAccess.h"
#include "core/procedure/BlockingDriver.h"

#include <algorithm>

namespace brisa::luminaires {

namespace {

constexpr int QueryVersionNumber = 151;
constexpr int NotImplemented = 0xFF;

// True only for the TCP, RTU and USB modes; in any other mode the blocking reader sends nothing.
bool gatewayMode(DaliChannel& channel)
{
    const ConnectionMode m = channel.registers().mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

} // namespace

std::optional<std::uint64_t> GearIdentity::gtin() const
{
    std::uint64_t value = 0;
    // Six bytes, most significant first: locations 0x03..0x07 holding 0 and 0x08 holding 0x2A give
    // 42.
    for (int loc = 0x03; loc <= 0x08; ++loc) {
        if (!bytes[static_cast<std::size_t>(loc)])
            return std::nullopt;
        value = (value << 8) | static_cast<std::uint64_t>(*bytes[static_cast<std::size_t>(loc)]);
    }
    return value;
}

std::optional<QString> GearIdentity::firmware() const
{
    if (!bytes[0x09] || !bytes[0x0A])
        return std::nullopt;
    return QStringLiteral("%1.%2").arg(*bytes[0x09]).arg(*bytes[0x0A]);
}

std::optional<QString> GearIdentity::serialNumber() const
{
    const int last = edition2009() ? 0x0E : 0x12;
    QString text;
    for (int loc = 0x0B; loc <= last; ++loc) {
        const auto& b = bytes[static_cast<std::size_t>(loc)];
        if (!b)
            return std::nullopt;
        // Each byte becomes two upper-case hex digits, so 0x0A adds "0A"; a 2009 gear yields 8
        // digits, other gear 16.
        text += QStringLiteral("%1").arg(*b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

std::optional<QString> GearIdentity::hardware() const
{
    if (edition2009() || !bytes[0x13] || !bytes[0x14])
        return std::nullopt;
    return QStringLiteral("%1.%2").arg(*bytes[0x13]).arg(*bytes[0x14]);
}

std::optional<QString> GearIdentity::partVersion(int part) const
{
    if (edition2009() || part < 101 || part > 103)
        return std::nullopt;
    // Parts 101, 102 and 103 map to locations 0x15, 0x16 and 0x17.
    const auto& b = bytes[static_cast<std::size_t>(0x15 + part - 101)];
    if (!b)
        return std::nullopt;
    if (*b == NotImplemented)
        return QStringLiteral("нет");
    // Major in bits 7..2, minor in bits 1..0: a byte of 9 gives "2.1".
    return QStringLiteral("%1.%2").arg(*b >> 2).arg(*b & 0x03);
}

bool GearIdentity::answered() const
{
    return std::any_of(bytes.begin(), bytes.end(), [](const std::optional<int>& b) { return b.has_value(); });
}

QString identityText(const std::optional<QString>& value) { return value ? *value : QStringLiteral("--"); }

QString gtinText(const GearIdentity& identity)
{
    const auto gtin = identity.gtin();
    return gtin ? QString::number(*gtin) : QStringLiteral("--");
}

QString serialText(const GearIdentity& identity) { return identityText(identity.serialNumber()); }

procedure::Procedure readGearIdentity(int address, int attempts, GearIdentity& into, int upTo)
{
    using procedure::ask;
    using procedure::Exchange;
    // The reset means a run cancelled before its first answer leaves only the address, with
    // nothing kept from an earlier read.
    into = GearIdentity{};
    into.address = address;
    const int tries = std::max(1, attempts);

    DaliReply version;
    for (int i = 0; i < tries; ++i) {
        version = co_await ask(Exchange::query(address, QueryVersionNumber));
        // A cancel ends the retries at once; any other answer, even silence, counts as done.
        if (!version.failed() || version.kind() == DaliReply::Kind::Cancelled)
            break;
    }
    if (version.kind() == DaliReply::Kind::Cancelled)
        co_return;
    // If every try failed, the number stays empty, so edition2009 is false and the run may go up
    // to 0x1A.
    into.versionNumber = version.value();

    // The cap also keeps every index inside bytes, whatever upTo is.
    int last = std::min(upTo, into.edition2009() ? GearIdentity::LastLocation2009 : GearIdentity::LastStandardLocation);
    // Whether the gear's DTR0 stands at the next location: only right after an answered read.
    bool inRun = false;
    for (int loc = 0; loc <= last; ++loc) {
        DaliReply reply;
        for (int i = 0; i < tries; ++i) {
            reply = co_await ask(inRun ? Exchange::readNextMemory(address) : Exchange::readMemory(address, 0, loc));
            if (!reply.failed() || reply.kind() == DaliReply::Kind::Cancelled)
                break;
            // Whether the lost read reached the gear is not known: DTR1, DTR0 and the read again.
            inRun = false;
        }
        if (reply.kind() == DaliReply::Kind::Cancelled)
            co_return;
        // Stored even when empty; inRun then goes false, so the next location is asked with its
        // DTRs again.
        into.bytes[static_cast<std::size_t>(loc)] = reply.value();
        inRun = reply.answered();
        if (loc == 0) {
            if (!reply.answered())
                co_return; // no bank 0 to read
            // Location 0 names the last location: an answer of 0x10 ends the run at 0x10, while an
            // answer above the cap cannot widen it.
            last = std::min(last, *reply.value());
        }
    }
}

GearIdentity readGearIdentity(DaliChannel& channel, int address, int attempts)
{
    GearIdentity identity;
    identity.address = address;
    // In other modes the identity comes back with only its address set.
    if (gatewayMode(channel))
        procedure::runOnChannel(channel, readGearIdentity(address, attempts, identity));
    return identity;
}

} // namespace brisa::luminaires
