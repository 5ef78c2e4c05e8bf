#pragma once

#include "simulator/DaliDevice.h"
#include "simulator/RandomAddressing.h"

#include <QJsonObject>

#include <array>
#include <map>

namespace brisa::sim {

// Settings of a simulated Photix light-sensor controller as a scenario gives them.
struct PhotixSettings {
    std::optional<int> shortAddress;            // 0..63 or none
    std::optional<std::uint32_t> randomAddress; // 24 bits; from the seed when absent
    std::uint32_t seed = 1;
    std::uint16_t groups = 0;
    bool working = true;
    bool constantLight = true;                  // false: threshold mode
    bool sound = true;
    int fadeTime = 0;                           // 0..15
    int correctionRate = 8;                     // FADE RATE nibble: 2 x index of the rate table
    int setpoint = 400;                         // lux
    std::uint16_t sceneEnable = 0;              // bit i = constant-light scene i used
    std::array<int, 16> scenes = filledScenes(); // 16-bit values, 65535 = not set
    int lowLevel = 254;                         // brightness when the illuminance is low
    int highLevel = 200;                        // brightness when the illuminance is high
    int lux = 350;                              // the illuminance it measures
    bool calibrated = false;
    double correction = 1.0;                    // corrected = measured x correction once calibrated
    int stateCode = 3;                          // query 207
    // Memory bank 0 identification.
    int firmware = 0x0102;                      // locations 9, 10
    int bootLoader = 0x0100;                    // 131, 132
    int im = 0x0201;                            // 133, 134
    std::array<int, 8> serial{{0x50, 0x48, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89}}; // 11..18

    static std::array<int, 16> filledScenes()
    {
        std::array<int, 16> s{};
        s.fill(0xFFFF);
        return s;
    }
};

// Settings from a scenario entry ("kind": "photix"); throws ScenarioError.
PhotixSettings photixFromJson(const QJsonObject& entry, std::uint32_t seed);

// The Photix light-sensor controller: one logical unit answering QUERY DEVICE TYPE with 125. Its
// settings ride on the standard DALI variables and on manufacturer commands 198..219:
// working = bit 7 of the max level, constant-light mode = bit 7 of the min level, sound = bit 7 of
// the system failure level, 16-bit values through DTR1 (high) and DTR0 (low), scene values read as
// QUERY SCENE LEVEL (high byte, which leaves the low byte in DTR0) and QUERY CONTENT DTR0.
// Calibration: 201 starts, 202 takes the lux meter's reading (DTR0 low, DTR1 high), 203 finishes;
// from then on the corrected illuminance is the measured one scaled to the reference.
// It takes part in the random-address search like control gear.
class PhotixDevice final : public DaliDevice {
public:
    static constexpr int DeviceType = 125;

    explicit PhotixDevice(PhotixSettings settings = {});

    std::optional<std::uint8_t> onForwardFrame(const ForwardFrame& frame, Milliseconds at) override;
    QString kind() const override { return QStringLiteral("photix"); }
    std::vector<int> shortAddresses() const override;
    QJsonObject state() const override;
    void setLampFailure(bool) override {}
    // Keys: lux (0..65535, the illuminance it measures), state (0..255, the state code),
    // shortAddress (0..63 or none).
    QString setState(const QString& key, const QString& value) override;

    const PhotixSettings& settings() const { return s_; }
    bool working() const { return (maxLevel_ & 0x80) != 0; }
    bool constantLight() const { return (minLevel_ & 0x80) != 0; }
    bool sound() const { return (failureLevel_ & 0x80) != 0; }
    bool locateRunning() const { return locate_; }
    bool calibrating() const { return calibrating_; }
    int correctedLux() const;
    std::uint8_t status() const;

private:
    bool addressedBy(const ForwardFrame& f) const;
    static bool needsRepeat(int cmd);
    std::optional<std::uint8_t> special(int number, std::uint8_t data, Milliseconds at);
    std::optional<std::uint8_t> command(int cmd);
    std::optional<std::uint8_t> readMemory();
    int dtr16() const { return (dtr1_ << 8) | dtr0_; }

    PhotixSettings s_;
    std::map<int, int> bank0_;
    RandomAddressing addressing_;
    std::uint8_t dtr0_ = 0, dtr1_ = 0;
    std::uint8_t maxLevel_ = 0, minLevel_ = 0, failureLevel_ = 0;
    bool locate_ = false;
    bool calibrating_ = false;
    std::optional<int> reference_;  // the lux meter's reading of the running calibration
    int luxAtReference_ = 0;
    std::optional<std::uint16_t> pending_;
    Milliseconds pendingAt_{0};
};

} // namespace brisa::sim
