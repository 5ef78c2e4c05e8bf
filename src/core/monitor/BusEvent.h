#pragma once

#include <QString>

#include <cstdint>

namespace brisa::monitor {

// Who put a frame on the line, as far as the record says (simple-mode records do not).
enum class FrameSource : std::uint8_t { Unknown = 0, Mailbox = 1, Search = 2 };

// What a record of the monitor stream is.
enum class EventKind : std::uint8_t {
    Undecoded = 0,  // text the decoder could not read: kept as it came
    Forward = 1,    // a forward frame (command, direct arc power, special command)
    Answer = 2,     // a backward frame with a value
    Collision = 3,  // a garbled backward frame
};

// The target of a frame in one integer: 0..63 short address, 64..79 group 0..15, 80 broadcast,
// -1 none (special commands, undecoded records).
namespace target {
inline constexpr int None = -1;
inline constexpr int FirstGroup = 64;
inline constexpr int Broadcast = 80;
inline constexpr int shortAddress(int a) { return a; }
inline constexpr int group(int g) { return FirstGroup + g; }
inline constexpr bool isShort(int t) { return t >= 0 && t < FirstGroup; }
inline constexpr bool isGroup(int t) { return t >= FirstGroup && t < Broadcast; }
} // namespace target

// The command of a frame in one integer: 0..255 standard commands, 256..275 special commands,
// DirectArcPower for a level, extendedCode(type, n) for a device-type command after ENABLE
// DEVICE TYPE, NoCommand when unknown.
namespace code {
inline constexpr int NoCommand = -1;
inline constexpr int DirectArcPower = 999;
inline constexpr int ExtendedBase = 0x10000;
inline constexpr int extended(int deviceType, int number) { return ExtendedBase * (deviceType + 1) + number; }
inline constexpr bool isExtended(int c) { return c >= ExtendedBase; }
inline constexpr int extendedType(int c) { return c / ExtendedBase - 1; }
inline constexpr int extendedNumber(int c) { return c % ExtendedBase; }
} // namespace code

// One record of the stream, read. An answer carries the target and command of the query it
// answers (NoCommand and None when no query was open: an answer without a query).
struct BusEvent {
    qint64 stampMs = 0;          // local wall clock, ms since 1970-01-01 00:00 of the local calendar
    QString raw;                 // the record's text exactly as received
    EventKind kind = EventKind::Undecoded;
    FrameSource source = FrameSource::Unknown;
    int target = target::None;
    int command = code::NoCommand;
    int value = -1;              // DAPC level, DTR or special command data; answer value; -1 none
    bool query = false;          // a forward frame that expects an answer
    bool noAnswer = false;       // a query that got no answer (set once a later record shows it)
    bool closesUnanswered = false; // this record shows that the query before it got no answer
    bool orphanAnswer = false;   // an answer or collision that no query was waiting for

    friend bool operator==(const BusEvent&, const BusEvent&) = default;
};

// "A3", "G2", "ALL", or empty.
QString targetText(int target);
// The IEC 62386 name of a command code: "QUERY MAX LEVEL", "DAPC", "DT8 QUERY COLOUR VALUE",
// "DTR0"; empty for NoCommand.
QString commandName(int command);
// The decoded text: "A3 QUERY MAX LEVEL", "G2 RECALL MAX LEVEL", "ALL OFF", "A3 DAPC 200",
// "DTR0 200", "answer 254", "answer collision", or "undecoded" for a record that was not read.
QString describe(const BusEvent& event);
// The answer column of the decoded view: "254", "collision" on an answer, "нет ответа" on a
// query that got none.
QString answerText(const BusEvent& event);

} // namespace brisa::monitor
