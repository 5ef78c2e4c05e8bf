#pragma once

#include "simulator/BusTiming.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace brisa::sim {

// A self-contained emergency unit as a scenario gives it.
struct EmergencySettings {
    int ratedDurationMinutes = 180;
    int batteryCharge = 254; // 0..254
    int emergencyLevel = 254;
    int emergencyMinLevel = 1;
    int emergencyMaxLevel = 254;
    int functionTestInterval = 7;  // days
    int durationTestInterval = 52; // weeks
    int testExecutionTimeout = 7;  // days
    int prolongTime = 4;           // 30-second units
    // Faults: a battery that fails its tests, a failed emergency lamp, a circuit failure, and a
    // battery that lasts half the rated duration.
    bool batteryFailure = false;
    bool lampFailure = false;
    bool circuitFailure = false;
    bool durationFailure = false;
};

// The emergency part (IEC 62386-202, device type 1) of a control gear: its battery charges on
// mains and discharges in emergency mode and during a duration test; a function test takes
// FunctionTestSeconds, a duration test the rated duration (half of it with a duration failure),
// both on bus time (scaled by the speed factor, at once with instant timing, where the charge
// stays as the scenario gives it until a duration test). A test asked for
// waits (pending) while the unit is inhibited, at rest or without mains. Failure bits: a circuit,
// battery or lamp fault shows at once and fails a function test; a duration test that ends
// early sets the battery duration failure.
class EmergencyModel {
public:
    using Milliseconds = std::chrono::milliseconds;

    explicit EmergencyModel(EmergencySettings settings = {}) : s_(settings), charge_(settings.batteryCharge) {}

    void setTiming(const BusTiming& timing) { timing_ = timing; }
    void advanceTo(Milliseconds at);
    // A device type 1 command (after ENABLE DEVICE TYPE 1, a pair when it must come twice); DTR0
    // and DTR1 of the gear, which QUERY TEST TIMING uses and fills.
    std::optional<std::uint8_t> command(int cmd, std::uint8_t& dtr0, std::uint8_t& dtr1);

    std::uint8_t modeByte() const;
    std::uint8_t failureByte() const;
    std::uint8_t statusByte() const;
    int batteryCharge() const;
    const EmergencySettings& settings() const { return s_; }

    QJsonObject state() const;
    // Keys: emergencyFailures (battery,lamp,circuit,duration or none), batteryCharge (0..254),
    // mains (true/false), inhibit (true/false). Empty when taken, else what is allowed.
    QString setState(const QString& key, const QString& value);
    static bool handles(const QString& key);

    static constexpr double FunctionTestSeconds = 5.0;
    static constexpr double IdentificationSeconds = 10.0;
    static constexpr double InhibitSeconds = 15 * 60.0;

private:
    enum class Test { None, Function, Duration };
    Milliseconds busTime(double seconds) const;
    void request(Test test);
    void startPending();
    void finish(Test test, bool early);
    bool mayTest() const;
    // 15 minutes of bus time; with instant timing until RE-LIGHT/RESET INHIBIT.
    Milliseconds inhibitLength() const;

    EmergencySettings s_;
    BusTiming timing_;
    Milliseconds now_{0};
    bool clockStarted_ = false;
    double charge_ = 254; // fractional while it moves
    bool mains_ = true;
    bool rest_ = false;
    std::optional<Milliseconds> inhibitUntil_;
    std::optional<Milliseconds> identifyUntil_;
    Test running_ = Test::None;
    Milliseconds testStart_{0};
    Milliseconds testEnd_{0};
    bool functionPending_ = false;
    bool durationPending_ = false;
    bool functionDone_ = false;
    bool durationDone_ = false;
    bool functionFailed_ = false;
    bool durationFailed_ = false;
    bool durationShort_ = false;
    int durationResult_ = 0; // 2-minute units
    Milliseconds lastFunctionTest_{0};
    Milliseconds lastDurationTest_{0};
};

} // namespace brisa::sim
