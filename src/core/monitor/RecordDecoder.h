#pragma once

#include "core/monitor/BusEvent.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace brisa::monitor {

// Reads the records of the monitor stream, in order, in either of the gateway's modes:
//   full:   "REG25 A5 QUERY DEVICE TYPE", "SEARCH DTR0 255", "REG25 A0 DT6 QUERY DIMMING CURVE",
//           "ANSWER A5 6 (0x06)", "ANSWER ALL COLLISION"
//   simple: "0BA1" (a forward frame's code), "06" (an answer), "XX" (a collision)
// Commands are named from the DALI command facts; a device-type command (224..255) right after
// ENABLE DEVICE TYPE is named after that type. An answer is paired with the query before it; the
// next forward frame closes a query that got none. A record that cannot be read is kept as it
// came, marked undecoded.
class RecordDecoder {
public:
    BusEvent decode(QByteArrayView record, qint64 stampMs);
    BusEvent decode(const QString& record, qint64 stampMs);

    // Forgets the open query and the enabled device type (a new connection).
    void reset();

private:
    struct Open {
        int target;
        int command;
    };
    bool readSimple(const QString& text, BusEvent& event);
    bool readFull(const QString& text, BusEvent& event);
    bool readFullForward(const QString& rest, BusEvent& event);
    // The device type enabled for the forward frame `key` (its text), or -1; moves the state on.
    int typeForFrame(const QString& key);
    void finishForward(BusEvent& event);
    void finishAnswer(BusEvent& event);

    std::optional<Open> open_;
    int enabledType_ = -1;
    QString enabledFor_;        // the frame the enable applied to: its second copy keeps it
    bool repeatUsed_ = false;
    bool enabledTwice_ = false; // that frame is a command sent twice
};

// A command code for a name as the full mode writes it: "QUERY MAX LEVEL", "SET MAX LEVEL" (the
// second edition's name of STORE DTR AS MAX LEVEL), "COMMAND 200"; nullopt when unknown.
std::optional<int> standardCommandByName(const QString& name);
std::optional<int> specialCommandByName(const QString& name);
std::optional<int> extendedCommandByName(int deviceType, const QString& name);

} // namespace brisa::monitor
