#include "core/monitor/RecordSplitter.h"

#include <algorithm>
#include <cstring>

namespace brisa::monitor {

void RecordSplitter::feed(QByteArrayView bytes, const Sink& sink)
{
    if (paused_)
        return;
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        if (dropping_) {
            // The rest of an overlong run goes, up to and including the CR that ends it.
            const auto* cr = static_cast<const char*>(std::memchr(data, '\r', static_cast<size_t>(left)));
            if (cr == nullptr)
                return;
            left -= cr + 1 - data;
            data = cr + 1;
            dropping_ = false;
            continue;
        }
        // Characters that still fit, plus one byte: the CR that may end a record of full length.
        const qsizetype room = MaxRecordLength - pending_.size();
        const qsizetype scan = std::min(left, room + 1);
        const auto* cr = static_cast<const char*>(std::memchr(data, '\r', static_cast<size_t>(scan)));
        if (cr == nullptr && scan <= room) {
            pending_.append(data, scan);
            data += scan;
            left -= scan;
            continue;
        }
        if (cr == nullptr) {
            // More than MaxRecordLength characters without an end: not a record of the stream.
            // One marked record stands for the whole run, which is dropped up to its CR.
            ++recordCount_;
            sink(QByteArrayView(OverlongMarker));
            pending_.resize(0);
            dropping_ = true;
            data += scan;
            left -= scan;
            continue;
        }
        const qsizetype length = cr - data;
        ++recordCount_;
        if (pending_.isEmpty()) {
            sink(QByteArrayView(data, length));
        } else {
            pending_.append(data, length);
            sink(pending_);
            pending_.resize(0);
        }
        data = cr + 1;
        left -= length + 1;
    }
}

} // namespace brisa::monitor
