/*
 * Keeps decoded events in a deque addressed by sequence number, where firstSeq_ is the number of
 * the front. shown_ holds, in ascending order, the sequence numbers that pass the filter, one per
 * row. stage() collects events and commit() appends them, marks unanswered queries, trims to
 * Capacity and emits row removals and insertions. closeQuietQuery marks a query after silence, and
 * clear and setFilter reset the model.
 */
#include "core/monitor/DecodedTable.h"

#include "core/monitor/LocalTime.h"

namespace brisa::monitor {

DecodedTable::DecodedTable(QObject* parent) : QAbstractTableModel(parent) {}

int DecodedTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int DecodedTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const BusEvent& DecodedTable::event(int row) const
{
    // A row gives a sequence number, and subtracting firstSeq_ gives its position in events_.
    return events_[static_cast<size_t>(shown_[static_cast<size_t>(row)] - firstSeq_)];
}

DecodedTable::Mark DecodedTable::markOf(const BusEvent& e)
{
    switch (e.kind) {
    case EventKind::Answer: return Mark::Answer;
    case EventKind::Collision: return Mark::Collision;
    case EventKind::Undecoded: return Mark::Undecoded;
    case EventKind::Forward: break;
    }
    // A forward frame is marked NoAnswer only if it is a query and noAnswer has been set.
    return e.query && e.noAnswer ? Mark::NoAnswer : Mark::None;
}

QVariant DecodedTable::data(const QModelIndex& index, int role) const
{
    // rowCount() uses the default parent, so this is the number of shown rows.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const BusEvent& e = event(index.row());
    if (role == MarkRole)
        return static_cast<int>(markOf(e));
    if (role == Qt::ToolTipRole)
        return e.raw.trimmed();
    if (role != Qt::DisplayRole)
        return {};
    const bool answer = e.kind == EventKind::Answer || e.kind == EventKind::Collision;
    switch (index.column()) {
    case TimeColumn: return formatTime(wallSecondsOfMs(e.stampMs));
    case AddressColumn: return targetText(e.target);
    case CommandColumn:
        return e.kind == EventKind::Undecoded ? e.raw.trimmed() : commandName(e.command);
    // Answers and collisions leave the value column empty; their value appears in the answer
    // column.
    case ValueColumn: return !answer && e.value >= 0 ? QString::number(e.value) : QString();
    case AnswerColumn: return answerText(e);
    default: return {};
    }
}

QVariant DecodedTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn: return QStringLiteral("Время");
    case AddressColumn: return QStringLiteral("Адрес");
    case CommandColumn: return QStringLiteral("Команда");
    case ValueColumn: return QStringLiteral("Значение");
    case AnswerColumn: return QStringLiteral("Ответ");
    default: return {};
    }
}

void DecodedTable::stage(const BusEvent& event)
{
    staged_.push_back(event);
}

void DecodedTable::markUnanswered(qint64 seq)
{
    events_[static_cast<size_t>(seq - firstSeq_)].noAnswer = true;
    // The row may be on screen already: its answer cell changes.
    const auto it = std::lower_bound(shown_.begin(), shown_.end(), seq);
    if (it != shown_.end() && *it == seq) {
        const int row = static_cast<int>(it - shown_.begin());
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

bool DecodedTable::closeQuietQuery(qint64 nowMs, qint64 quietMs)
{
    // Staged records go through commit first, which may close the query itself. The query must
    // also still be held (lastQuerySeq_ >= firstSeq_).
    if (!staged_.empty() || !hasOpenQuery())
        return false;
    const BusEvent& query = events_[static_cast<size_t>(lastQuerySeq_ - firstSeq_)];
    // Example: with quietMs 100 and a query stamped 5000, a call at 5050 returns false and a call
    // at 5100 marks the row.
    if (query.noAnswer || nowMs - query.stampMs < quietMs)
        return false;
    markUnanswered(lastQuerySeq_);
    // The next forward frame closes the same query again in the decoder: nothing more to mark.
    lastQuerySeq_ = -1;
    return true;
}

bool DecodedTable::commit()
{
    if (staged_.empty())
        return false;
    // A record that shows the query before it went unanswered marks that query's row.
    std::vector<BusEvent> incoming;
    incoming.swap(staged_);
    std::vector<qint64> newlyShown;
    for (BusEvent& e : incoming) {
        const qint64 seq = firstSeq_ + static_cast<qint64>(events_.size());
        // The check runs before lastQuerySeq_ is updated, so the query marked is the previous one.
        // Requiring lastQuerySeq_ >= firstSeq_ keeps the index inside events_.
        if (e.closesUnanswered && lastQuerySeq_ >= firstSeq_)
            markUnanswered(lastQuerySeq_);
        // Undecoded records leave an open query open; any other record that is not a query closes
        // it.
        if (e.query)
            lastQuerySeq_ = seq;
        else if (e.kind != EventKind::Undecoded)
            lastQuerySeq_ = -1;
        const bool match = match_.matches(e);
        events_.push_back(std::move(e));
        if (match)
            newlyShown.push_back(seq);
    }
    // Beyond the capacity the oldest records leave the live view (the journal keeps them).
    const qint64 excess = static_cast<qint64>(events_.size()) - Capacity;
    if (excess > 0) {
        const qint64 newFirst = firstSeq_ + excess;
        int leaving = 0;
        // Rows that leave are at the front because shown_ is ascending.
        while (leaving < static_cast<int>(shown_.size()) && shown_[static_cast<size_t>(leaving)] < newFirst)
            ++leaving;
        if (leaving > 0) {
            beginRemoveRows({}, 0, leaving - 1);
            shown_.erase(shown_.begin(), shown_.begin() + leaving);
            endRemoveRows();
        }
        events_.erase(events_.begin(), events_.begin() + excess);
        firstSeq_ = newFirst;
        // New matches that fell out in the trim are dropped before the insertion.
        std::erase_if(newlyShown, [&](qint64 s) { return s < newFirst; });
    }
    if (!newlyShown.empty()) {
        const int first = static_cast<int>(shown_.size());
        beginInsertRows({}, first, first + static_cast<int>(newlyShown.size()) - 1);
        shown_.insert(shown_.end(), newlyShown.begin(), newlyShown.end());
        endInsertRows();
    }
    return true;
}

void DecodedTable::clear()
{
    beginResetModel();
    // Sequence numbers keep rising across a clear, so numbers held from before never point into
    // the new events.
    firstSeq_ += static_cast<qint64>(events_.size());
    events_.clear();
    shown_.clear();
    staged_.clear();
    lastQuerySeq_ = -1;
    endResetModel();
}

void DecodedTable::setFilter(const TrafficFilter& filter)
{
    match_ = TrafficMatch(filter);
    // rebuild resets the whole model, since any row may change under a new filter.
    rebuild();
}

void DecodedTable::rebuild()
{
    beginResetModel();
    shown_.clear();
    for (size_t i = 0; i < events_.size(); ++i)
        if (match_.matches(events_[i]))
            shown_.push_back(firstSeq_ + static_cast<qint64>(i));
    endResetModel();
}

} // namespace brisa::monitor
