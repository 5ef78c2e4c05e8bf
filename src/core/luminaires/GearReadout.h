#pragma once

#include "core/luminaires/GearSettings.h"
#include "core/luminaires/StepSequence.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace brisa {
class DaliChannel;
}

namespace brisa::luminaires {

// What a readout of one luminaire got. Every value is the gear's answer; a query that got no
// answer stays empty and is never shown or used as a value.
struct GearReading {
    int address = 0;
    int deviceType = -1;
    std::optional<int> fadeByte; // QUERY FADE TIME/FADE RATE: time in the high nibble, rate in the low
    std::optional<int> maxLevel;
    std::optional<int> minLevel;
    std::optional<int> systemFailureLevel;
    std::optional<int> powerOnLevel;
    std::optional<int> physicalMinimum;
    std::optional<int> groupsLow;
    std::optional<int> groupsHigh;
    std::optional<int> status;
    std::optional<int> actualLevel;
    std::array<std::optional<int>, SceneCount> scenes{};
    QString firmware = QStringLiteral("--");

    std::optional<int> fadeTime() const;
    // The fade rate box index: rate minus 1, or 0 when the rate nibble is 0.
    std::optional<int> fadeRateIndex() const;
    std::optional<std::uint16_t> groupMask() const;
    // The storable settings, when every one of them was answered.
    std::optional<GearSettings> settings() const;
    // Names of the storable values that got no answer ("MAX Level", "Сцена 3", ...).
    QStringList missing() const;
};

// The readout of one luminaire as a step sequence on the main channel, in this order:
// fade, max, min, system failure, power on, physical minimum, both group bytes (one step),
// status, actual level, the sixteen scenes, then (only over a gateway) the firmware version
// with the Solvane recognition. The progress advances by 5 per step, holds at 100, and is 100
// when the sequence is complete. A connection that closes mid-way cancels the rest (with no
// connection every query would "answer" the mode number).
class GearReadout {
public:
    // `retries` is the link's retry count N: the firmware reads make up to N attempts, and a
    // query that failed on the link (not a gear that did not answer) is asked up to N times.
    GearReadout(DaliChannel& channel, int address, int deviceType, int retries = 3);
    GearReadout(const GearReadout&) = delete;
    GearReadout& operator=(const GearReadout&) = delete;

    StepSequence& steps() { return steps_; }
    const GearReading& reading() const { return reading_; }
    int progress() const;

private:
    bool connected();
    procedure::Procedure query(std::optional<int>& into, int command);
    procedure::Procedure queryGroups();
    procedure::Procedure queryFirmware(int retries);

    DaliChannel& channel_;
    procedure::ChannelRunner runner_;
    int retries_;
    GearReading reading_;
    StepSequence steps_;
};

// Firmware version "major.minor" from memory bank 0 locations 9 and 10, or "--" when the gear
// does not tell. Up to `attempts` tries; silent. Only over a gateway.
procedure::Procedure readFirmwareVersion(int address, int attempts, QString& text);
QString firmwareVersionText(DaliChannel& channel, int address, int attempts);
// Whether memory bank 0 location 255 holds `marker` (compared as signed bytes). Silent.
procedure::Procedure readSolvaneMark(int address, int marker, int attempts, bool& solvane);
bool isSolvaneGear(DaliChannel& channel, int address, int marker, int attempts);
inline constexpr int SolvaneMarker = 60;
// The "Версия ПО:" text: "Solvane Arclet v2.7", "2.7" or "--".
procedure::Procedure readFirmwareLabel(int address, int attempts, QString& label);
QString firmwareLabel(DaliChannel& channel, int address, int attempts);

// The device-type page values (dimming curve; the dimmer's load rating and RMS load current).
struct DeviceTypeReading {
    std::optional<bool> linearCurve;
    std::optional<int> loadRating;  // answer of QUERY LOAD RATING
    std::optional<int> rmsCurrent;  // answer of QUERY RMS LOAD CURRENT
    QString loadText() const;       // answer x 150 "mA", or "--"
    QString rmsText() const;        // answer / 2 "%", or "--"
};
// The device-type page readout for types 4, 5 and 6 (other types: nothing read): each query is
// preceded by ENABLE DEVICE TYPE; an unanswered query leaves its field empty (the page says
// which). `into` is emptied first. readDeviceTypePage runs it blocking (gateway modes only).
procedure::Procedure fetchDeviceTypePage(int address, int deviceType, DeviceTypeReading& into);
DeviceTypeReading readDeviceTypePage(DaliChannel& channel, int address, int deviceType);

// QUERY ACTUAL LEVEL once, silent; `into` is empty unless the gear answered now.
procedure::Procedure fetchActualLevel(int address, std::optional<int>& into);

} // namespace brisa::luminaires
