#pragma once

#include "core/procedure/Procedure.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace brisa {
class DaliChannel;
}

// Diagnosis of a Quadris channel: the device and its subtype, the firmware, up to five
// diagnostic values from memory bank 0 judged against fixed limits, the error codes of the failed
// checks, and the live motion level of a motion channel.
namespace brisa::sensors {

inline constexpr int DiagnosticParameterCount = 5;

struct DiagnosticParameter {
    QString name;              // "Темновой шум:"; empty when the channel has no such parameter
    std::optional<int> value;  // nullopt: not present, or the sensor did not answer
    bool present = false;      // the channel has this parameter
    bool failed = false;       // flagged by a check
};

enum class DiagnosisVerdict { UnknownDevice, Passed, Failed };

struct Diagnosis {
    std::optional<int> address;
    std::optional<int> type;  // QUERY DEVICE TYPE answer, none when it did not answer
    QString typeProblem;      // why there is no type ("no answer", "the gateway stayed busy", ...)
    QString device;           // "Quadris" / "Неизвестное устройство"
    QString subtype;          // "Датчик движения" / "Датчик освещенности" / "Неизвестный тип"
    QString firmware;         // "1.4" or "--"
    std::array<DiagnosticParameter, DiagnosticParameterCount> parameters;
    QStringList errors;       // error codes in the order the checks ran
    // Parameters the sensor did not answer: named here, never judged as values.
    QStringList unanswered;
    // The diagnosis was cancelled before its end: what it holds is incomplete.
    bool cancelled = false;
    // Motion channel: the live display's address, noise (parameter 1) and trigger margin.
    bool motionChannel = false;
    std::optional<int> noise;
    std::optional<int> triggerMargin;

    Diagnosis();
    bool recognised() const { return type == 126 || type == 127; }
    // "Диагностика" for an address outside 0..63 (or none), else "Диагностика [A7]".
    QString caption() const;
    DiagnosisVerdict verdict() const;
    // "Неизвестное устройство", "Проверка пройдена" or "Проверка не пройдена".
    QString verdictText() const;
    // Windows colour of the result bar: silver, green #A2CE09 or red #C61800.
    unsigned verdictColour() const;
};

// The limit checks. Each failed check appends its error code and flags its parameters; a
// parameter without a value is not judged.
void checkMotionChannel(Diagnosis& d);
void checkLightChannel(Diagnosis& d);

// The live motion display of a motion channel, in the window's 100-pixel scale.
struct LiveMotion {
    int level = 0;                 // command 15 answer
    std::optional<int> trigger;    // (noise + trigger margin) in one byte; unknown without both
    bool triggered = false;        // level above the trigger
    int barHeight = 0;             // level x 100 / 255
    static int markTop(int value) { return 153 - value * 100 / 255; }
};

// The diagnosis of `address` as a procedure filling `into`: QUERY DEVICE TYPE once, then the
// firmware version (a child procedure), the trigger margin of a motion channel and the diagnostic
// locations, each READ MEMORY LOCATION with its DTR1 and DTR0 asked again as one group up to
// `attempts` times. Progress is reported after every read. A cancelled diagnosis sets `cancelled`
// and its unread values stay unknown.
procedure::Procedure diagnoseChannel(int address, int attempts, Diagnosis& into);
// The number of progress units of a diagnosis (its reports count up to this).
inline constexpr int DiagnosisSteps = 7;
// One sample of the live motion display (command 15, with retries); `into` stays empty when the
// sensor did not answer.
procedure::Procedure sampleLiveMotion(const Diagnosis& diagnosis, std::optional<LiveMotion>& into);
// The live display worked out from a level the sensor reported.
LiveMotion liveMotionOf(const Diagnosis& diagnosis, int level);

class SensorDiagnostics {
public:
    // `attempts` is the link's retry count: each memory location is asked up to that many times.
    SensorDiagnostics(DaliChannel& channel, std::function<int()> attempts);

    // True over a gateway connection: only then a diagnosis is run (else the caller keeps what it showed).
    bool available() const;
    int attempts() const;
    DaliChannel& channel() { return channel_; }

    // Diagnoses the device at `address` (any integer; outside 0..63 nothing is sent), blocking.
    // Without a gateway connection returns nullopt.
    std::optional<Diagnosis> diagnose(int address);
    // One sample of the live display for a motion-channel diagnosis, blocking; nullopt when the
    // sensor did not answer.
    std::optional<LiveMotion> sampleLive(const Diagnosis& diagnosis);

private:
    DaliChannel& channel_;
    std::function<int()> attempts_;
};

} // namespace brisa::sensors
