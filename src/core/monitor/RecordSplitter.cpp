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
        const qsizetype room = MaxRecordLength - pending_.size();
        const qsizetype scan = std::min(left, room);
        const auto* cr = static_cast<const char*>(std::memchr(data, '\r', static_cast<size_t>(scan)));
        if (cr == nullptr) {
            // No end within reach: keep the piece, cutting a record that has reached the limit.
            pending_.append(data, scan);
            data += scan;
            left -= scan;
            if (pending_.size() >= MaxRecordLength) {
                ++recordCount_;
                sink(pending_);
                pending_.resize(0);
            }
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
