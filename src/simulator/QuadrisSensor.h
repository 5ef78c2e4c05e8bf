#pragma once

#include "simulator/ControlGear.h"

#include <QJsonObject>

#include <optional>

namespace brisa::sim {

// What a simulated Quadris is set up with: its two logical units (kept as control gear of types
// 126 and 127, whose standard variables carry the sensor's settings) and what it senses.
struct QuadrisSettings {
    ControlGearSettings motion; // device type 126
    ControlGearSettings light;  // device type 127
    bool motionWorking = true;
    bool lightWorking = true;
    bool constantLight = false; // light channel mode (clear = threshold mode)
    bool calibrated = true;     // light channel
    int orientingHours = 0;     // 0..23, 255 = never switches off
    int orientingMinutes = 0;   // 0..59
    int noise = 20;             // answer to query 203
    int motionLevel = 0;        // the live motion signal (QUERY ACTUAL LEVEL, command 15)
    int lux = 300;              // the illuminance on the light channel's lens
    std::optional<int> stateCode; // a fixed answer to query 207; derived from the sensing when absent
};

// The maker's light-and-motion sensor: one device with two logical units on the line, the
// motion channel (QUERY DEVICE TYPE 126) and the light channel (127), each with its own short
// address, random address, groups and memory bank 0. The standard DALI variables keep the
// sensor's settings (threshold in POWER ON LEVEL, hold time in FADE RATE, ...); the sensor's own
// commands 15 and 200..211, QUERY STATUS and QUERY ACTUAL LEVEL answer with the sensor's meaning:
//
//   SET MAX LEVEL (DTR0 254 / 0)  working on / off (status bit 0)
//   SET MIN LEVEL (DTR0 254 / 0)  light channel: constant-light / threshold mode (bit 3)
//   200                           locate toggles (bit 1)
//   201                           motion: sound indication toggles (bit 2); light: starts the lux
//                                 calibration: the next two direct arc power frames are the maximum
//                                 and the minimum reference (lux / 4); calibrated (bit 2) when the
//                                 maximum is above the minimum
//   202                           motion: test mode toggles (bit 3)
//   203, 15                       motion: noise, live motion level
//   206                           the other channel's short address (255 without one)
//   207                           motion: state code, activity (high nibble) and mode (low nibble)
//   208, 209 (sent twice)         motion: orienting light time, hours (0..23, 255 never) / minutes
//   210, 211                      motion: those values
//   QUERY ACTUAL LEVEL            motion: live motion level; light: lux / 4 when calibrated, the
//                                 raw reading (lux / 8) otherwise
//   light status bit 5            brightness correction runs (constant light, calibrated, working)
//
// Motion is detected while the motion level is above threshold + noise. The state code follows
// it: 2x while motion is seen and for the hold time after it, 3x for the fade time, then 4x for
// the orienting time (when one is set), then 0x; with instant timing those times take none. The
// low nibble is 2 in constant-light mode, 3 while the motion channel is switched off, else 0.
class QuadrisSensor final : public DaliDevice {
public:
    explicit QuadrisSensor(QuadrisSettings settings);

    std::optional<std::uint8_t> onForwardFrame(const ForwardFrame& frame, Milliseconds at) override;
    void advanceTo(Milliseconds at) override;
    void setTiming(const BusTiming& timing) override;
    QString kind() const override { return QStringLiteral("quadris"); }
    std::vector<int> shortAddresses() const override;
    QJsonObject state() const override;
    // The sensor's equivalent of a lamp failure: the light channel loses its calibration.
    void setLampFailure(bool failed) override;
    // Keys: motion (0..255), lux (0..65535), noise (0..255), stateCode (0..255 or auto),
    // calibrated (true/false), motionAddress / lightAddress (0..63 or none),
    // motionMemory.N / lightMemory.N (memory bank 0 location N, 0..255).
    QString setState(const QString& key, const QString& value) override;
    // Two different answers of the two units to one broadcast frame collide.
    bool collidedLastFrame() const override { return collided_; }

    const ControlGear& motionUnit() const { return motion_; }
    const ControlGear& lightUnit() const { return light_; }
    std::uint8_t motionStatus() const;
    std::uint8_t lightStatus() const;
    int stateCode(Milliseconds at) const;
    const QuadrisSettings& sensing() const { return s_; }

private:
    enum class Unit { Motion, Light };
    struct Calibration {
        int references = 0; // direct arc power frames taken since 201 (0..2); -1 when not running
        int maximum = -1;
        int minimum = -1;
    };

    bool addressed(const ControlGear& unit, const ForwardFrame& frame) const;
    // A command of the sensor's own (or with the sensor's meaning): runs it, puts the unit's answer
    // (if any) into `answer` and returns true; false leaves the unit's standard answer.
    bool own(Unit unit, int cmd, bool confirmed, Milliseconds at, std::optional<std::uint8_t>& answer);
    void reference(int level);
    bool motionDetected() const;
    int lightLevel() const;
    Milliseconds busTime(double seconds) const;
    static double holdSeconds(int rateValue);

    QuadrisSettings s_;
    ControlGear motion_;
    ControlGear light_;
    BusTiming timing_;
    bool motionLocate_ = false;
    bool lightLocate_ = false;
    bool soundIndication_ = false;
    bool testMode_ = false;
    Calibration calibration_{-1, -1, -1};
    // Activity: when motion was last seen, and whether the light is on since.
    std::optional<Milliseconds> lastMotion_;
    // Send-twice rule for the sensor's settings: the last configuration frame awaiting its repeat.
    std::optional<std::uint16_t> pending_;
    Milliseconds pendingAt_{0};
    Milliseconds now_{0};
    bool collided_ = false;
};

// Settings of a Quadris from its scenario entry ("kind": "quadris"); throws ScenarioError.
QuadrisSettings quadrisFromJson(const QJsonObject& entry, std::uint32_t seed);

} // namespace brisa::sim
