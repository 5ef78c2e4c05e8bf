#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>

namespace brisa::monitor {

// Cuts the monitor stream into records. A carriage return (13) ends a record; every other byte,
// line feed included, is one character of the record. The record being received survives from
// one piece of the stream to the next. While paused, bytes are dropped, but a record begun
// before the pause keeps what it had. A record that reaches MaxRecordLength characters without
// an end is cut there into a record of its own, so a stream without CR cannot grow without bound.
class RecordSplitter {
public:
    static constexpr int MaxRecordLength = 4096;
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
};

} // namespace brisa::monitor
