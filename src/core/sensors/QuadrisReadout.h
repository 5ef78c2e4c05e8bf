#pragma once

#include "core/procedure/Procedure.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brisa {
class DaliChannel;
}

namespace brisa::sensors {

// What one readout of a Quadris channel found. Every field is the answer of its query, or nullopt
// when the query got no answer: an unanswered query is never shown or used as a value.
struct ChannelReadout {
    int address = 0;
    int type = 0; // 126 motion, 127 light

    std::optional<int> fadeRate; // QUERY FADE TIME/FADE RATE: high nibble fade time, low nibble rate value
    std::optional<int> groups0To7;
    std::optional<int> groups8To15;
    std::optional<int> status;
    std::optional<int> actualLevel;
    std::optional<int> powerOnLevel; // motion threshold, or light setpoint / 4
    std::optional<int> systemFailureLevel; // bit 7 = sound enabled
    std::optional<int> pair;
    // Motion channel only.
    std::optional<int> brightness;      // scene 15
    std::optional<int> orientingHours;  // 255 = never switches off
    std::optional<int> orientingMinutes;
    std::optional<int> orientingLevel;  // scene 14

    bool isMotion() const { return type == 126; }
    bool isLight() const { return type == 127; }
    std::optional<bool> statusBit(int mask) const
    {
        return status ? std::optional<bool>((*status & mask) != 0) : std::nullopt;
    }
    std::optional<int> fadeTime() const { return fadeRate ? std::optional<int>((*fadeRate >> 4) & 0x0F) : std::nullopt; }
    std::optional<int> rateValue() const { return fadeRate ? std::optional<int>(*fadeRate & 0x0F) : std::nullopt; }
    // The lowest group 0..15, NoGroup (16) for none, nullopt when it cannot be told.
    std::optional<int> group() const;
    std::optional<bool> soundEnabled() const
    {
        return systemFailureLevel ? std::optional<bool>((*systemFailureLevel & 0x80) != 0) : std::nullopt;
    }
    bool orientingNever() const { return orientingHours == 255; }

    // The texts the sensor page and the command line show ("--" where the answer is missing).
    QString statusText() const;      // "Работает" / "Отключен"
    QString groupText() const;       // "3" / "Нет"
    QString pairText() const;        // "A21" / "--"
    QString holdTimeText() const;    // "10 мин"
    QString fadeTimeText() const;    // "2,0 сек"
    QString orientingText() const;   // "Не выключается" / "1 ч. 30 мин."
    QString correctionRateText() const;
    QString calibratedText() const;  // "Откалиброван" / "Не откалиброван"
    // Measured illuminance: value x 4 + " лк" when calibrated, the raw value otherwise.
    QString illuminanceText() const;
    QString setpointText() const;    // value x 4 + " лк"
    QString modeText() const;        // "constant-light" / "threshold" (command line)
    // The brightness correction state of a light channel from its status.
    QString correctionText() const { return correctionStateText(status); }
    // Every query of the readout answered.
    bool complete() const;
    // The names of the values that did not answer, in reading order ("время/скорость",
    // "группы 0-7", ...); empty when complete.
    QStringList unansweredValues() const;

    // "Отключен", "Коррекция работает", "Коррекция неактивна", "Необходима калибровка" or "--".
    static QString correctionStateText(std::optional<int> status);
};

// Reads a channel as the sensor page does: QUERY FADE TIME/FADE RATE, GROUPS 0-7, 8-15 and STATUS
// with retries (progress after each), ACTUAL LEVEL and POWER ON LEVEL with retries, SYSTEM
// FAILURE LEVEL and the pair once; a motion channel then SCENE 15 with retries, the orienting hours
// and minutes and SCENE 14 once; a light channel its POWER ON LEVEL again.
using ReadoutProgress = std::function<void(int step)>;
ChannelReadout readChannel(DaliChannel& channel, int address, int type, const ReadoutProgress& progress = {});
// The same as a procedure filling `into` (progress comes on the thread that drives it).
procedure::Procedure fetchChannel(int address, int type, ChannelReadout& into, ReadoutProgress progress = {});

// What the sensor page's 2 s update reads: the motion channel's state code (query 207) and, for a
// light channel, its status and, when it is working and calibrated, its level (lux / 4). Each
// value is the answer of this update or nullopt.
struct PageState {
    std::optional<int> stateCode;
    std::optional<int> status;
    std::optional<int> level;
};
// Asks the state code of `motionAddress` and the status and level of `lightAddress` (each when
// given), every query once; an exchange that failed (not a silent sensor) is asked again, up to
// three times in all.
procedure::Procedure fetchPageState(std::optional<int> motionAddress, std::optional<int> lightAddress, PageState& into);

} // namespace brisa::sensors
