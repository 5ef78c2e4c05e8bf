#pragma once

#include "core/emergency/EmergencyBytes.h"
#include "core/platform/Clock.h"
#include "core/procedure/Procedure.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brisa::emergency {

// Whom a command goes to: one unit, a group or every unit on the line.
struct Target {
    enum class Kind { Unit, Group, All };
    Kind kind = Kind::Unit;
    int number = 0; // short address 0..63 or group 0..15

    static Target unit(int address) { return {Kind::Unit, address}; }
    static Target group(int g) { return {Kind::Group, g}; }
    static Target all() { return {Kind::All, 0}; }
    // "A40", "G2", "all" (command line); "A40", "группа 2", "все" (windows).
    QString word() const;
    QString text() const;
    friend bool operator==(const Target&, const Target&) = default;
};

// What a readout of one emergency unit got. A value that did not answer stays empty.
struct Reading {
    std::optional<int> mode;
    std::optional<int> failure;
    std::optional<int> status;
    std::optional<int> batteryCharge;
    std::optional<int> features;
    std::optional<int> durationResult; // 2-minute units
    std::optional<int> ratedDuration;  // 2-minute units
    std::optional<int> emergencyLevel;
    std::optional<int> emergencyMin;
    std::optional<int> emergencyMax;
    std::optional<int> nextFunctionTest; // 15-minute units
    std::optional<int> nextDurationTest; // 15-minute units
    std::optional<int> functionInterval; // days
    std::optional<int> durationInterval; // weeks
    std::optional<int> prolongTime;      // 30-second units

    // The three state bytes answered: enough to say how the unit is.
    bool stateRead() const { return mode && failure && status; }
    // The unit's own faults (failure status bits 0..3); empty when the byte did not answer.
    std::optional<int> faults() const;
};

// How a test of one unit stands.
enum class TestOutcome {
    Running,    // running, or asked for and waiting to start
    Passed,
    Failed,
    NotStarted, // the unit could not start it (see TestReason)
    NoAnswer,
};
enum class TestReason { None, Inhibit, Rest, NoMains, DelayExceeded, DidNotStart };
struct TestResult {
    TestOutcome outcome = TestOutcome::NoAnswer;
    TestReason reason = TestReason::None;
    int failure = 0; // the failure status byte when it answered
    bool finished() const { return outcome != TestOutcome::Running; }
};
// How the test of `kind` stands by the state bytes of `r` (after a start that was taken).
TestResult judgeTest(TestKind kind, const Reading& r);
// "passed", "failed (battery failure)", "no answer", "not started (inhibit)".
QString resultWord(TestKind kind, const TestResult& result);
// "пройден", "не пройден: неисправность батареи", "нет ответа", "не начат: запрет".
QString resultText(TestKind kind, const TestResult& result);
// The unit's state in a line of the page and the list: "исправен", "нет ответа", or the failures.
QString healthText(const Reading& r);

// The frames of the device type 1 commands. Every command goes after ENABLE DEVICE TYPE 1; one
// the command facts mark as sent twice goes twice after one enable.
std::vector<std::uint16_t> commandFrames(const Target& target, int command);
// DTR0 = value, ENABLE DEVICE TYPE 1, the store command twice.
std::vector<std::uint16_t> storeFrames(const Target& target, int command, int value);

// The exchanges of one emergency unit. Every query goes with its ENABLE DEVICE TYPE 1 (and its
// DTR0 for the test timing); a failed query is asked again as that whole unit, up to `attempts`
// times. Nothing is shown: a value that did not answer stays empty.
class EmergencyGear {
public:
    explicit EmergencyGear(int address, int attempts = 3);
    int address() const { return address_; }

    // ENABLE DEVICE TYPE 1 and one query.
    procedure::Procedure fetchByte(int command, std::optional<int>& into);
    // DTR0 = selector, ENABLE DEVICE TYPE 1, QUERY TEST TIMING; for the next test times also
    // QUERY CONTENT DTR1 (the low byte).
    procedure::Procedure fetchTiming(TimingSelector selector, std::optional<int>& into);
    // The state: mode, failure status, emergency status and battery charge.
    procedure::Procedure fetchState(Reading& into);
    // The state and every setting the page shows.
    procedure::Procedure fetchReading(Reading& into);

    // Frames of one state read of a unit that answers (the benchmark's floor).
    static constexpr int StateFrameCount = 4 * 2;

private:
    int address_;
    int attempts_;
};

// Sends a command (sent as its facts say) to the target; `sent` when the gateway took every frame.
procedure::Procedure sendCommand(Target target, int command, bool& sent);
// Starts a test: RESET ... TEST DONE FLAG first, so that a done flag read afterwards is this
// test's, then START FUNCTION / DURATION TEST; `sent` when the gateway took every frame of both.
procedure::Procedure startTest(Target target, TestKind kind, bool& sent);
// DTR0 = value and a store command to the target.
procedure::Procedure storeValue(Target target, int command, int value, bool& sent);

// Follows a started test of `kind` on `units`: reads each unfinished unit's state, says each
// one's end through `finished` (with the reading of that moment, the duration test result read
// for a duration test) and pauses `interval` between the rounds. A unit that gives no answer
// in three rounds in a row has finished with "no answer". Ends when every unit has finished,
// after `maxRounds`, or when cancelled (the units left have not finished).
struct FollowOptions {
    Milliseconds interval{3000};
    int maxRounds = 400;
    int attempts = 3;
};
using FinishedFn = std::function<void(int address, const TestResult& result, const Reading& reading)>;
procedure::Procedure followTest(std::vector<int> units, TestKind kind, FollowOptions options, FinishedFn finished);

// Which of the devices (address, device type) are emergency units: type 1 gear, and multi-type
// gear that answers QUERY FEATURES after ENABLE DEVICE TYPE 1. Addresses in order.
procedure::Procedure selectEmergencyUnits(std::vector<std::pair<int, int>> devices, int attempts, std::vector<int>& into);

// Reads the identification number of memory bank 0 (locations 11..18) as 16 hex digits; empty
// when it did not answer in full.
procedure::Procedure fetchSerial(int address, QString& into);

} // namespace brisa::emergency
