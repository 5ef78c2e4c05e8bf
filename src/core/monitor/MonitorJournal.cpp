#include "core/monitor/MonitorJournal.h"

namespace brisa::monitor {

MonitorJournal::MonitorJournal(Options options, LocalNow now, QObject* parent)
    : QObject(parent), options_(std::move(options)), now_(std::move(now)),
      store_(std::make_unique<TrafficStore>(options_.databasePath))
{
    flushTimer_.setInterval(FlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &MonitorJournal::flush);
    publishTimer_.setSingleShot(true);
    publishTimer_.setInterval(PublishIntervalMs);
    connect(&publishTimer_, &QTimer::timeout, this, &MonitorJournal::publish);
    purgeTimer_.setInterval(PurgeIntervalMs);
    connect(&purgeTimer_, &QTimer::timeout, this, &MonitorJournal::purge);
}

MonitorJournal::~MonitorJournal()
{
    flush();
}

bool MonitorJournal::open()
{
    const bool opened = store_->open(options_.maxBytes);
    if (opened)
        purge();
    updateProblem();
    purgeTimer_.start();
    return opened;
}

void MonitorJournal::record(QByteArrayView record, qint64 stampMs, bool paused)
{
    const BusEvent event = decoder_.decode(record, stampMs);
    store_->append(event);
    statistics_.add(event);
    if (!paused) {
        decoded_.stage(event);
        if (!publishTimer_.isActive())
            publishTimer_.start();
    }
    // The timer writes while records come; none is started while the line is quiet.
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

bool MonitorJournal::flush()
{
    const bool written = store_->flush();
    if (store_->pending() == 0)
        flushTimer_.stop();
    updateProblem();
    return written;
}

void MonitorJournal::purge()
{
    if (!store_->isOpen())
        return;
    const qint64 now = toWallMs(now_());
    store_->purgeBefore(now - qint64{options_.retentionDays} * 86400000);
    updateProblem();
}

void MonitorJournal::setRetentionDays(int days)
{
    options_.retentionDays = days;
    purge();
}

void MonitorJournal::clearView()
{
    publishTimer_.stop();
    decoded_.clear();
    statistics_.reset();
}

void MonitorJournal::publish()
{
    publishTimer_.stop();
    if (decoded_.commit())
        emit rowsAppended();
}

void MonitorJournal::updateProblem()
{
    // A failure while it lasts; after it, what became of a damaged file.
    const QString now = store_->problem().isEmpty() ? store_->notice() : store_->problem();
    if (now == problem_)
        return;
    problem_ = now;
    emit problemChanged(problem_);
}

} // namespace brisa::monitor
