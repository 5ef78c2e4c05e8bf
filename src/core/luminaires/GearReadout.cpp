/*
 * Reads a luminaire's current settings and related values over DALI. GearReadout queues each query
 * as a step of a StepSequence on its own ChannelRunner. Each step fills optional fields of its
 * GearReading, whose accessors decode the answers into display values or a GearSettings. Free
 * coroutines read the firmware version and the marker at location 255 from memory bank 0, and the
 * device-type page queries. Each of these has a blocking wrapper that runs it on a channel only in
 * the gateway modes and otherwise returns its default.
 */
#include "core/luminaires/GearReadout.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/procedure/BlockingDriver.h"

#include <algorithm>

namespace brisa::luminaires {

namespace {

namespace cmd = dali::cmd;

constexpr int QueryDimmingCurve = 238;
constexpr int QueryRmsLoadCurrent = 246;
constexpr int QueryLoadRating = 248;

bool gatewayMode(DaliChannel& channel)
{
    const ConnectionMode m = channel.registers().mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

std::optional<int> answer(const DaliReply& reply) { return reply.value(); }

} // namespace

std::optional<int> GearReading::fadeTime() const
{
    if (!fadeByte)
        return std::nullopt;
    // The high nibble: 0x47 gives 4.
    return (*fadeByte >> 4) & 0x0F;
}

std::optional<int> GearReading::fadeRateIndex() const
{
    if (!fadeByte)
        return std::nullopt;
    const int rate = *fadeByte & 0x0F;
    // A rate nibble of 7 gives index 6; a nibble of 0 also gives 0, so the index is never
    // negative.
    return rate == 0 ? 0 : rate - 1;
}

std::optional<std::uint16_t> GearReading::groupMask() const
{
    if (!groupsLow || !groupsHigh)
        return std::nullopt;
    // A high byte of 0x01 and a low byte of 0x80 give 0x0180.
    return static_cast<std::uint16_t>((*groupsHigh << 8) | *groupsLow);
}

std::optional<GearSettings> GearReading::settings() const
{
    // Each dereference below relies on missing() being empty. physicalMinimum, status, actualLevel
    // and firmware are not storable and are not required.
    if (!missing().isEmpty())
        return std::nullopt;
    GearSettings s;
    s.fadeTime = *fadeTime();
    s.fadeRate = *fadeRateIndex() + 1;
    s.maxLevel = *maxLevel;
    s.minLevel = *minLevel;
    s.systemFailureLevel = *systemFailureLevel;
    s.powerOnLevel = *powerOnLevel;
    s.setGroupMask(*groupMask());
    for (int n = 0; n < SceneCount; ++n)
        s.scenes[static_cast<std::size_t>(n)] = *scenes[static_cast<std::size_t>(n)];
    return s;
}

QStringList GearReading::missing() const
{
    QStringList names;
    if (!fadeByte)
        names << QStringLiteral("FADE TIME/FADE RATE");
    const std::pair<const char*, const std::optional<int>*> levels[] = {{"MAX Level", &maxLevel},
                                                                       {"MIN Level", &minLevel},
                                                                       {"SYS. FAILURE", &systemFailureLevel},
                                                                       {"POWER ON", &powerOnLevel}};
    for (const auto& [name, value] : levels)
        if (!*value)
            names << QString::fromLatin1(name);
    if (!groupsLow)
        names << QStringLiteral("Группы 0-7");
    if (!groupsHigh)
        names << QStringLiteral("Группы 8-15");
    for (int n = 0; n < SceneCount; ++n)
        if (!scenes[static_cast<std::size_t>(n)])
            names << QStringLiteral("Сцена %1").arg(n);
    return names;
}

GearReadout::GearReadout(DaliChannel& channel, int address, int deviceType, int retries)
    : channel_(channel), runner_(channel), retries_(std::max(1, retries)), steps_(runner_)
{
    reading_.address = address;
    reading_.deviceType = deviceType;
    const std::pair<std::optional<int>*, int> basics[] = {
        {&reading_.fadeByte, cmd::QueryFadeTimeRate},           {&reading_.maxLevel, cmd::QueryMaxLevel},
        {&reading_.minLevel, cmd::QueryMinLevel},               {&reading_.systemFailureLevel, cmd::QuerySystemFailureLevel},
        {&reading_.powerOnLevel, cmd::QueryPowerOnLevel},       {&reading_.physicalMinimum, cmd::QueryPhysicalMinimumLevel}};
    // Each step keeps this and a pointer into reading_. Copying is deleted, so these always point
    // at this object.
    for (const auto& [into, command] : basics)
        steps_.addProcedure([this, into, command] { return query(*into, command); });
    // Both group bytes form one step, so progress counts them once.
    steps_.addProcedure([this] { return queryGroups(); });
    steps_.addProcedure([this] { return query(reading_.status, cmd::QueryStatus); });
    steps_.addProcedure([this] { return query(reading_.actualLevel, cmd::QueryActualLevel); });
    for (int n = 0; n < SceneCount; ++n)
        steps_.addProcedure(
            [this, n] { return query(reading_.scenes[static_cast<std::size_t>(n)], cmd::QuerySceneLevel0 + n); });
    // The unclamped count is passed on; the firmware and marker reads raise it to at least one
    // themselves.
    steps_.addProcedure([this, retries] { return queryFirmware(retries); });
}

bool GearReadout::connected() { return channel_.registers().mode() != ConnectionMode::None; }

procedure::Procedure GearReadout::query(std::optional<int>& into, int command)
{
    // With no connection the whole sequence is cancelled, and `into` is left as it was.
    if (!connected()) {
        steps_.cancel();
        co_return;
    }
    // A query the link failed (a register access that got no answer, or a gateway that stayed
    // busy; not the gear's silence) is asked again whole: it is idempotent.
    DaliReply reply;
    for (int attempt = 0; attempt < retries_; ++attempt) {
        reply = co_await procedure::ask(procedure::Exchange::query(reading_.address, command));
        const auto kind = reply.kind();
        // Only link failures are retried. Success, a bus fault, a frame not sent, a cancel or a
        // lost connection end the loop at once.
        if (!reply.failed() || kind == DaliReply::Kind::BusFault || kind == DaliReply::Kind::NotSent
            || kind == DaliReply::Kind::Cancelled || !connected())
            break;
    }
    // A cancel or a lost connection stops the remaining steps as well.
    if (reply.kind() == DaliReply::Kind::Cancelled || !connected())
        steps_.cancel();
    into = answer(reply);
}

procedure::Procedure GearReadout::queryGroups()
{
    co_await query(reading_.groupsLow, cmd::QueryGroups0To7);
    co_await query(reading_.groupsHigh, cmd::QueryGroups8To15);
}

procedure::Procedure GearReadout::queryFirmware(int retries)
{
    if (gatewayMode(channel_))
        co_await readFirmwareLabel(reading_.address, retries, reading_.firmware);
}

int GearReadout::progress() const
{
    if (steps_.complete())
        return 100;
    // Five per finished step: 10 done steps show 50; after 20 the bar stays at 100 until the
    // sequence completes.
    return std::min(100, 5 * steps_.done());
}

namespace {
// The gateway reported "no answer": the gear is silent, another READ MEMORY LOCATION would only
// ask it again. Any other miss (a busy gateway, a failed read, a collision) tries again.
bool saidNoAnswer(const DaliReply& reply)
{
    return reply.kind() == DaliReply::Kind::NoAnswer;
}
} // namespace

procedure::Procedure readFirmwareVersion(int address, int attempts, QString& text)
{
    using procedure::ask;
    using procedure::Exchange;
    text = QStringLiteral("--");
    for (int i = 0; i < std::max(1, attempts); ++i) {
        // Location 9 is asked with its DTRs; after a failed read both reads start again here,
        // because where DTR0 stands is then unknown.
        const DaliReply major = co_await ask(Exchange::readMemory(address, 0, 9));
        if (!major.answered()) {
            if (saidNoAnswer(major) || major.kind() == DaliReply::Kind::Cancelled)
                co_return;
            continue;
        }
        // The gear moved DTR0 on to location 10 by itself.
        const DaliReply minor = co_await ask(Exchange::readNextMemory(address));
        if (!minor.answered()) {
            if (saidNoAnswer(minor) || minor.kind() == DaliReply::Kind::Cancelled)
                co_return;
            continue;
        }
        // Locations 9 and 10 holding 2 and 7 give "2.7"; unless both answered, text stays "--".
        text = QStringLiteral("%1.%2").arg(*major.value()).arg(*minor.value());
        co_return;
    }
}

procedure::Procedure readSolvaneMark(int address, int marker, int attempts, bool& solvane)
{
    solvane = false;
    for (int i = 0; i < std::max(1, attempts); ++i) {
        const DaliReply value = co_await procedure::ask(procedure::Exchange::readMemory(address, 0, 255));
        if (!value.answered()) {
            if (saidNoAnswer(value) || value.kind() == DaliReply::Kind::Cancelled)
                co_return;
            continue;
        }
        // Both sides are cut to a signed byte, so an answer of 60 matches SolvaneMarker.
        solvane = static_cast<signed char>(*value.value()) == static_cast<signed char>(marker);
        co_return;
    }
}

procedure::Procedure readFirmwareLabel(int address, int attempts, QString& label)
{
    bool solvane = false;
    co_await readSolvaneMark(address, SolvaneMarker, attempts, solvane);
    QString version;
    co_await readFirmwareVersion(address, attempts, version);
    // The label is the version, with the prefix added when the marker matched.
    label = solvane ? QStringLiteral("Solvane Arclet v") + version : version;
}

QString firmwareVersionText(DaliChannel& channel, int address, int attempts)
{
    QString text = QStringLiteral("--");
    // Outside the gateway modes nothing is sent and the text stays "--"; the next two wrappers do
    // the same with false and "--".
    if (gatewayMode(channel))
        procedure::runOnChannel(channel, readFirmwareVersion(address, attempts, text));
    return text;
}

bool isSolvaneGear(DaliChannel& channel, int address, int marker, int attempts)
{
    bool solvane = false;
    if (gatewayMode(channel))
        procedure::runOnChannel(channel, readSolvaneMark(address, marker, attempts, solvane));
    return solvane;
}

QString firmwareLabel(DaliChannel& channel, int address, int attempts)
{
    QString label = QStringLiteral("--");
    if (gatewayMode(channel))
        procedure::runOnChannel(channel, readFirmwareLabel(address, attempts, label));
    return label;
}

QString DeviceTypeReading::loadText() const
{
    // The answer times 150: 4 gives "600mA".
    return loadRating ? QStringLiteral("%1mA").arg(*loadRating * 150) : QStringLiteral("--");
}

QString DeviceTypeReading::rmsText() const
{
    // Integer division: an answer of 101 gives "50%".
    return rmsCurrent ? QStringLiteral("%1%").arg(*rmsCurrent / 2) : QStringLiteral("--");
}

namespace {

// ENABLE DEVICE TYPE, then the query; nothing is asked when the enable frame was not taken (the
// query would reach the gear as a standard command). The enable holds for one command only, so
// a query that was not answered or whose exchange failed is asked again together with its
// enable, never alone.
procedure::Procedure typeQuery(int address, int deviceType, int command, std::optional<int>& into)
{
    using procedure::ask;
    using procedure::Exchange;
    constexpr int Attempts = 3;
    // The enable frame carries the device type as its data byte.
    const std::uint16_t enable = dali::SpecialCommandFrame(cmd::EnableDeviceTypeX, deviceType);
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const DaliReply enabled = co_await ask(Exchange::frame(enable));
        // Any kind other than Sent ends the read, so the query is never sent alone.
        if (enabled.kind() != DaliReply::Kind::Sent)
            co_return;
        const DaliReply reply = co_await ask(Exchange::queryOnce(address, command));
        if (reply.answered()) {
            into = reply.value();
            co_return;
        }
        // Only silence, a link failure or a busy gateway try again, each time with a fresh enable;
        // any other miss ends without a value.
        const bool again = reply.kind() == DaliReply::Kind::NoAnswer || reply.kind() == DaliReply::Kind::LinkFailure
                           || reply.kind() == DaliReply::Kind::GatewayBusy;
        if (!again)
            co_return;
    }
}

} // namespace

procedure::Procedure fetchDeviceTypePage(int address, int deviceType, DeviceTypeReading& into)
{
    into = {};
    // Types outside 4..6 leave every field empty.
    if (deviceType < 4 || deviceType > 6)
        co_return;
    std::optional<int> curve;
    co_await typeQuery(address, deviceType, QueryDimmingCurve, curve);
    if (curve)
        into.linearCurve = *curve != 0;
    // Load rating and RMS current are asked only of type 4 gear.
    if (deviceType == 4) {
        co_await typeQuery(address, 4, QueryLoadRating, into.loadRating);
        co_await typeQuery(address, 4, QueryRmsLoadCurrent, into.rmsCurrent);
    }
}

DeviceTypeReading readDeviceTypePage(DaliChannel& channel, int address, int deviceType)
{
    DeviceTypeReading r;
    if (gatewayMode(channel))
        procedure::runOnChannel(channel, fetchDeviceTypePage(address, deviceType, r));
    return r;
}

procedure::Procedure fetchActualLevel(int address, std::optional<int>& into)
{
    // Cleared before the ask, so no earlier level stands while the exchange runs or after it
    // misses.
    into.reset();
    const DaliReply reply = co_await procedure::ask(procedure::Exchange::queryOnce(address, cmd::QueryActualLevel));
    into = reply.value();
}


} // namespace brisa::luminaires
