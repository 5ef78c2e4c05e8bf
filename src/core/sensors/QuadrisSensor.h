#pragma once

#include "core/procedure/Procedure.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace brisa {
class DaliChannel;
class ProcessRecord;
} // namespace brisa

namespace brisa::sensors {

// The current Quadris sensor (the one selected on the sensor page): both channels' addresses,
// its group for the lux calibration and its identification texts.
struct QuadrisRecord {
    bool valid = false;
    int motionAddress = 0;
    int lightAddress = 0;
    int group = 255; // lowest group of the motion channel, 255 for none; set by the calibration
    QString model;
    QString modification;
    QString bootLoaderVersion;
    QString firmwareVersion;
    QString imVersion;
    QString serialNumber;
};

// The record's operations over the Quadris DALI channel, whose busy flag is the sensor unit's
// busy flag (set while a tuning window is open).
class QuadrisSensor {
public:
    QuadrisSensor(DaliChannel& quadrisChannel, ProcessRecord& process);

    const QuadrisRecord& record() const { return record_; }
    QuadrisRecord& record() { return record_; }
    DaliChannel& channel() { return channel_; }

    // Binds the record to the channel at address: QUERY DEVICE TYPE and the pair query. A motion
    // channel (126) keeps its address as the motion address and the pair as the light one, a light
    // channel the other way round. Any other answer (or none) leaves the record as it was. A pair
    // above 63 or unanswered leaves the other channel without an address (255).
    bool bind(int address);
    procedure::Procedure binding(int address, bool& bound);
    // Lowest group of the motion channel (0..15), NoGroup for none, nullopt when a group query
    // got no answer.
    std::optional<int> firstGroupOfMotionChannel();
    procedure::Procedure askFirstGroup(std::optional<int>& group) const;
    // Reads model, modification, the three versions and the serial number from memory bank 0 of
    // the motion channel under the operation lock ("Получение информации о датчике").
    void readIdentification();
    // The same reads as a procedure (the caller holds the lock); "--" where a location did not answer.
    procedure::Procedure identification();
    // The state text of the motion channel (query 207); empty while the sensor unit is busy, the
    // record is not bound or the sensor does not answer.
    QString stateText();

private:
    procedure::Procedure readLocation(int location, std::optional<int>& into) const;
    procedure::Procedure readVersion(int location, QString& into) const;

    DaliChannel& channel_;
    ProcessRecord& process_;
    QuadrisRecord record_;
};

} // namespace brisa::sensors
