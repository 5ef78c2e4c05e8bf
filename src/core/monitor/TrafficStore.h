#pragma once

#include "core/monitor/BusEvent.h"
#include "core/monitor/TrafficFilter.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace brisa::monitor {

// A record read back from the store; id grows with every record written.
struct StoredEvent {
    qint64 id = 0;
    BusEvent event;
};

// Where a page of stored records ends: the next page starts after it (oldest first).
struct PageCursor {
    qint64 stampMs = 0;
    qint64 id = 0;
};

struct TrafficCounts {
    qint64 records = 0;     // every record, undecoded ones included
    qint64 frames = 0;      // forward frames
    qint64 answers = 0;     // answers with a value
    qint64 noAnswers = 0;   // queries that got no answer
    qint64 collisions = 0;
    qint64 undecoded = 0;
    std::vector<std::pair<int, qint64>> busiest;   // targets with their forward frames, most first
};

// How many records match, and the stamps of the first and the last (0 when none).
struct TrafficPeriod {
    qint64 records = 0;
    qint64 firstMs = 0;
    qint64 lastMs = 0;
};

// Days of bus traffic in an SQLite database (WAL mode, indexed by time and by target). Records
// are appended to a batch in memory and written by flush() in one transaction. A write that
// fails (a full disk, the size limit) keeps the batch for the next flush and is reported by
// problem(); records already written stay. A file that is no database or is damaged is moved
// aside under a new name (never deleted) and a new one is started.
// Qt SQL connections belong to one thread: a store is used from the thread that opened it.
class TrafficStore {
public:
    static constexpr int DefaultRetentionDays = 14;
    // Records held in memory while writes fail; beyond it the oldest are given up (counted).
    static constexpr int MaxPending = 500000;

    explicit TrafficStore(QString path);
    ~TrafficStore();
    TrafficStore(const TrafficStore&) = delete;
    TrafficStore& operator=(const TrafficStore&) = delete;

    // The page cache of the connection, set before open() (0: SQLite's default of about 2 MB).
    // A writer keeps the two indexes' hot pages in a larger one.
    void setCacheKilobytes(int kilobytes) { cacheKilobytes_ = kilobytes; }
    // Opens or creates the file. A size limit in bytes (0: none) stands for the room on the disk.
    bool open(qint64 maxBytes = 0);
    bool isOpen() const { return open_; }
    const QString& path() const { return path_; }
    // The file a damaged database was moved to by the last open, or empty.
    const QString& movedAside() const { return movedAside_; }

    // Adds a record to the batch. A record that shows the previous query went unanswered marks
    // that query in the store as well.
    void append(const BusEvent& event);
    // Writes the batch; false (batch kept) when the write failed.
    bool flush();
    int pending() const { return static_cast<int>(batch_.size()); }
    qint64 givenUp() const { return givenUp_; }

    // The last failure in words (empty when the last write went well).
    const QString& problem() const { return problem_; }
    // What became of a damaged file ("Журнал повреждён: сохранён как ..."), kept until the next
    // open; empty when nothing happened.
    const QString& notice() const { return notice_; }
    bool full() const { return full_; }

    // Deletes records older than `cutoffMs` in small steps; the number deleted, or -1 on failure.
    qint64 purgeBefore(qint64 cutoffMs);

    // Whether the last page() or counts() could read the journal (an empty page may also be a
    // failure).
    bool lastReadOk() const { return lastReadOk_; }
    // Up to `limit` matching records after `after` (from the start without it), oldest first.
    std::vector<StoredEvent> page(const TrafficFilter& filter, const std::optional<PageCursor>& after, int limit);
    // Counts of the matching period; `busiestCount` targets in the busiest list.
    TrafficCounts counts(const TrafficFilter& filter, int busiestCount = 10);
    TrafficPeriod period(const TrafficFilter& filter);
    qint64 storedRecords();

private:
    struct Pending {
        qint64 id;
        BusEvent event;
    };
    bool openFile(qint64 maxBytes);
    // One transaction with the batch and the marks; false with SQLite's code and words.
    bool writeBatch(QString& code, QString& text);
    bool createSchema();
    void close();
    bool moveAside();
    bool isDamage(const QString& nativeCode) const;
    void noteFailure(const QString& what, const QString& nativeCode, const QString& text);

    QString path_;
    QString connection_;
    QString movedAside_;
    QString problem_;
    QString notice_;
    bool open_ = false;
    bool full_ = false;
    bool damagedFile_ = false;
    bool lastReadOk_ = true;   // the last openFile() found no database or a damaged one
    qint64 maxBytes_ = 0;
    int cacheKilobytes_ = 0;
    qint64 nextId_ = 1;
    qint64 lastQueryId_ = 0;
    std::deque<Pending> batch_;
    std::vector<qint64> unanswered_;   // stored queries to mark as unanswered at the next flush
    qint64 givenUp_ = 0;
};

// Record flags as stored.
namespace stored {
inline constexpr int SourceMask = 3;
inline constexpr int Query = 4;
inline constexpr int NoAnswer = 8;
inline constexpr int ClosesUnanswered = 16;
inline constexpr int Orphan = 32;
int flagsOf(const BusEvent& event);
void applyFlags(BusEvent& event, int flags);
} // namespace stored

} // namespace brisa::monitor
