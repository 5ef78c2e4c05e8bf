#pragma once

#include "core/monitor/BusStatistics.h"
#include "core/monitor/DecodedTable.h"
#include "core/monitor/LocalTime.h"
#include "core/monitor/RecordDecoder.h"
#include "core/monitor/TrafficStore.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <memory>
#include <vector>

namespace brisa::monitor {

class JournalWriter;

// Records on their way to the writer, compact: their texts back to back in one buffer and a
// small fixed row each, so that a backlog of a million records stays a few tens of megabytes.
class EventBatch {
public:
    void add(const BusEvent& event);
    BusEvent at(size_t i) const;
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }

private:
    struct Row {
        qint64 stampMs;
        qint32 target;
        qint32 command;
        qint32 value;
        quint32 offset;
        quint16 length;
        quint8 kind;
        quint8 flags;
    };
    QByteArray text_;   // Latin-1: the stream's bytes one to one
    std::vector<Row> rows_;
};

// Everything the monitor does with a record besides the table of records: decodes it, keeps it
// in the traffic journal, counts it for the statistics and, unless the view is paused, shows it
// in the decoded view. The journal is written on a thread of its own (batches handed over every
// FlushIntervalMs), so a fast stream and a slow disk do not hold up the window; the window reads
// it through a second connection. A journal that cannot be written is reported by
// problemChanged(); the live view goes on and the records wait in memory.
class MonitorJournal : public QObject {
    Q_OBJECT
public:
    static constexpr int FlushIntervalMs = 500;
    static constexpr int PublishIntervalMs = 50;
    static constexpr int PurgeIntervalMs = 3600 * 1000;

    struct Options {
        QString databasePath;
        int retentionDays = 14;
        qint64 maxBytes = 0;   // a size limit for the database (0: the disk's room)
    };

    MonitorJournal(Options options, LocalNow now, QObject* parent = nullptr);
    ~MonitorJournal() override;

    // Opens the database and deletes what is older than the retention. False when it cannot be
    // used (problem() says why); records are still decoded and shown.
    bool open();

    // A record of the stream, stamped in wall ms. While `paused` it is only stored and counted.
    void record(QByteArrayView record, qint64 stampMs, bool paused);
    // Writes the waiting records now and waits until they are written (the flush timer hands
    // them over without waiting). True when nothing is left unwritten.
    bool flush();
    // Records not yet written: waiting here or kept by the writer after a failed write.
    int unwritten() const;
    // Deletes records older than the retention.
    void purge();
    void setRetentionDays(int days);
    int retentionDays() const { return options_.retentionDays; }

    // The journal for reading (pages, counts, exports).
    TrafficStore& store() { return *reader_; }
    DecodedTable& decoded() { return decoded_; }
    BusStatistics& statistics() { return statistics_; }
    const BusStatistics& statistics() const { return statistics_; }
    const QString& problem() const { return problem_; }
    QTimer& flushTimer() { return flushTimer_; }
    // Starts a new live view (the decoded rows and the statistics), as "Очистить" does.
    void clearView();
    // Publishes staged decoded rows now.
    void publish();
    // Marks the last query of the live view unanswered once the line has been quiet after it for
    // QuietQueryMs (the quiet timer calls it; a later call when it is not yet due does nothing).
    void closeQuietQuery();
    static constexpr int QuietQueryMs = 1000;

signals:
    void problemChanged(const QString& problem);
    void rowsAppended();

private:
    // Hands the waiting records to the writer without waiting.
    void handOff();
    void takeState(const QString& problem, const QString& notice, int pending);
    void updateProblem(const QString& problem);

    Options options_;
    LocalNow now_;
    QThread thread_;
    JournalWriter* writer_ = nullptr;   // lives in thread_
    std::unique_ptr<TrafficStore> reader_;
    EventBatch waiting_;
    int writerPending_ = 0;
    QString lastNotice_;
    RecordDecoder decoder_;
    DecodedTable decoded_;
    BusStatistics statistics_;
    QString problem_;
    QTimer flushTimer_;
    QTimer publishTimer_;
    QTimer quietTimer_;
    QTimer purgeTimer_;
};

} // namespace brisa::monitor
