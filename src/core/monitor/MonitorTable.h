#pragma once

#include "core/monitor/LocalTime.h"

#include <QAbstractTableModel>
#include <QByteArrayView>

#include <deque>
#include <memory>
#include <vector>

namespace brisa::monitor {

// The monitor's table: rows of command, time and date. Row 0 is an empty row that is never
// filled; records and status rows are appended below it. Texts live in large shared blocks and
// time stamps are one integer per row, so a million rows take a few tens of megabytes.
//
// Appends are staged and published to views in one step (commit()), so that a burst of records
// costs one row insertion for the view instead of one per record.
class MonitorTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CommandColumn = 0, TimeColumn = 1, DateColumn = 2 };
    // The command text exactly as received (control characters included); the display role
    // leaves out control characters such as the LF of a CR LF line end.
    static constexpr int RawTextRole = Qt::UserRole + 1;

    explicit MonitorTable(QObject* parent = nullptr);
    ~MonitorTable() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A record of the stream: its bytes are characters 0..255 (the stream is ASCII text).
    void stageRecord(QByteArrayView bytes, WallSeconds stamp);
    // A status row of the program ("Монитор работает", ...).
    void stageStatus(const QString& text, WallSeconds stamp);
    // Publishes staged rows to the views; false when there were none.
    bool commit();
    // Cuts the table back to its single empty first row (staged rows included).
    void clear();

    // Rows including staged ones.
    int storedRows() const { return static_cast<int>(rows_.size()); }
    QString command(int row) const;   // exact text
    WallSeconds stamp(int row) const;
    QString time(int row) const { return formatTime(stamp(row)); }
    QString date(int row) const { return formatDate(stamp(row)); }

private:
    struct Row {
        quint64 offset = 0;
        WallSeconds stamp = NoStamp;
        quint32 length = 0;
        bool utf8 = false;   // status rows are stored as UTF-8, records byte per character
    };
    void stage(QByteArrayView bytes, bool utf8, WallSeconds stamp);
    QByteArrayView bytesOf(const Row& row) const;

    static constexpr qsizetype BlockSize = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    qsizetype blockUsed_ = 0;
    qsizetype blockCapacity_ = 0;
    std::deque<Row> rows_;
    mutable StampFormatter shownStamps_;   // neighbouring rows mostly share their second
    int published_ = 0;
};

} // namespace brisa::monitor
