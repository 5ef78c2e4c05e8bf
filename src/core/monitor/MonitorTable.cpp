/*
 * Implements the monitor table model. Each row holds a packed offset, a length, a stamp and an
 * encoding flag that point into append-only character blocks, and views see only the first
 * published_ rows. stageRecord and stageStatus append rows past published_ without telling the
 * views; commit announces all of them in one insertion; clear resets to the single empty row.
 * data() decodes a row's bytes as Latin-1 or UTF-8 according to its flag and formats stamps
 * through a cached formatter.
 */
#include "core/monitor/MonitorTable.h"

#include <cstring>

namespace brisa::monitor {

MonitorTable::MonitorTable(QObject* parent) : QAbstractTableModel(parent)
{
    // The empty first row is published from the start, so rowCount is 1 for a table with nothing
    // received.
    rows_.push_back(Row{});
    published_ = 1;
}

MonitorTable::~MonitorTable() = default;

int MonitorTable::rowCount(const QModelIndex& parent) const
{
    // Staged rows past published_ stay invisible to views until commit().
    return parent.isValid() ? 0 : published_;
}

int MonitorTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant MonitorTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= published_)
        return {};
    // Both roles share the text; for the display role every character below 0x20 is dropped, so a
    // record ending in CR LF shows without them while RawTextRole keeps both.
    if (role != Qt::DisplayRole && role != RawTextRole)
        return {};
    switch (index.column()) {
    case CommandColumn: {
        QString text = command(index.row());
        if (role == Qt::DisplayRole)
            text.removeIf([](QChar c) { return c.unicode() < 0x20; });
        return text;
    }
    case TimeColumn: return shownStamps_.time(stamp(index.row()));
    case DateColumn: return shownStamps_.date(stamp(index.row()));
    default: return {};
    }
}

QVariant MonitorTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case CommandColumn: return QStringLiteral("Команда");
    case TimeColumn: return QStringLiteral("Время");
    case DateColumn: return QStringLiteral("Дата");
    default: return {};
    }
}

void MonitorTable::stage(QByteArrayView bytes, bool utf8, WallSeconds stamp)
{
    const qsizetype length = bytes.size();
    // A text that does not fit in the space left starts a new block, and the tail of the old block
    // stays unused; rows therefore never span two blocks, which bytesOf relies on. Example: 10
    // bytes left and a 20-byte record gives a fresh 1 MiB block.
    if (length > blockCapacity_ - blockUsed_) {
        // A new block; a text longer than a block (never a record, which is cut at 4096
        // characters) gets a block of its own size.
        blockCapacity_ = std::max(BlockSize, length);
        blocks_.push_back(std::make_unique<char[]>(static_cast<size_t>(blockCapacity_)));
        blockUsed_ = 0;
    }
    // With no block allocated yet, blocks_.back() must not be touched; bytesOf never reads the
    // offset of an empty row.
    if (length > 0)
        std::memcpy(blocks_.back().get() + blockUsed_, bytes.data(), static_cast<size_t>(length));
    // The block index goes in the high 32 bits and the byte offset within the block in the low 32
    // bits: block 2 at byte 100 gives (2 << 32) | 100.
    rows_.push_back(Row{(quint64(blocks_.size() - 1) << 32) | quint64(blockUsed_), stamp, quint32(length), utf8});
    blockUsed_ += length;
}

void MonitorTable::stageRecord(QByteArrayView bytes, WallSeconds stamp)
{
    stage(bytes, false, stamp);
}

void MonitorTable::stageStatus(const QString& text, WallSeconds stamp)
{
    // UTF-8 keeps the Cyrillic status texts intact; the flag makes command() decode them with
    // fromUtf8 instead of fromLatin1.
    stage(text.toUtf8(), true, stamp);
}

bool MonitorTable::commit()
{
    const int total = storedRows();
    // Returns false when nothing is staged, so callers can skip telling the views.
    if (total == published_)
        return false;
    // With 5 rows published and 12 stored, rows 5–11 are announced as one insertion.
    beginInsertRows({}, published_, total - 1);
    published_ = total;
    endInsertRows();
    return true;
}

void MonitorTable::clear()
{
    beginResetModel();
    // The blocks are released along with the rows; a capacity of 0 makes the next stage() allocate
    // a new block.
    rows_.clear();
    blocks_.clear();
    blockUsed_ = 0;
    blockCapacity_ = 0;
    rows_.push_back(Row{});
    published_ = 1;
    endResetModel();
}

QByteArrayView MonitorTable::bytesOf(const Row& row) const
{
    if (row.length == 0)
        return {};
    // Unpacks the offset written by stage().
    const char* block = blocks_[static_cast<size_t>(row.offset >> 32)].get();
    return QByteArrayView(block + (row.offset & 0xFFFFFFFFu), row.length);
}

QString MonitorTable::command(int row) const
{
    // Checked against storedRows rather than published_, so staged rows can already be read
    // through command() and stamp().
    if (row < 0 || row >= storedRows())
        return {};
    const Row& r = rows_[static_cast<size_t>(row)];
    const QByteArrayView bytes = bytesOf(r);
    return r.utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

WallSeconds MonitorTable::stamp(int row) const
{
    // Out-of-range rows give NoStamp, which is also the stamp of the empty first row.
    return row < 0 || row >= storedRows() ? NoStamp : rows_[static_cast<size_t>(row)].stamp;
}

} // namespace brisa::monitor
