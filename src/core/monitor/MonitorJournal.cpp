#include "core/monitor/MonitorJournal.h"

#include <QCoreApplication>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace brisa::monitor {

void EventBatch::add(const BusEvent& e)
{
    const QByteArray bytes = e.raw.toLatin1().left(0xFFFF);
    rows_.push_back(Row{e.stampMs, e.target, e.command, e.value, static_cast<quint32>(text_.size()),
                        static_cast<quint16>(bytes.size()), static_cast<quint8>(e.kind),
                        static_cast<quint8>(stored::flagsOf(e))});
    text_ += bytes;
}

BusEvent EventBatch::at(size_t i) const
{
    const Row& r = rows_[i];
    BusEvent e;
    e.stampMs = r.stampMs;
    e.raw = QString::fromLatin1(text_.constData() + r.offset, r.length);
    e.kind = static_cast<EventKind>(r.kind);
    stored::applyFlags(e, r.flags);
    e.target = r.target;
    e.command = r.command;
    e.value = r.value;
    return e;
}

// The journal's writing side: owns the writing connection, in the journal's thread. Called only
// through queued invocations; reports its state back with stateChanged().
class JournalWriter : public QObject {
    Q_OBJECT
public:
    JournalWriter(QString path, qint64 maxBytes) : path_(std::move(path)), maxBytes_(maxBytes) {}

    bool open()
    {
        store_ = std::make_unique<TrafficStore>(path_);
        store_->setCacheKilobytes(8192);
        const bool opened = store_->open(maxBytes_);
        report();
        return opened;
    }
    void write(const EventBatch& events)
    {
        if (!store_)
            return;
        // Written in steps, so that a late, large hand-over never meets the limit of records
        // kept while writes fail.
        constexpr size_t Step = 50000;
        for (size_t i = 0; i < events.size(); ++i) {
            store_->append(events.at(i));
            if ((i + 1) % Step == 0)
                store_->flush();
        }
        store_->flush();
        report();
#ifdef __GLIBC__
        // A burst leaves this thread's heap full of freed records that glibc keeps: give them
        // back, or a monitor that once caught up with a burst stays that large.
        if (events.size() >= 10000)
            malloc_trim(0);
#endif
    }
    void purgeBefore(qint64 cutoffMs)
    {
        if (store_ && store_->isOpen())
            store_->purgeBefore(cutoffMs);
        report();
    }
    void close()
    {
        if (store_)
            store_->flush();
        store_.reset();   // the connection goes in the thread that made it
    }
    int pending() const { return store_ ? store_->pending() : 0; }

signals:
    void stateChanged(const QString& problem, const QString& notice, int pending);

private:
    void report()
    {
        emit stateChanged(store_->problem(), store_->notice(), store_->pending());
    }

    QString path_;
    qint64 maxBytes_ = 0;
    std::unique_ptr<TrafficStore> store_;
};

MonitorJournal::MonitorJournal(Options options, LocalNow now, QObject* parent)
    : QObject(parent), options_(std::move(options)), now_(std::move(now)),
      writer_(new JournalWriter(options_.databasePath, options_.maxBytes)),
      reader_(std::make_unique<TrafficStore>(options_.databasePath))
{
    thread_.setObjectName(QStringLiteral("journal writer"));
    writer_->moveToThread(&thread_);
    connect(writer_, &JournalWriter::stateChanged, this, &MonitorJournal::takeState);
    thread_.start();

    flushTimer_.setInterval(FlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &MonitorJournal::handOff);
    publishTimer_.setSingleShot(true);
    publishTimer_.setInterval(PublishIntervalMs);
    connect(&publishTimer_, &QTimer::timeout, this, &MonitorJournal::publish);
    quietTimer_.setSingleShot(true);
    quietTimer_.setInterval(QuietQueryMs);
    connect(&quietTimer_, &QTimer::timeout, this, &MonitorJournal::closeQuietQuery);
    purgeTimer_.setInterval(PurgeIntervalMs);
    connect(&purgeTimer_, &QTimer::timeout, this, &MonitorJournal::purge);
}

MonitorJournal::~MonitorJournal()
{
    handOff();
    QMetaObject::invokeMethod(writer_, [w = writer_] { w->close(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete writer_;
}

bool MonitorJournal::open()
{
    bool opened = false;
    QMetaObject::invokeMethod(writer_, [&] { opened = writer_->open(); }, Qt::BlockingQueuedConnection);
    // Reading goes through its own connection, once the writer has made (or mended) the file.
    if (opened)
        reader_->open();
    QCoreApplication::sendPostedEvents(this);   // the writer's state
    purge();
    purgeTimer_.start();
    return opened;
}

void MonitorJournal::record(QByteArrayView record, qint64 stampMs, bool paused)
{
    const BusEvent event = decoder_.decode(record, stampMs);
    statistics_.add(event);
    if (!paused) {
        decoded_.stage(event);
        if (!publishTimer_.isActive())
            publishTimer_.start();
    }
    waiting_.add(event);
    // The timer hands records over while they come; none runs while the line is quiet.
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void MonitorJournal::handOff()
{
    if (waiting_.empty()) {
        flushTimer_.stop();
        return;
    }
    EventBatch batch;
    std::swap(batch, waiting_);
    QMetaObject::invokeMethod(writer_, [w = writer_, batch = std::move(batch)] { w->write(batch); },
                              Qt::QueuedConnection);
}

bool MonitorJournal::flush()
{
    handOff();
    // Waits for the writer to finish what it was given (and, after a failed write, to try again).
    int pending = 0;
    QMetaObject::invokeMethod(
        writer_,
        [&] {
            writer_->write({});
            pending = writer_->pending();
        },
        Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this);
    writerPending_ = pending;
    return pending == 0 && reader_->isOpen();
}

int MonitorJournal::unwritten() const
{
    return static_cast<int>(waiting_.size()) + writerPending_;
}

void MonitorJournal::purge()
{
    const qint64 cutoff = toWallMs(now_()) - qint64{options_.retentionDays} * 86400000;
    QMetaObject::invokeMethod(writer_, [w = writer_, cutoff] { w->purgeBefore(cutoff); }, Qt::QueuedConnection);
}

void MonitorJournal::setRetentionDays(int days)
{
    options_.retentionDays = days;
    purge();
}

void MonitorJournal::clearView()
{
    publishTimer_.stop();
    quietTimer_.stop();
    decoded_.clear();
    statistics_.reset();
}

void MonitorJournal::publish()
{
    publishTimer_.stop();
    if (decoded_.commit())
        emit rowsAppended();
    if (decoded_.hasOpenQuery())
        quietTimer_.start();
    else
        quietTimer_.stop();
}

void MonitorJournal::closeQuietQuery()
{
    if (!decoded_.closeQuietQuery(toWallMs(now_()), QuietQueryMs) && decoded_.hasOpenQuery())
        quietTimer_.start(); // published late or not yet quiet long enough: look again
}

void MonitorJournal::takeState(const QString& problem, const QString& notice, int pending)
{
    writerPending_ = pending;
    // The writer put a damaged file aside and started a new one: read the new one too.
    if (!notice.isEmpty() && notice != lastNotice_ && reader_->isOpen())
        reader_->open();
    lastNotice_ = notice;
    // A failure while it lasts; after it, what became of a damaged file.
    updateProblem(problem.isEmpty() ? notice : problem);
}

void MonitorJournal::updateProblem(const QString& problem)
{
    if (problem == problem_)
        return;
    problem_ = problem;
    emit problemChanged(problem_);
}

} // namespace brisa::monitor

#include "MonitorJournal.moc"
