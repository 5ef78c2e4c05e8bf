/*
 * Turns the answers of a Quadris channel's queries into display texts and drives the reads that
 * collect them. Each ChannelReadout text method maps a missing answer to "--", and otherwise tests
 * status bits, splits the fadeRate nibbles or scales a level by 4. fetchChannel resets the readout
 * and then issues its queries in a fixed order, storing each reply's value, which is nullopt when
 * unanswered; readChannel runs that procedure on a DaliChannel through the blocking driver and
 * returns the filled readout. fetchPageState uses a local queryOnce that repeats failed exchanges
 * up to StateAttempts times, and it reads the light level only when the status shows working and
 * calibrated.
 */
#include "core/sensors/QuadrisReadout.h"

#include "core/procedure/BlockingDriver.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/SensorTexts.h"

namespace brisa::sensors {

namespace {
// Shared placeholder for every value whose answer is missing.
const QString dashes = QStringLiteral("--");
} // namespace

std::optional<int> ChannelReadout::group() const
{
    // Both group bytes are handed over so that lowestGroup can tell no group from an unknown one.
    return lowestGroup(groups0To7, groups8To15);
}

QString ChannelReadout::statusText() const
{
    if (!status)
        return dashes;
    return text((*status & quadris_status::Working) ? texts::Working : texts::Off);
}

QString ChannelReadout::groupText() const
{
    const auto g = group();
    if (!g)
        return dashes;
    // NoGroup becomes its text; any other group is shown as a plain number.
    return *g == NoGroup ? text(texts::NoGroup) : QString::number(*g);
}

QString ChannelReadout::pairText() const
{
    // Only short addresses 0..63 are shown, so a pair answer of 255 appears as dashes.
    if (!pair || *pair > 63)
        return dashes;
    return QStringLiteral("A%1").arg(*pair);
}

QString ChannelReadout::holdTimeText() const
{
    // Hold time and correction rate share the low nibble: fadeRate 0x36 gives rate value 6 and
    // fade time 3.
    const auto v = rateValue();
    return v ? holdTimeLabel(*v) : dashes;
}

QString ChannelReadout::fadeTimeText() const
{
    const auto v = fadeTime();
    return v ? fadeTimeLabel(*v) : dashes;
}

QString ChannelReadout::orientingText() const
{
    // Checked first so that hours of 255 show the never-off text even when the minutes did not
    // answer.
    if (orientingNever())
        return text(texts::NeverOff);
    if (!orientingHours || !orientingMinutes)
        return dashes;
    // For example, 1 hour and 30 minutes gives "1 ч. 30 мин.".
    return QStringLiteral("%1 ч. %2 мин.").arg(*orientingHours).arg(*orientingMinutes);
}

QString ChannelReadout::correctionRateText() const
{
    const auto v = rateValue();
    return v ? correctionRateLabel(*v) : dashes;
}

QString ChannelReadout::calibratedText() const
{
    const auto c = statusBit(quadris_status::Calibrated);
    if (!c)
        return dashes;
    return text(*c ? texts::Calibrated : texts::NotCalibrated);
}

QString ChannelReadout::illuminanceText() const
{
    const auto c = statusBit(quadris_status::Calibrated);
    if (!c || !actualLevel)
        return dashes;
    // When calibrated, 250 is shown as "1000" followed by the lux unit; otherwise the raw 250 is
    // shown.
    return *c ? QString::number(*actualLevel * 4) + text(texts::Lux) : QString::number(*actualLevel);
}

QString ChannelReadout::setpointText() const
{
    // Unlike illuminanceText, the setpoint is scaled by 4 whether or not the channel is
    // calibrated.
    return powerOnLevel ? QString::number(*powerOnLevel * 4) + text(texts::Lux) : dashes;
}

QString ChannelReadout::modeText() const
{
    const auto cl = statusBit(quadris_status::ConstantLight);
    if (!cl)
        return dashes;
    return *cl ? QStringLiteral("constant-light") : QStringLiteral("threshold");
}

QString ChannelReadout::correctionStateText(std::optional<int> status)
{
    if (!status)
        return dashes;
    // The checks run in order: a clear Working bit shows Off whatever the other bits say, then
    // missing calibration, then the Correcting bit.
    if (!(*status & quadris_status::Working))
        return text(texts::Off);
    if (!(*status & quadris_status::Calibrated))
        return text(texts::NeedsCalibration);
    return text((*status & quadris_status::Correcting) ? texts::Correcting : texts::NotCorrecting);
}

bool ChannelReadout::complete() const
{
    // The motion channel additionally needs its four scene and orienting answers; any other type
    // needs only the common ones.
    const bool common = fadeRate && groups0To7 && groups8To15 && status && actualLevel && powerOnLevel
        && systemFailureLevel && pair;
    if (isMotion())
        return common && brightness && orientingHours && orientingMinutes && orientingLevel;
    return common;
}

QStringList ChannelReadout::unansweredValues() const
{
    // The names follow the reading order of fetchChannel; the power-on level is named threshold or
    // setpoint depending on the channel.
    const std::pair<const std::optional<int>*, const char*> common[] = {
        {&fadeRate, "время/скорость"}, {&groups0To7, "группы 0-7"},     {&groups8To15, "группы 8-15"},
        {&status, "состояние"},        {&actualLevel, "уровень"},       {&powerOnLevel, isMotion() ? "порог" : "уставка"},
        {&systemFailureLevel, "звук"}, {&pair, "пара"}};
    const std::pair<const std::optional<int>*, const char*> motion[] = {{&brightness, "яркость"},
                                                                       {&orientingHours, "часы ориент."},
                                                                       {&orientingMinutes, "минуты ориент."},
                                                                       {&orientingLevel, "яркость ориент."}};
    QStringList names;
    for (const auto& [value, name] : common)
        if (!*value)
            names << QString::fromUtf8(name);
    if (isMotion())
        for (const auto& [value, name] : motion)
            if (!*value)
                names << QString::fromUtf8(name);
    return names;
}

ChannelReadout readChannel(DaliChannel& channel, int address, int type, const ReadoutProgress& progress)
{
    ChannelReadout r;
    // fetchChannel fills r in place, so r holds the full readout once the run has finished.
    procedure::runOnChannel(channel, fetchChannel(address, type, r, progress));
    return r;
}

procedure::Procedure fetchChannel(int address, int type, ChannelReadout& r, ReadoutProgress progress)
{
    using procedure::ask;
    using procedure::Exchange;
    // Reset so that no value from an earlier readout survives an unanswered query.
    r = ChannelReadout{};
    r.address = address;
    r.type = type;
    // Progress is reported only when a callback is given, with steps 1 to 4 after the first four
    // queries.
    const auto step = [&progress](int n) {
        if (progress)
            progress(n);
    };
    // Each answer is bound first: a co_await is never part of a larger expression here.
    DaliReply reply = co_await ask(Exchange::query(address, dali::cmd::QueryFadeTimeRate));
    r.fadeRate = reply.value();
    step(1);
    reply = co_await ask(Exchange::query(address, dali::cmd::QueryGroups0To7));
    r.groups0To7 = reply.value();
    step(2);
    reply = co_await ask(Exchange::query(address, dali::cmd::QueryGroups8To15));
    r.groups8To15 = reply.value();
    step(3);
    reply = co_await ask(Exchange::query(address, dali::cmd::QueryStatus));
    r.status = reply.value();
    step(4);
    reply = co_await ask(Exchange::query(address, dali::cmd::QueryActualLevel));
    r.actualLevel = reply.value();
    reply = co_await ask(Exchange::query(address, dali::cmd::QueryPowerOnLevel));
    r.powerOnLevel = reply.value();
    // The system failure level and the pair use queryOnce rather than query.
    reply = co_await ask(Exchange::queryOnce(address, dali::cmd::QuerySystemFailureLevel));
    r.systemFailureLevel = reply.value();
    reply = co_await ask(Exchange::queryOnce(address, quadris_cmd::QueryPairAddress));
    r.pair = reply.value();
    // A type that is neither motion nor light skips both branches.
    if (r.isMotion()) {
        reply = co_await ask(Exchange::query(address, dali::cmd::QuerySceneLevel0 + quadris_cmd::BrightnessScene));
        r.brightness = reply.value();
        reply = co_await ask(Exchange::queryOnce(address, quadris_cmd::QueryOrientingHours));
        r.orientingHours = reply.value();
        reply = co_await ask(Exchange::queryOnce(address, quadris_cmd::QueryOrientingMinutes));
        r.orientingMinutes = reply.value();
        reply = co_await ask(Exchange::queryOnce(address, dali::cmd::QuerySceneLevel0 + quadris_cmd::OrientingScene));
        r.orientingLevel = reply.value();
    } else if (r.isLight()) {
        // This second answer replaces the first, so a light channel's powerOnLevel comes from this
        // later query.
        reply = co_await ask(Exchange::query(address, dali::cmd::QueryPowerOnLevel));
        r.powerOnLevel = reply.value();
    }
}

namespace {

constexpr int StateAttempts = 3;

procedure::Procedure queryOnce(int address, int command, std::optional<int>& into)
{
    // Reset so that only an answer from this run ends up in into.
    into.reset();
    for (int attempt = 0; attempt < StateAttempts; ++attempt) {
        const DaliReply reply = co_await procedure::ask(procedure::Exchange::queryOnce(address, command));
        if (reply.answered()) {
            into = reply.value();
            co_return;
        }
        const auto kind = reply.kind();
        // Repeats happen only for a failed exchange that is not Cancelled, BusFault or NotSent; a
        // silent sensor stops at once, so at most StateAttempts exchanges are made.
        if (!reply.failed() || kind == DaliReply::Kind::Cancelled || kind == DaliReply::Kind::BusFault
            || kind == DaliReply::Kind::NotSent)
            co_return;
    }
}

} // namespace

procedure::Procedure fetchPageState(std::optional<int> motionAddress, std::optional<int> lightAddress, PageState& into)
{
    // Reset so that each field holds only this update's answer or nullopt.
    into = PageState{};
    if (motionAddress)
        co_await queryOnce(*motionAddress, quadris_cmd::QueryStateCode, into.stateCode);
    if (!lightAddress)
        co_return;
    co_await queryOnce(*lightAddress, dali::cmd::QueryStatus, into.status);
    // level stays nullopt unless the status answered with both the Working and Calibrated bits
    // set.
    const bool measuring = into.status && (*into.status & quadris_status::Working) && (*into.status & quadris_status::Calibrated);
    if (measuring)
        co_await queryOnce(*lightAddress, dali::cmd::QueryActualLevel, into.level);
}

} // namespace brisa::sensors
