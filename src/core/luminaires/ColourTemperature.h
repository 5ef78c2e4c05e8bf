#pragma once

#include "core/luminaires/GearSettings.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/Procedure.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace brisa {
class DaliChannel;
}

namespace brisa::luminaires {

class StepSequence;

// Colour temperature of tunable-white gear (device type 8). On the wire it is a 16-bit mirek value
// (DTR1 high byte, DTR0 low byte); people see kelvin = 1,000,000 / mirek, rounded.
inline constexpr int MirekMask = 0xFFFF; // "not set"
inline constexpr int MaxMirek = 0xFFFE;

// Kelvin of a mirek value 1..65534; empty for 0, MASK and out-of-range values.
std::optional<int> kelvinFromMirek(int mirek);
// Mirek of a kelvin value, rounded; empty when it falls outside 1..65534 (below 16 K or above
// 2,000,000 K).
std::optional<int> mirekFromKelvin(int kelvin);
// "4000 K" for a value, "не задана" for MASK, "--" for a value that did not answer.
QString kelvinText(std::optional<int> mirek);

// A colour field of the luminaire page, in kelvin. Empty text and "--" leave the colour as it is
// (ok, no value); a whole number inside the range (mirek, coolest first) gives its mirek; anything
// else is not ok and `problem` says what to enter.
struct ColourField {
    bool ok = true;
    std::optional<int> mirek;
    QString problem;
};
ColourField parseColourField(const QString& text, std::pair<int, int> range);

// QUERY COLOUR VALUE selectors that the program reads.
enum class TcSelector : int {
    Current = 2,
    Coolest = 128,
    PhysicalCoolest = 129,
    Warmest = 130,
    PhysicalWarmest = 131,
    Report = 226, // the colour of the last level query (power on, system failure, scene)
};
// STORE COLOUR TEMPERATURE LIMIT: DTR2 selects the limit.
enum class TcLimit : int { Coolest = 0, Warmest = 1, PhysicalCoolest = 2, PhysicalWarmest = 3 };

// What a colour readout got. Each value is the gear's answer in mirek (65535 = MASK, "not set");
// a value that did not answer stays empty and is never shown or written.
struct TcReading {
    std::optional<bool> capable; // QUERY COLOUR TYPE FEATURES bit 1; empty when the gear did not answer
    std::optional<int> current;
    std::optional<int> coolest;
    std::optional<int> warmest;
    std::optional<int> physicalCoolest;
    std::optional<int> physicalWarmest;
    std::optional<int> powerOn;
    std::optional<int> systemFailure;
    std::array<std::optional<int>, SceneCount> scenes{};

    bool tunable() const { return capable.value_or(false); }
    // The range people may choose: the set limits, else the physical ones (mirek, coolest first).
    std::optional<std::pair<int, int>> range() const;
};

// Colours to store, in mirek. Empty and MASK entries are left as they are in the gear (a store
// command without a temporary colour keeps the colour stored before).
struct TcTargets {
    std::optional<int> current;
    std::optional<int> powerOn;
    std::optional<int> systemFailure;
    std::array<std::optional<int>, SceneCount> scenes{};
    bool empty() const;
};
// The levels the colours are stored with (the store commands carry both); a colour whose level is
// not known is not stored.
struct TcLevels {
    std::optional<int> powerOn;
    std::optional<int> systemFailure;
    std::array<std::optional<int>, SceneCount> scenes{};
};

// Every DALI exchange of colour temperature with one luminaire on one channel: the frame sequences,
// the readout and the write. Each colour command is preceded by ENABLE DEVICE TYPE 8; a command the
// command facts mark as sent twice is sent twice after one enable. Reads only over a gateway: in
// editor mode or without a connection nothing is asked and nothing answers.
class ColourTemperature {
public:
    // `attempts` (the link's retry count) bounds the tries of each read sequence.
    ColourTemperature(DaliChannel& channel, int address, int attempts = 3);

    // The frames of the colour command `number` (ENABLE DEVICE TYPE 8, the command, and its repeat
    // when it is sent twice).
    static std::vector<std::uint16_t> commandFrames(int address, int number);
    // DTR1, DTR0 = mirek; SET TEMPORARY COLOUR TEMPERATURE; ACTIVATE.
    static std::vector<std::uint16_t> activateFrames(int address, int mirek);
    // DTR1, DTR0 = mirek, DTR2 = limit; STORE COLOUR TEMPERATURE LIMIT twice.
    static std::vector<std::uint16_t> limitFrames(int address, TcLimit limit, int mirek);
    // DTR1, DTR0 = mirek; SET TEMPORARY COLOUR TEMPERATURE; DTR0 = level; the level store command
    // (SET POWER ON LEVEL, SET SYSTEM FAILURE LEVEL, SET SCENE n) twice: the colour goes with it.
    static std::vector<std::uint16_t> storeWithLevelFrames(int address, int mirek, int storeCommand, int level);
    // COLOUR TEMPERATURE STEP COOLER or WARMER.
    static std::vector<std::uint16_t> stepFrames(int address, bool cooler);

    // ENABLE DEVICE TYPE 8, QUERY COLOUR TYPE FEATURES: whether bit 1 (Tc) is set.
    std::optional<bool> readCapable();
    // DTR0 = selector, ENABLE DEVICE TYPE 8, QUERY COLOUR VALUE (high byte), QUERY CONTENT DTR0
    // (low byte).
    std::optional<int> readValue(TcSelector selector);
    // The level query (QUERY POWER ON LEVEL, QUERY SYSTEM FAILURE LEVEL, QUERY SCENE LEVEL n) puts
    // that level's colour into the report colour, then it is read.
    std::optional<int> readLevelColour(int levelQuery);
    // The same reads as procedures (the functions above run them blocking).
    // `failed` (when given) says that no answer came because the exchanges failed (link, busy
    // gateway, bus fault), not because the gear stayed silent: the capability is then not known.
    procedure::Procedure fetchCapable(std::optional<bool>& into, bool* failed = nullptr);
    procedure::Procedure fetchValue(TcSelector selector, std::optional<int>& into);
    procedure::Procedure fetchLevelColour(int levelQuery, std::optional<int>& into);
    // The whole readout as procedure steps: the capability, then (only for Tc gear) the current
    // colour, the four limits, the power-on and system-failure colours and the sixteen scene
    // colours. A sequence run blocking needs a runner (runner()).
    void addReadSteps(StepSequence& steps, TcReading& into);
    procedure::ExchangeRunner& runner() { return runner_; }
    TcReading read();

    // Each false when a frame was not taken (nothing after it was sent).
    bool activate(int mirek);
    bool storeLimit(TcLimit limit, int mirek);
    bool step(bool cooler);
    // The write as steps: the current colour first, then the power-on, system-failure and scene
    // colours whose level is known. `ok` is cleared by the first step whose frames were not taken.
    void addWriteSteps(StepSequence& steps, const TcTargets& targets, const TcLevels& levels, bool& ok);

    // Exchanges of one readout of Tc gear: the capability query pair, 5 values of 4 frames (two of
    // them answered), 18 level colours of 5 frames (three answered).
    static constexpr int ReadFrameCount = 2 + 5 * 4 + 18 * 5;

private:
    bool send(const std::vector<std::uint16_t>& frames);
    bool gateway() const;
    // The frames as one group; false when not over a gateway or not every frame was taken.
    procedure::Procedure sendGroup(std::vector<std::uint16_t> frames, bool& sent);
    // One read of a colour value: DTR0 = selector, ENABLE DEVICE TYPE 8, QUERY COLOUR VALUE and
    // QUERY CONTENT DTR0. `stop` is false when another pass may get it (the high byte was not
    // answered, or the low byte was not).
    procedure::Procedure valuePass(TcSelector selector, std::optional<int>& into, bool& stop);
    procedure::Procedure readStep(TcReading& into, std::optional<int> TcReading::*member, TcSelector selector);
    procedure::Procedure levelColourStep(TcReading& into, std::optional<int>* colour, int levelQuery);
    procedure::Procedure writeStep(std::vector<std::uint16_t> frames, bool& ok);

    DaliChannel& channel_;
    procedure::ChannelRunner runner_;
    int address_;
    int attempts_;
};

} // namespace brisa::luminaires
