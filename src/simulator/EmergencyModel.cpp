/*
 * Simulates the emergency part of a control gear as a small state machine driven by bus time.
 * advanceTo moves the clock, charges or drains the battery, ends a test whose time is up and then
 * starts any pending test. command applies device type 1 commands and answers queries from the
 * same state, and setState lets a scenario change faults, charge, mains and inhibit. A request
 * only sets a pending flag, startPending begins the test once mayTest allows it, and finish
 * records the result flags that modeByte, failureByte and statusByte report.
 */
#include "simulator/EmergencyModel.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace brisa::sim {

namespace {
constexpr double ChargeHours = 12.0; // an empty battery is full again after this long on mains
// Unit of the next-test countdowns reported by command 242.
constexpr std::int64_t QuarterHourMs = 15 * 60 * 1000;
constexpr std::int64_t DayMs = 24 * 60 * 60 * 1000;
} // namespace

EmergencyModel::Milliseconds EmergencyModel::busTime(double seconds) const
{
    if (timing_.instant())
        return Milliseconds{0};
    const double speed = timing_.speed > 0 ? timing_.speed : 1.0;
    // Seconds become milliseconds divided by speed: 5 s at speed 2 gives 2500 ms. A speed of zero
    // or below is taken as 1.
    return Milliseconds{std::llround(seconds * 1000.0 / speed)};
}

int EmergencyModel::batteryCharge() const
{
    // Rounds the fractional charge, e.g. 190.5 becomes 191, and keeps it in 0..254.
    return std::clamp(static_cast<int>(std::lround(charge_)), 0, 254);
}

EmergencyModel::Milliseconds EmergencyModel::inhibitLength() const
{
    // With instant timing busTime would give zero, so the inhibit lasts 365 days of bus time, in
    // effect until a command or setState lifts it.
    return timing_.instant() ? Milliseconds{std::int64_t{365} * DayMs} : busTime(InhibitSeconds);
}

bool EmergencyModel::mayTest() const
{
    // A test may start only on mains, not at rest, not inhibited and with no test already running.
    return mains_ && !rest_ && !inhibitUntil_ && running_ == Test::None;
}

void EmergencyModel::advanceTo(Milliseconds at)
{
    if (!clockStarted_) {
        // The bus time the line started at: the charge moves from here on.
        clockStarted_ = true;
        now_ = at;
        lastFunctionTest_ = lastDurationTest_ = at;
    }
    // A time earlier than the last one is ignored, so the clock and the charge never run
    // backwards.
    if (at < now_)
        return;
    const Milliseconds dt = at - now_;
    now_ = at;
    if (inhibitUntil_ && now_ >= *inhibitUntil_)
        inhibitUntil_.reset();
    if (identifyUntil_ && now_ >= *identifyUntil_)
        identifyUntil_.reset();
    // Ceiling for charging: a failed battery tops out at the scenario's charge (at most 254), a
    // good one at 254.
    const double full = s_.batteryFailure ? std::min(s_.batteryCharge, 254) : 254.0;
    if (running_ == Test::Duration) {
        // Discharges evenly down to empty at the end the battery can reach.
        const double length = static_cast<double>((testEnd_ - testStart_).count());
        const double done = length > 0 ? static_cast<double>((now_ - testStart_).count()) / length : 1.0;
        // Charge falls linearly with the test's progress: a test from 0 to 1000 ms seen at 250 ms
        // leaves 254 × 0.75 = 190.5.
        charge_ = std::max(0.0, 254.0 * (1.0 - std::min(done, 1.0)));
    } else if (!timing_.instant() && !mains_) {
        // With instant timing the charge moves only with the tests: a scenario's charge stays.
        const Milliseconds span = busTime(s_.ratedDurationMinutes * 60.0);
        // Without mains the battery empties over the rated duration. At 180 minutes and speed 1
        // the span is 10,800,000 ms, so one minute costs about 1.41.
        charge_ = std::max(0.0, charge_ - 254.0 * dt.count() / std::max<double>(1, span.count()));
    } else if (!timing_.instant() && charge_ < full) {
        const Milliseconds span = busTime(ChargeHours * 3600.0);
        // On mains an empty battery refills over 12 hours of bus time, never beyond the ceiling.
        charge_ = std::min(full, charge_ + 254.0 * dt.count() / std::max<double>(1, span.count()));
    }
    // Ending a test first lets a waiting test start in the same call.
    if (running_ != Test::None && now_ >= testEnd_)
        finish(running_, false);
    startPending();
}

void EmergencyModel::request(Test test)
{
    (test == Test::Function ? functionPending_ : durationPending_) = true;
    startPending();
}

void EmergencyModel::startPending()
{
    if (!mayTest() || (!functionPending_ && !durationPending_))
        return;
    // A pending function test goes before a pending duration test, and the other one stays
    // pending.
    const Test test = functionPending_ ? Test::Function : Test::Duration;
    (test == Test::Function ? functionPending_ : durationPending_) = false;
    (test == Test::Function ? functionDone_ : durationDone_) = false;
    running_ = test;
    testStart_ = now_;
    if (test == Test::Function) {
        testEnd_ = now_ + busTime(FunctionTestSeconds);
    } else {
        // A weak battery gives out almost at once, a short one at half the rated duration.
        double minutes = s_.ratedDurationMinutes;
        if (s_.batteryFailure)
            minutes = std::max(2.0, minutes / 10.0);
        else if (s_.durationFailure)
            minutes /= 2.0;
        // A duration test always starts from a full battery, whatever the charge was.
        charge_ = 254;
        testEnd_ = now_ + busTime(minutes * 60.0);
        // Result in 2-minute units: 180 minutes give 90 and 18 minutes give 9.
        durationResult_ = std::min(255, static_cast<int>(minutes / 2.0));
    }
    // With instant timing busTime is zero, so the test ends at once with its result.
    if (testEnd_ <= now_)
        finish(test, false);
}

void EmergencyModel::finish(Test test, bool stopped)
{
    running_ = Test::None;
    // A stopped test sets no result, no done flag and no test time.
    if (stopped)
        return;
    const bool faults = s_.circuitFailure || s_.batteryFailure || s_.lampFailure;
    if (test == Test::Function) {
        functionDone_ = true;
        functionFailed_ = faults;
        lastFunctionTest_ = now_;
    } else {
        durationDone_ = true;
        durationShort_ = s_.batteryFailure || s_.durationFailure;
        durationFailed_ = faults || durationShort_;
        lastDurationTest_ = now_;
        // A finished duration test leaves the battery empty. With instant timing nothing would
        // recharge it, so it is refilled at once to the ceiling.
        charge_ = 0;
        if (timing_.instant())
            charge_ = s_.batteryFailure ? std::min(s_.batteryCharge, 254) : 254;
    }
}

std::optional<std::uint8_t> EmergencyModel::command(int cmd, std::uint8_t& dtr0, std::uint8_t& dtr1)
{
    // Wraps a value, clamped to 0..255, as an answer byte.
    auto byte = [](int v) { return std::optional<std::uint8_t>(static_cast<std::uint8_t>(std::clamp(v, 0, 255))); };
    switch (cmd) {
    // Rest takes effect only when mains is off.
    case 224: if (!mains_) rest_ = true; return std::nullopt;                    // REST
    case 225: inhibitUntil_ = now_ + inhibitLength(); return std::nullopt; // INHIBIT
    // Clears rest and inhibit, then lets a pending test begin.
    case 226: rest_ = false; inhibitUntil_.reset(); startPending(); return std::nullopt;
    case 227: request(Test::Function); return std::nullopt;
    case 228: request(Test::Duration); return std::nullopt;
    case 229: // STOP TEST
        // Pending requests are dropped as well, and a running test ends without a result.
        functionPending_ = durationPending_ = false;
        if (running_ != Test::None)
            finish(running_, true);
        return std::nullopt;
    case 230: functionDone_ = false; return std::nullopt;
    case 231: durationDone_ = false; return std::nullopt;
    case 232: return std::nullopt; // RESET LAMP TIME
    case 233:
        // 255 is kept as it is; any other DTR0 is bounded by the emergency min and max levels.
        s_.emergencyLevel = dtr0 == 255 ? 255 : std::clamp<int>(dtr0, s_.emergencyMinLevel, s_.emergencyMaxLevel);
        return std::nullopt;
    case 234:
    case 235: return std::nullopt; // test delay time: no automatic test is delayed here
    case 236: s_.functionTestInterval = dtr0; return std::nullopt;
    // The duration interval is capped at 97 weeks.
    case 237: s_.durationTestInterval = std::min<int>(dtr0, 97); return std::nullopt;
    case 238: s_.testExecutionTimeout = dtr0; return std::nullopt;
    case 239: s_.prolongTime = dtr0; return std::nullopt;
    case 240: identifyUntil_ = now_ + busTime(IdentificationSeconds); return std::nullopt;
    case 241: return byte(batteryCharge());
    case 242: {
        const auto next = [this](Milliseconds last, int days) {
            // Time left in quarter hours, clamped to 0..0xFFFF. With a 7-day interval and 1 day
            // passed, 576 = 0x0240 is left, so selector 0 answers 0x02 and puts 0x40 in DTR1.
            const std::int64_t left = days * DayMs - (now_ - last).count();
            return static_cast<int>(std::clamp<std::int64_t>(left / QuarterHourMs, 0, 0xFFFF));
        };
        const int function = next(lastFunctionTest_, s_.functionTestInterval);
        // The duration interval is kept in weeks, hence the factor of 7.
        const int duration = next(lastDurationTest_, s_.durationTestInterval * 7);
        switch (dtr0) {
        case 0: dtr1 = static_cast<std::uint8_t>(function & 0xFF); return byte(function >> 8);
        case 1: return byte(function & 0xFF);
        case 2: dtr1 = static_cast<std::uint8_t>(duration & 0xFF); return byte(duration >> 8);
        case 3: return byte(duration & 0xFF);
        case 4: return byte(s_.functionTestInterval);
        case 5: return byte(s_.durationTestInterval);
        case 6: return byte(s_.testExecutionTimeout);
        case 7: return byte(s_.prolongTime);
        default: return std::nullopt;
        }
    }
    case 243: return byte(durationResult_);
    case 244: return 0; // lamp emergency time
    case 245: return 0; // lamp total operation time
    case 246: return byte(s_.emergencyLevel);
    case 247: return byte(s_.emergencyMinLevel);
    case 248: return byte(s_.emergencyMaxLevel);
    // Rated duration in 2-minute units, capped at 255.
    case 249: return byte(std::min(255, s_.ratedDurationMinutes / 2));
    case 250: return modeByte();
    case 251: return 0x19; // integral gear, automatic tests, adjustable emergency level
    case 252: return failureByte();
    case 253: return statusByte();
    case 255: return 1;
    default: return std::nullopt;
    }
}

std::uint8_t EmergencyModel::modeByte() const
{
    int m = 0;
    // Rest, normal (mains) and emergency exclude each other, with precedence in that order.
    if (rest_)
        m |= 0x01;
    else if (mains_)
        m |= 0x02;
    else
        m |= 0x04;
    if (running_ == Test::Function)
        m |= 0x10;
    if (running_ == Test::Duration)
        m |= 0x20;
    return static_cast<std::uint8_t>(m);
}

std::uint8_t EmergencyModel::failureByte() const
{
    int f = 0;
    if (s_.circuitFailure)
        f |= 0x01;
    if (durationShort_)
        f |= 0x02;
    if (s_.batteryFailure)
        f |= 0x04;
    if (s_.lampFailure)
        f |= 0x08;
    if (functionFailed_)
        f |= 0x40;
    if (durationFailed_)
        f |= 0x80;
    return static_cast<std::uint8_t>(f);
}

std::uint8_t EmergencyModel::statusByte() const
{
    int st = 0;
    if (inhibitUntil_)
        st |= 0x01;
    if (functionDone_)
        st |= 0x02;
    if (durationDone_)
        st |= 0x04;
    // The full bit follows the rounded charge, so 253.6 already counts as full.
    if (batteryCharge() >= 254)
        st |= 0x08;
    if (functionPending_)
        st |= 0x10;
    if (durationPending_)
        st |= 0x20;
    if (identifyUntil_)
        st |= 0x40;
    return static_cast<std::uint8_t>(st);
}

bool EmergencyModel::handles(const QString& key)
{
    return key == QLatin1String("emergencyFailures") || key == QLatin1String("batteryCharge")
        || key == QLatin1String("mains") || key == QLatin1String("inhibit");
}

QString EmergencyModel::setState(const QString& key, const QString& value)
{
    const QString usage = QStringLiteral("emergency state: emergencyFailures=battery,lamp,circuit,duration|none, "
                                         "batteryCharge=0..254, mains=true|false, inhibit=true|false");
    // Only true and false are accepted for mains and inhibit; any other value falls through to the
    // usage text.
    const bool flag = value == QLatin1String("true") || value == QLatin1String("false");
    if (key == QLatin1String("emergencyFailures")) {
        EmergencySettings next = s_;
        // The list replaces every fault. It is built on a copy, so an unknown word returns the
        // usage text with nothing changed.
        next.batteryFailure = next.lampFailure = next.circuitFailure = next.durationFailure = false;
        if (value != QLatin1String("none")) {
            for (const QString& word : value.split(QLatin1Char(','))) {
                if (word == QLatin1String("battery"))
                    next.batteryFailure = true;
                else if (word == QLatin1String("lamp"))
                    next.lampFailure = true;
                else if (word == QLatin1String("circuit"))
                    next.circuitFailure = true;
                else if (word == QLatin1String("duration"))
                    next.durationFailure = true;
                else
                    return usage;
            }
        }
        s_ = next;
        // Failure results whose cause has been removed are cleared at once.
        if (!s_.batteryFailure && !s_.durationFailure)
            durationShort_ = false;
        if (!s_.circuitFailure && !s_.batteryFailure && !s_.lampFailure)
            functionFailed_ = false;
        return {};
    }
    if (key == QLatin1String("batteryCharge")) {
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok || n < 0 || n > 254)
            return usage;
        // Sets the charge directly; advanceTo moves it on from this value.
        charge_ = n;
        return {};
    }
    if (key == QLatin1String("mains") && flag) {
        mains_ = value == QLatin1String("true");
        if (mains_)
            rest_ = false;
        else if (running_ != Test::None)
            finish(running_, true); // a mains failure ends a test without a result
        // Mains coming back may let a waiting test start now.
        startPending();
        return {};
    }
    if (key == QLatin1String("inhibit") && flag) {
        if (value == QLatin1String("true"))
            inhibitUntil_ = now_ + inhibitLength();
        else
            inhibitUntil_.reset();
        startPending();
        return {};
    }
    return usage;
}

QJsonObject EmergencyModel::state() const
{
    // A snapshot for inspection; reading it changes no state.
    QJsonObject o;
    o[QStringLiteral("ratedDurationMinutes")] = s_.ratedDurationMinutes;
    o[QStringLiteral("batteryCharge")] = batteryCharge();
    QJsonArray failures;
    if (s_.batteryFailure)
        failures.append(QStringLiteral("battery"));
    if (s_.lampFailure)
        failures.append(QStringLiteral("lamp"));
    if (s_.circuitFailure)
        failures.append(QStringLiteral("circuit"));
    if (s_.durationFailure)
        failures.append(QStringLiteral("duration"));
    o[QStringLiteral("failures")] = failures;
    o[QStringLiteral("mode")] = modeByte();
    o[QStringLiteral("failureStatus")] = failureByte();
    o[QStringLiteral("emergencyStatus")] = statusByte();
    o[QStringLiteral("emergencyLevel")] = s_.emergencyLevel;
    o[QStringLiteral("functionTestInterval")] = s_.functionTestInterval;
    o[QStringLiteral("durationTestInterval")] = s_.durationTestInterval;
    o[QStringLiteral("prolongTime")] = s_.prolongTime;
    o[QStringLiteral("mains")] = mains_;
    return o;
}

} // namespace brisa::sim
