#pragma once

#include "core/monitor/BusEvent.h"
#include "core/monitor/TrafficFilter.h"

#include <QAbstractTableModel>

#include <deque>
#include <vector>

namespace brisa::monitor {

// The live decoded view: the latest decoded records (at most Capacity; older ones are in the
// journal) with time, address, command, value and answer, filtered by a TrafficFilter. Appends
// are staged and published in one step, like the monitor table.
class DecodedTable : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Capacity = 50000;
    enum Column { TimeColumn = 0, AddressColumn, CommandColumn, ValueColumn, AnswerColumn, ColumnCount };
    // What a row is marked with (the window colours it): none, an answer, a collision, a query
    // that got no answer, an undecoded record.
    enum class Mark { None = 0, Answer, Collision, NoAnswer, Undecoded };
    static constexpr int MarkRole = Qt::UserRole + 1;

    explicit DecodedTable(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void stage(const BusEvent& event);
    // Publishes staged rows; false when there were none.
    bool commit();
    void clear();
    // A query that no record has followed for `quietMs` got no answer (a backward frame comes
    // within milliseconds of its query): its row is marked, without waiting for the next frame.
    // True when a row changed.
    bool closeQuietQuery(qint64 nowMs, qint64 quietMs);
    // The last published row is a query that nothing has followed yet.
    bool hasOpenQuery() const { return lastQuerySeq_ >= firstSeq_; }

    void setFilter(const TrafficFilter& filter);
    const TrafficFilter& filter() const { return match_.filter(); }
    // The event shown in `row`.
    const BusEvent& event(int row) const;
    // Records held, filtered or not.
    int heldRecords() const { return static_cast<int>(events_.size()); }

    static Mark markOf(const BusEvent& event);

private:
    void rebuild();
    void markUnanswered(qint64 seq);

    std::deque<BusEvent> events_;
    qint64 firstSeq_ = 0;              // sequence number of events_.front()
    std::deque<qint64> shown_;         // sequence numbers of the rows that match the filter
    std::vector<BusEvent> staged_;
    qint64 lastQuerySeq_ = -1;
    TrafficMatch match_{TrafficFilter{}};
};

} // namespace brisa::monitor
