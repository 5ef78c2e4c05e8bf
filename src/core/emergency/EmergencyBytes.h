#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The state bytes of self-contained emergency control gear (device type 1) and what they say.
namespace brisa::emergency {

inline constexpr int DeviceType = 1;

// The commands of device type 1 (each after ENABLE DEVICE TYPE 1; names and the sent-twice rule
// are in the command facts).
namespace ecmd {
inline constexpr int Rest = 224;
inline constexpr int Inhibit = 225;
inline constexpr int ReLightResetInhibit = 226;
inline constexpr int StartFunctionTest = 227;
inline constexpr int StartDurationTest = 228;
inline constexpr int StopTest = 229;
inline constexpr int ResetFunctionTestDoneFlag = 230;
inline constexpr int ResetDurationTestDoneFlag = 231;
inline constexpr int ResetLampTime = 232;
inline constexpr int StoreDtrAsEmergencyLevel = 233;
inline constexpr int StoreTestDelayTimeHighByte = 234;
inline constexpr int StoreTestDelayTimeLowByte = 235;
inline constexpr int StoreFunctionTestInterval = 236;
inline constexpr int StoreDurationTestInterval = 237;
inline constexpr int StoreTestExecutionTimeout = 238;
inline constexpr int StoreProlongTime = 239;
inline constexpr int StartIdentification = 240;
inline constexpr int QueryBatteryCharge = 241;
inline constexpr int QueryTestTiming = 242;
inline constexpr int QueryDurationTestResult = 243;
inline constexpr int QueryLampEmergencyTime = 244;
inline constexpr int QueryLampTotalOperationTime = 245;
inline constexpr int QueryEmergencyLevel = 246;
inline constexpr int QueryEmergencyMinLevel = 247;
inline constexpr int QueryEmergencyMaxLevel = 248;
inline constexpr int QueryRatedDuration = 249;
inline constexpr int QueryEmergencyMode = 250;
inline constexpr int QueryFeatures = 251;
inline constexpr int QueryFailureStatus = 252;
inline constexpr int QueryEmergencyStatus = 253;
inline constexpr int PerformDtrSelectedFunction = 254;
inline constexpr int QueryExtendedVersionNumber = 255;
} // namespace ecmd

// QUERY TEST TIMING: DTR0 selects the value. The next test times are 16-bit (15-minute units):
// their high byte answers and the low byte is left in DTR1.
enum class TimingSelector : int {
    NextFunctionTest = 0,    // 15-minute units, 16 bits
    NextDurationTest = 2,    // 15-minute units, 16 bits
    FunctionTestInterval = 4, // days (0: no automatic test)
    DurationTestInterval = 5, // weeks (0: no automatic test)
    TestExecutionTimeout = 6, // days
    ProlongTime = 7,          // 30-second units
};

// EMERGENCY MODE (250).
namespace mode {
inline constexpr int Rest = 0x01;
inline constexpr int Normal = 0x02;
inline constexpr int Emergency = 0x04;
inline constexpr int ExtendedEmergency = 0x08;
inline constexpr int FunctionTestRunning = 0x10;
inline constexpr int DurationTestRunning = 0x20;
inline constexpr int HardwiredInhibit = 0x40;
inline constexpr int HardwiredSwitchOn = 0x80;
} // namespace mode

// FEATURES (251).
namespace feature {
inline constexpr int IntegralGear = 0x01;
inline constexpr int Maintained = 0x02;
inline constexpr int SwitchedMaintained = 0x04;
inline constexpr int AutoTest = 0x08;
inline constexpr int AdjustableEmergencyLevel = 0x10;
inline constexpr int HardwiredInhibitSupported = 0x20;
inline constexpr int PhysicalSelection = 0x40;
inline constexpr int ReLightInRest = 0x80;
} // namespace feature

// FAILURE STATUS (252).
namespace failure {
inline constexpr int Circuit = 0x01;
inline constexpr int BatteryDuration = 0x02;
inline constexpr int Battery = 0x04;
inline constexpr int EmergencyLamp = 0x08;
inline constexpr int FunctionTestDelayExceeded = 0x10;
inline constexpr int DurationTestDelayExceeded = 0x20;
inline constexpr int FunctionTestFailed = 0x40;
inline constexpr int DurationTestFailed = 0x80;
// The faults of the unit itself (the rest says how the tests went).
inline constexpr int Faults = Circuit | BatteryDuration | Battery | EmergencyLamp;
} // namespace failure

// EMERGENCY STATUS (253).
namespace status {
inline constexpr int Inhibit = 0x01;
inline constexpr int FunctionTestDone = 0x02;
inline constexpr int DurationTestDone = 0x04;
inline constexpr int BatteryFullyCharged = 0x08;
inline constexpr int FunctionTestPending = 0x10;
inline constexpr int DurationTestPending = 0x20;
inline constexpr int Identification = 0x40;
inline constexpr int PhysicallySelected = 0x80;
} // namespace status

// The set bits of each byte, in Russian, lowest bit first.
QStringList modeTexts(int byte);
QStringList featureTexts(int byte);
QStringList failureTexts(int byte);
QStringList statusTexts(int byte);
// The failures in the words of the failure status byte ("battery failure", "circuit failure"):
// the command line's words. Only the unit's faults (bits 0..3) unless `all`.
QStringList failureWords(int byte, bool all = false);
// The unit's mode in a word or two: "норма", "покой", "аварийный режим", "функциональный тест"...
QString modeText(std::optional<int> modeByte);

// BATTERY CHARGE 0..254 as a percentage ("85 %"); 255 is "неизвестно"; "--" without an answer.
QString chargeText(std::optional<int> charge);
// A time in 2-minute units (RATED DURATION, DURATION TEST RESULT): "180 мин"; "--" without one.
QString minutesText(std::optional<int> twoMinuteUnits);
// A next test time in 15-minute units: "через 3 ч 15 мин", "сейчас" for 0, "--" without one.
QString nextTestText(std::optional<int> quarterHours);

enum class TestKind { Function, Duration };
// "function" / "duration" (command line), "функциональный тест" / "тест продолжительности".
QString testKindWord(TestKind kind);
QString testKindText(TestKind kind);

} // namespace brisa::emergency
