#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>

namespace brisa::monitor {

// Cuts the monitor stream into records. A carriage return (13) ends a record; every other byte,
// line feed included, is one character of the record. The record being received survives from
// one piece of the stream to the next. While paused, bytes are dropped, but a record begun
// before the pause keeps what it had. A run of more than MaxRecordLength characters without an
// end is no record of the stream (noise, a wrong port): it becomes the one record OverlongMarker
// and is dropped up to its CR, so such a stream neither grows without bound nor fills the table
// with pieces that look like records.
class RecordSplitter {
public:
    static constexpr int MaxRecordLength = 4096;
    static constexpr char OverlongMarker[] = "<overlong record dropped: more than 4096 characters without CR>";
    using Sink = std::function<void(QByteArrayView record)>;

    // Feeds received bytes; `sink` is called for every completed record, in order.
    void feed(QByteArrayView bytes, const Sink& sink);

    void setPaused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }

    // Records completed since the start (not reset by clearing the table).
    std::uint64_t recordCount() const { return recordCount_; }
    // What has been received of the next record.
    const QByteArray& pending() const { return pending_; }

private:
    QByteArray pending_;
    std::uint64_t recordCount_ = 0;
    bool paused_ = false;
    bool dropping_ = false;   // inside an overlong run, until its CR
};

} // namespace brisa::monitor
