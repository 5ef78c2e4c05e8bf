/*
 * Builds the DALI frames and coroutine procedures that read, command and follow tests of emergency
 * units, and turns their status bytes into outcomes and text. Every query goes after an enable
 * frame through ask(). readByte and readTiming retry up to the gear's attempts and leave their
 * optional empty on silence, and readState and readAll chain them into a Reading. judgeTest
 * classifies a Reading for one test kind, and the word/text functions render it as English
 * command-line words or Russian window text. startTest resets the done flag before starting, and
 * followTest polls units in rounds with judgeTest until each finishes.
 */
#include "core/emergency/EmergencyGear.h"

#include "core/dali/CommandFacts.h"
#include "core/dali/DaliFrames.h"

#include <algorithm>
#include <map>

namespace brisa::emergency {

namespace {

using procedure::ask;
using procedure::Exchange;
using procedure::Procedure;

// Wraps the command in a group, broadcast or short-address frame. Unit breaks out of the switch,
// so the address frame is also the fallback.
std::uint16_t addressed(const Target& t, int command)
{
    switch (t.kind) {
    case Target::Kind::Group: return dali::CommandToGroup(t.number, command);
    case Target::Kind::All: return dali::CommandToAll(command);
    case Target::Kind::Unit: break;
    }
    return dali::CommandToAddress(t.number, command);
}

// The special enable frame carrying DeviceType as data. Every device-type query and command built
// here is preceded by it.
std::uint16_t enableFrame() { return dali::SpecialCommandFrame(dali::cmd::EnableDeviceTypeX, DeviceType); }

// Separates a cancelled exchange from plain silence: the read loops stop on cancellation instead
// of trying again.
bool cancelled(const DaliReply& r) { return r.kind() == DaliReply::Kind::Cancelled; }

// English reasons for command-line output. None gives an empty string.
QString reasonWord(TestReason reason)
{
    switch (reason) {
    case TestReason::Inhibit: return QStringLiteral("inhibit");
    case TestReason::Rest: return QStringLiteral("rest mode");
    case TestReason::NoMains: return QStringLiteral("no mains");
    case TestReason::DelayExceeded: return QStringLiteral("max delay exceeded");
    case TestReason::DidNotStart: return QStringLiteral("did not start");
    case TestReason::None: break;
    }
    return {};
}

// Russian counterparts of reasonWord for the windows, with the same cases. None gives an empty
// string.
QString reasonText(TestReason reason)
{
    switch (reason) {
    case TestReason::Inhibit: return QStringLiteral("запрет");
    case TestReason::Rest: return QStringLiteral("режим покоя");
    case TestReason::NoMains: return QStringLiteral("нет сетевого питания");
    case TestReason::DelayExceeded: return QStringLiteral("задержан сверх срока");
    case TestReason::DidNotStart: return QStringLiteral("блок не начал тест");
    case TestReason::None: break;
    }
    return {};
}

// Picks the failure-status bit that marks this test kind as failed.
int testFailedBit(TestKind kind)
{
    return kind == TestKind::Function ? failure::FunctionTestFailed : failure::DurationTestFailed;
}

// The failures a failed test names: the unit's faults, else the test's own failed bit.
int namedFailures(TestKind kind, int byte)
{
    // If any fault bit is set, only the faults are named, even when the test's failed bit is also
    // set. With no fault bits, only that failed bit is named. If neither is set the result is 0,
    // which renders as a bare "failed".
    const int faults = byte & failure::Faults;
    return faults != 0 ? faults : (byte & testFailedBit(kind));
}

} // namespace

// Short label for the command line. Unit 40 gives "A40", group 2 gives "G2". Unit is the fallback
// after the switch.
QString Target::word() const
{
    switch (kind) {
    case Kind::Group: return QStringLiteral("G%1").arg(number);
    case Kind::All: return QStringLiteral("all");
    case Kind::Unit: break;
    }
    return QStringLiteral("A%1").arg(number);
}

// Window label: Russian text for groups and all, and the same "A" form as word() for units.
QString Target::text() const
{
    switch (kind) {
    case Kind::Group: return QStringLiteral("группа %1").arg(number);
    case Kind::All: return QStringLiteral("все аварийные светильники");
    case Kind::Unit: break;
    }
    return QStringLiteral("A%1").arg(number);
}

// Keeps only the fault bits. An empty result means the byte did not answer, while 0 means the byte
// answered with no faults.
std::optional<int> Reading::faults() const
{
    if (!failure)
        return std::nullopt;
    return *failure & failure::Faults;
}

// Checks run in a fixed order and the first match wins. A running bit beats everything. A done
// flag without a pending bit then decides Passed or Failed. Otherwise the result is NotStarted,
// with the first matching reason: delay exceeded, then emergency mode (no mains), rest, inhibit. A
// pending request with none of these counts as Running.
TestResult judgeTest(TestKind kind, const Reading& r)
{
    TestResult result;
    // Any of mode, failure or status missing leaves the defaults: NoAnswer with failure 0.
    if (!r.stateRead())
        return result; // NoAnswer
    // Stored before classifying, so the failure byte travels with every answered outcome, not only
    // Failed.
    result.failure = *r.failure;
    const bool function = kind == TestKind::Function;
    const int runningBit = function ? mode::FunctionTestRunning : mode::DurationTestRunning;
    const int doneBit = function ? status::FunctionTestDone : status::DurationTestDone;
    const int pendingBit = function ? status::FunctionTestPending : status::DurationTestPending;
    const int delayBit = function ? failure::FunctionTestDelayExceeded : failure::DurationTestDelayExceeded;
    // Checked before the done flag, so a test running now is never reported from a stale done
    // flag.
    if (*r.mode & runningBit) {
        result.outcome = TestOutcome::Running;
        return result;
    }
    // A test still asked for has not run yet: a done flag then belongs to an earlier test.
    const bool pending = (*r.status & pendingBit) != 0;
    if (!pending && (*r.status & doneBit)) {
        // For example, done set, pending clear and the kind's failed bit set gives Failed; the
        // same bytes without the failed bit give Passed.
        result.outcome = (*r.failure & testFailedBit(kind)) ? TestOutcome::Failed : TestOutcome::Passed;
        return result;
    }
    result.outcome = TestOutcome::NotStarted;
    // Delay exceeded is tested before the mode bits, so it wins even while the unit is in
    // emergency or rest mode.
    if (*r.failure & delayBit)
        result.reason = TestReason::DelayExceeded;
    else if (*r.mode & (mode::Emergency | mode::ExtendedEmergency))
        result.reason = TestReason::NoMains;
    else if (*r.mode & mode::Rest)
        result.reason = TestReason::Rest;
    else if (*r.status & status::Inhibit)
        result.reason = TestReason::Inhibit;
    else if (*r.status & pendingBit)
        result.outcome = TestOutcome::Running; // asked for, about to start
    else
        result.reason = TestReason::DidNotStart;
    return result;
}

QString resultWord(TestKind kind, const TestResult& result)
{
    switch (result.outcome) {
    case TestOutcome::Running: return QStringLiteral("running");
    case TestOutcome::Passed: return QStringLiteral("passed");
    case TestOutcome::Failed: {
        // The failures named come from namedFailures. If that yields no words, the result is a
        // bare "failed".
        const QStringList words = failureWords(namedFailures(kind, result.failure), true);
        return words.isEmpty() ? QStringLiteral("failed") : QStringLiteral("failed (%1)").arg(words.join(QStringLiteral(", ")));
    }
    case TestOutcome::NotStarted: return QStringLiteral("not started (%1)").arg(reasonWord(result.reason));
    case TestOutcome::NoAnswer: break;
    }
    return QStringLiteral("no answer");
}

QString resultText(TestKind kind, const TestResult& result)
{
    switch (result.outcome) {
    case TestOutcome::Running: return QStringLiteral("идёт");
    case TestOutcome::Passed: return QStringLiteral("пройден");
    case TestOutcome::Failed: {
        // Same choice as resultWord, but with the Russian texts of the failures.
        const QStringList texts = failureTexts(namedFailures(kind, result.failure));
        return texts.isEmpty() ? QStringLiteral("не пройден")
                               : QStringLiteral("не пройден: %1").arg(texts.join(QStringLiteral(", ")));
    }
    case TestOutcome::NotStarted: return QStringLiteral("не начат: %1").arg(reasonText(result.reason));
    case TestOutcome::NoAnswer: break;
    }
    return QStringLiteral("нет ответа");
}

QString healthText(const Reading& r)
{
    // Depends only on the failure byte: the other bytes may be missing and the unit still reads as
    // answering. Every failure bit is listed, not only the faults.
    if (!r.failure)
        return QStringLiteral("нет ответа");
    const QStringList texts = failureTexts(*r.failure);
    return texts.isEmpty() ? QStringLiteral("исправен") : texts.join(QStringLiteral(", "));
}

std::vector<std::uint16_t> commandFrames(const Target& target, int command)
{
    // For example, a command whose facts say sentTwice becomes [enable, cmd, cmd]. A command with
    // no facts entry is sent once.
    std::vector<std::uint16_t> frames{enableFrame(), addressed(target, command)};
    const dali::CommandFacts* facts = dali::extendedCommandFacts(DeviceType, command);
    if (facts && facts->sentTwice)
        frames.push_back(frames.back());
    return frames;
}

std::vector<std::uint16_t> storeFrames(const Target& target, int command, int value)
{
    // DTR0 comes first so the value is loaded before the enable and the store command, for example
    // [DTR0=value, enable, cmd, cmd].
    std::vector<std::uint16_t> frames{dali::SetDtr0Frame(value)};
    const auto rest = commandFrames(target, command);
    frames.insert(frames.end(), rest.begin(), rest.end());
    return frames;
}

// Attempts are clamped to 1..10: 0 or a negative number becomes 1, so every read asks at least
// once, and 50 becomes 10.
EmergencyGear::EmergencyGear(int address, int attempts) : address_(address), attempts_(std::clamp(attempts, 1, 10)) {}

namespace {

// The reads as free coroutines: they keep the address and the attempts in their own frame, so
// the EmergencyGear that made them may go before they run (a window keeps only the procedure).
Procedure readByte(int address_, int attempts_, int command, std::optional<int>& into)
{
    // Cleared first, so a read that fails leaves the optional empty rather than holding the
    // caller's old value.
    into.reset();
    // The enable is resent on every attempt, because each query needs its own enable frame in
    // front of it.
    for (int i = 0; i < attempts_; ++i) {
        std::vector<std::uint16_t> enable{enableFrame()};
        const DaliReply sent = co_await ask(Exchange::group(std::move(enable)));
        // Anything other than Sent ends the read at once without using the remaining attempts.
        if (sent.kind() != DaliReply::Kind::Sent)
            co_return; // no connection, a bus fault or a link that did not take the frame
        const DaliReply reply = co_await ask(Exchange::queryOnce(address_, command));
        if (reply.answered()) {
            into = reply.value();
            co_return;
        }
        // Plain silence falls through to the next attempt. After the last attempt the optional
        // stays empty.
        if (cancelled(reply))
            co_return;
    }
}

Procedure readTiming(int address_, int attempts_, TimingSelector selector, std::optional<int>& into)
{
    into.reset();
    // The next-test times are 16-bit values: the high byte comes from QUERY TEST TIMING and the
    // low byte from DTR1. For example, high 0x01 and low 0x2C give 300.
    const bool wide = selector == TimingSelector::NextFunctionTest || selector == TimingSelector::NextDurationTest;
    for (int i = 0; i < attempts_; ++i) {
        // The selector goes into DTR0 before the enable, in one exchange, so the query that
        // follows reads the chosen timing.
        std::vector<std::uint16_t> select{dali::SetDtr0Frame(static_cast<int>(selector)), enableFrame()};
        const DaliReply sent = co_await ask(Exchange::group(std::move(select)));
        if (sent.kind() != DaliReply::Kind::Sent)
            co_return;
        const DaliReply high = co_await ask(Exchange::queryOnce(address_, ecmd::QueryTestTiming));
        if (cancelled(high))
            co_return;
        // A silent high byte restarts the attempt, which resends the selector.
        if (!high.answered())
            continue;
        if (!wide) {
            into = high.value();
            co_return;
        }
        // If the low byte is silent, the whole attempt starts again from the selector, so the high
        // and low bytes always come from the same attempt.
        const DaliReply low = co_await ask(Exchange::queryDtr(address_, 1));
        if (low.answered()) {
            into = (*high.value() << 8) | *low.value();
            co_return;
        }
        if (cancelled(low))
            co_return;
    }
}

// Four bytes read in sequence, each with its own retries. Each optional is filled or left empty
// independently of the others.
Procedure readState(int address, int attempts, Reading& into)
{
    co_await readByte(address, attempts, ecmd::QueryEmergencyMode, into.mode);
    co_await readByte(address, attempts, ecmd::QueryFailureStatus, into.failure);
    co_await readByte(address, attempts, ecmd::QueryEmergencyStatus, into.status);
    co_await readByte(address, attempts, ecmd::QueryBatteryCharge, into.batteryCharge);
}

Procedure readAll(int address, int attempts, Reading& into)
{
    const auto fetchByte = [address, attempts](int command, std::optional<int>& v) {
        return readByte(address, attempts, command, v);
    };
    const auto fetchTiming = [address, attempts](TimingSelector selector, std::optional<int>& v) {
        return readTiming(address, attempts, selector, v);
    };
    co_await readState(address, attempts, into);
    if (!into.mode && !into.failure && !into.status && !into.batteryCharge)
        co_return; // nothing answers there: the rest would only wait on silence
    co_await fetchByte(ecmd::QueryFeatures, into.features);
    co_await fetchByte(ecmd::QueryDurationTestResult, into.durationResult);
    co_await fetchByte(ecmd::QueryRatedDuration, into.ratedDuration);
    co_await fetchByte(ecmd::QueryEmergencyLevel, into.emergencyLevel);
    co_await fetchByte(ecmd::QueryEmergencyMinLevel, into.emergencyMin);
    co_await fetchByte(ecmd::QueryEmergencyMaxLevel, into.emergencyMax);
    co_await fetchTiming(TimingSelector::NextFunctionTest, into.nextFunctionTest);
    co_await fetchTiming(TimingSelector::NextDurationTest, into.nextDurationTest);
    co_await fetchTiming(TimingSelector::FunctionTestInterval, into.functionInterval);
    co_await fetchTiming(TimingSelector::DurationTestInterval, into.durationInterval);
    co_await fetchTiming(TimingSelector::ProlongTime, into.prolongTime);
}

} // namespace

// Hands copies of address_ and attempts_ to the free coroutines, so the returned procedure does
// not refer back to this object.
Procedure EmergencyGear::fetchByte(int command, std::optional<int>& into)
{
    return readByte(address_, attempts_, command, into);
}

Procedure EmergencyGear::fetchTiming(TimingSelector selector, std::optional<int>& into)
{
    return readTiming(address_, attempts_, selector, into);
}

Procedure EmergencyGear::fetchState(Reading& into) { return readState(address_, attempts_, into); }

Procedure EmergencyGear::fetchReading(Reading& into) { return readAll(address_, attempts_, into); }

Procedure sendCommand(Target target, int command, bool& sent)
{
    // Set false first, so a cancelled or refused exchange reads as not sent.
    sent = false;
    const DaliReply reply = co_await ask(Exchange::group(commandFrames(target, command)));
    sent = reply.kind() == DaliReply::Kind::Sent;
}

// If the reset is not taken, the start command is never sent and sent stays false.
Procedure startTest(Target target, TestKind kind, bool& sent)
{
    sent = false;
    const bool function = kind == TestKind::Function;
    bool reset = false;
    co_await sendCommand(target, function ? ecmd::ResetFunctionTestDoneFlag : ecmd::ResetDurationTestDoneFlag, reset);
    if (!reset)
        co_return;
    co_await sendCommand(target, function ? ecmd::StartFunctionTest : ecmd::StartDurationTest, sent);
}

Procedure storeValue(Target target, int command, int value, bool& sent)
{
    // Same pattern as sendCommand, but with the DTR0 frame in front of the enable.
    sent = false;
    const DaliReply reply = co_await ask(Exchange::group(storeFrames(target, command, value)));
    sent = reply.kind() == DaliReply::Kind::Sent;
}

Procedure followTest(std::vector<int> units, TestKind kind, FollowOptions options, FinishedFn finished)
{
    // Counts consecutive silent rounds for each address.
    std::map<int, int> silentRounds;
    std::vector<int> left = std::move(units);
    // Rounds are bounded by maxRounds and stop early once every unit has finished.
    for (int round = 0; round < options.maxRounds && !left.empty(); ++round) {
        if (round > 0) {
            // The pause happens only between rounds. If it does not run its full length, the
            // procedure ends and the units still left are never reported.
            const bool ranOut = co_await procedure::pauseFor(options.interval);
            if (!ranOut)
                co_return;
        }
        std::vector<int> still;
        for (const int address : left) {
            // A fresh gear is made for each unit in each round.
            EmergencyGear gear(address, options.attempts);
            Reading reading;
            co_await gear.fetchState(reading);
            TestResult result = judgeTest(kind, reading);
            // For example, silent rounds one and two keep the unit waiting. On the third, the
            // counter reaches 3, NoAnswer counts as finished, and the unit is reported.
            if (result.outcome == TestOutcome::NoAnswer && ++silentRounds[address] < 3) {
                still.push_back(address);
                continue;
            }
            // Any answer resets the counter, so only silences in a row add up.
            if (result.outcome != TestOutcome::NoAnswer)
                silentRounds[address] = 0;
            if (!result.finished()) {
                still.push_back(address);
                continue;
            }
            // Read only for an answered duration test; the value goes into the reading passed to
            // the callback.
            if (kind == TestKind::Duration && result.outcome != TestOutcome::NoAnswer)
                co_await gear.fetchByte(ecmd::QueryDurationTestResult, reading.durationResult);
            // An empty callback is allowed: finished units are then simply dropped.
            if (finished)
                finished(address, result, reading);
        }
        left = std::move(still);
        // Built first: GCC 12 frees a temporary of the awaited expression twice.
        procedure::Progress progress{0, 0, QStringLiteral("ожидают результата: %1").arg(left.size())};
        co_await procedure::report(std::move(progress));
    }
}

Procedure selectEmergencyUnits(std::vector<std::pair<int, int>> devices, int attempts, std::vector<int>& into)
{
    into.clear();
    // No structured binding here: GCC 12 loses it across a suspension of the coroutine.
    for (const auto& device : devices) {
        const int address = device.first;
        const int type = device.second;
        // Gear already of DeviceType is accepted without any bus traffic.
        if (type == DeviceType) {
            into.push_back(address);
            continue;
        }
        // Any other type except 255 is skipped without a query. A 255 entry is kept only if QUERY
        // FEATURES answers, and the input order is preserved.
        if (type != 255)
            continue;
        std::optional<int> features;
        EmergencyGear gear(address, attempts);
        co_await gear.fetchByte(ecmd::QueryFeatures, features);
        if (features)
            into.push_back(address);
    }
}

Procedure fetchSerial(int address, QString& into)
{
    into.clear();
    // Eight bytes starting at memory location 11 of bank 0: the first comes from readMemory, the
    // rest from readNextMemory.
    constexpr int First = 11;
    constexpr int Count = 8;
    QString digits;
    // Up to three attempts. A missing later byte abandons the attempt, and the next one clears
    // digits and starts again at location 11.
    for (int attempt = 0; attempt < 3; ++attempt) {
        digits.clear();
        const DaliReply first = co_await ask(Exchange::readMemory(address, 0, First));
        if (cancelled(first))
            co_return;
        if (!first.answered())
            continue;
        // Each byte becomes two zero-padded hex digits, uppercased at the end; for example, 10
        // becomes "0a" and then "0A".
        digits += QStringLiteral("%1").arg(*first.value(), 2, 16, QLatin1Char('0'));
        bool whole = true;
        for (int i = 1; i < Count; ++i) {
            const DaliReply next = co_await ask(Exchange::readNextMemory(address));
            if (!next.answered()) {
                whole = false;
                break;
            }
            digits += QStringLiteral("%1").arg(*next.value(), 2, 16, QLatin1Char('0'));
        }
        if (whole) {
            into = digits.toUpper();
            co_return;
        }
    }
}

} // namespace brisa::emergency
