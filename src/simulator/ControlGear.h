#pragma once

#include "simulator/DaliDevice.h"
#include "simulator/EmergencyModel.h"
#include "simulator/RandomAddressing.h"

#include <array>
#include <map>
#include <vector>

namespace brisa::sim {

// Settings of one control gear as a scenario or a test gives them.
struct ControlGearSettings {
    int deviceType = 6;                      // 0..9, or 255 for a multi-type gear
    std::vector<int> extraTypes;             // the types of a multi-type gear (255)
    std::optional<int> shortAddress;         // 0..63 or none
    std::optional<std::uint32_t> randomAddress; // 24 bits; drawn from the seed when absent
    std::uint32_t seed = 1;
    int physicalMinLevel = 1;
    int minLevel = 1;
    int maxLevel = 254;
    int powerOnLevel = 254;
    int systemFailureLevel = 254;
    int actualLevel = 0;
    int fadeTime = 0;
    int fadeRate = 7;
    std::uint16_t groups = 0;
    std::array<int, 16> scenes = filledScenes();
    int versionNumber = 8;                   // answer to QUERY VERSION NUMBER
    int dimmingCurve = 0;                    // 0 logarithmic, 1 linear (types 4, 5, 6)
    int outputRange = 1;                     // type 5: 0 = 0-10 V, 1 = 1-10 V
    int loadRating = 3;                      // type 4: QUERY LOAD RATING (x 150 mA)
    int rmsLoadCurrent = 100;                // type 4: QUERY RMS LOAD CURRENT (half percent)
    bool lampFailure = false;
    // Colour temperature of a tunable-white gear (type 8, or 8 among the types), in mirek; 65535
    // (MASK) for a colour that was never stored.
    struct ColourTemperature {
        int physicalCoolest = 153;
        int physicalWarmest = 370;
        int coolest = 153;
        int warmest = 370;
        int current = 250;
        int powerOn = Mask;
        int systemFailure = Mask;
        std::array<int, 16> scenes = maskedScenes();
        static constexpr int Mask = 0xFFFF;
        static std::array<int, 16> maskedScenes()
        {
            std::array<int, 16> s{};
            s.fill(Mask);
            return s;
        }
    };
    ColourTemperature colour;
    // Self-contained emergency lighting (type 1, or 1 among the types): made with its defaults
    // when the scenario gives none.
    std::optional<EmergencySettings> emergency;
    // Memory banks: bank -> location -> byte. Bank 0 gets its standard header when absent.
    std::map<int, std::map<int, int>> memory;

    static std::array<int, 16> filledScenes()
    {
        std::array<int, 16> s{};
        s.fill(255);
        return s;
    }
};

// IEC 62386-102 control gear (device types 0..9, 255) with the extended commands of types 4, 5
// and 6 that the configurator uses, and the colour temperature commands of type 8: a temporary
// colour set in DTR1:DTR0 and activated, Tc limits kept inside the physical ones, and a colour
// stored with the power-on, system-failure and scene levels (the temporary colour goes with the
// store command; without one the stored colour stays). QUERY COLOUR VALUE answers the high byte
// and leaves the low one in DTR0; level queries of power on, system failure and scenes put that
// level's colour into the report colour (selector 226). DIRECT ARC POWER and GO TO SCENE fade over the fade time,
// UP and DOWN run for 200 ms at the fade rate; OFF, RECALL MAX/MIN and the STEP commands change
// the level at once. Fades run on bus time (scaled by the speed factor) and complete at once with
// instant timing.
class ControlGear final : public DaliDevice {
public:
    explicit ControlGear(ControlGearSettings settings = {});

    std::optional<std::uint8_t> onForwardFrame(const ForwardFrame& frame, Milliseconds at) override;
    QString kind() const override { return QStringLiteral("gear"); }
    void advanceTo(Milliseconds at) override;
    void setTiming(const BusTiming& timing) override
    {
        timing_ = timing;
        if (emergency_)
            emergency_->setTiming(timing);
    }
    std::vector<int> shortAddresses() const override;
    QJsonObject state() const override;
    void setLampFailure(bool failed) override { s_.lampFailure = failed; }
    // Keys: lampFailure (true/false), actualLevel (0..254), shortAddress (0..63 or none),
    // randomAddress (0..0xFFFFFF).
    QString setState(const QString& key, const QString& value) override;

    const ControlGearSettings& settings() const { return s_; }
    std::optional<int> shortAddress() const { return s_.shortAddress; }
    std::uint32_t randomAddress() const { return addressing_.randomAddress(); }
    int actualLevel() const { return s_.actualLevel; }
    std::uint8_t dtr0() const { return dtr0_; }
    // Puts a byte into a memory bank (the bank is made when missing); a location above the
    // bank's last one extends the bank (location 0 of the bank).
    void setMemory(int bank, int location, std::uint8_t value);
    std::uint8_t status() const;
    bool fadeRunning() const { return fade_.has_value(); }
    // Whether the gear has type 8 and so colour temperature.
    bool tunableWhite() const { return hasType(8); }
    // The emergency part of type 1 gear; nullptr for other gear.
    const EmergencyModel* emergency() const { return emergency_ ? &*emergency_ : nullptr; }

    // Fade time 1..15 in seconds (0 for 0), and fade rate 1..15 in steps per second.
    static double fadeTimeSeconds(int fadeTime);
    static double fadeRateStepsPerSecond(int fadeRate);

private:
    bool addressedBy(const ForwardFrame& f) const;
    bool hasType(int type) const;
    std::optional<std::uint8_t> special(int number, std::uint8_t data, std::uint16_t raw, Milliseconds at);
    std::optional<std::uint8_t> command(int cmd, std::uint16_t raw, Milliseconds at);
    std::optional<std::uint8_t> extended(int type, int cmd, bool confirmed);
    std::optional<std::uint8_t> query(int cmd);
    void configure(int cmd);
    void setLevel(int level);
    void fadeTo(int level, Milliseconds at);
    void run(int direction, Milliseconds at);
    void startFade(int from, int to, int final, Milliseconds length, Milliseconds at);
    Milliseconds busTime(double seconds) const;
    int clampLevel(int level) const;
    std::optional<std::uint8_t> readMemory();
    std::optional<std::uint8_t> colourCommand(int cmd);
    std::optional<std::uint8_t> colourValue(int selector);
    void storeColourLimit(int which, int mirek);
    // Stores the temporary colour into `slot` (when one was set) and clears it.
    void storeTemporaryColour(int& slot);
    void reset();
    static std::optional<std::uint8_t> yes(bool v) { return v ? std::optional<std::uint8_t>(0xFF) : std::nullopt; }

    // A running fade: the level moves linearly from `from` to `to` over `length` from `start`,
    // then becomes `final` (0 when the fade ends in switching off; `to` is then the min level).
    struct Fade {
        int from;
        int to;
        int final;
        Milliseconds start;
        Milliseconds length;
    };

    ControlGearSettings s_;
    BusTiming timing_;
    std::optional<Fade> fade_;
    RandomAddressing addressing_;
    std::uint8_t dtr0_ = 0, dtr1_ = 0, dtr2_ = 0;
    bool limitError_ = false;
    bool resetState_ = false;
    bool powerFailure_ = true;
    bool writeEnabled_ = false;
    std::size_t nextTypeIndex_ = 0;
    // Send-twice rule: the last frame seen and when, whether it was a first configuration frame.
    std::optional<std::uint16_t> pendingConfig_;
    Milliseconds pendingAt_{0};
    int pendingEnabledType_ = -1;
    // ENABLE DEVICE TYPE applies to the next command (and its repeat).
    int enabledType_ = -1;
    // Type 8: the temporary colour (MASK when none), the report colour of the last level query
    // and whether the Tc left its limits at the last activation.
    int temporaryTc_ = ControlGearSettings::ColourTemperature::Mask;
    int reportTc_ = ControlGearSettings::ColourTemperature::Mask;
    bool tcOutOfRange_ = false;
    std::optional<EmergencyModel> emergency_;
};

} // namespace brisa::sim
