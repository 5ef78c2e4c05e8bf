/*
 * Keeps a Qt list model in step with one derived list of the NetworkModel, and carries drags of
 * single devices between such lists. The constructor copies the list and connects viewsRebuilt to
 * follow(). follow() compares that copy in rows_ with the new list and tells attached views the
 * narrowest change it can: an insert, a remove, an in-place change or a reset. mimeData() packs
 * the list kind and address of one row, and decode() reads them back and range-checks them.
 * dropMimeData() only emits deviceDropped(), so the model's next rebuild reaches the list through
 * follow().
 */
#include "core/network/NetworkListModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace brisa::network {

NetworkListModel::NetworkListModel(NetworkModel& model, DeviceList which, QObject* parent)
    : QAbstractListModel(parent), model_(&model), which_(which)
{
    rows_ = model.views().list(which_);
    connect(&model, &NetworkModel::viewsRebuilt, this, &NetworkListModel::follow);
}

void NetworkListModel::follow()
{
    // model_ is a QPointer, so once the NetworkModel is gone the rows stay as they were last
    // reported.
    if (!model_)
        return;
    const std::vector<ListEntry>& next = model_->views().list(which_);
    // The rows before and after the one place where the lists differ.
    const std::size_t oldSize = rows_.size();
    const std::size_t newSize = next.size();
    std::size_t head = 0;
    while (head < oldSize && head < newSize && rows_[head] == next[head])
        ++head;
    // Identical lists: nothing to tell the views.
    if (head == oldSize && head == newSize)
        return;
    // The tail scan is bounded by the sizes minus head, so head and tail never overlap. For
    // example, old [A1,A5,A9] and new [A1,A9] give head 1 and tail 1, so oldLast 1 and newLast 0;
    // since newLast < first, row 1 is removed.
    std::size_t tail = 0;
    while (tail < oldSize - head && tail < newSize - head && rows_[oldSize - 1 - tail] == next[newSize - 1 - tail])
        ++tail;
    const int first = static_cast<int>(head);
    const int oldLast = static_cast<int>(oldSize - tail) - 1; // changed rows of the old list: first..oldLast
    const int newLast = static_cast<int>(newSize - tail) - 1;
    // No old row was replaced, so the new rows first..newLast are inserted.
    if (oldLast < first) {
        beginInsertRows({}, first, newLast);
        rows_ = next;
        endInsertRows();
    } else if (newLast < first) {
        beginRemoveRows({}, first, oldLast);
        rows_ = next;
        endRemoveRows();
    } else if (oldLast == newLast) {
        rows_ = next;
        emit dataChanged(index(first), index(newLast));
    } else {
        beginResetModel();
        rows_ = next;
        endResetModel();
    }
}

const ListEntry* NetworkListModel::entry(int row) const
{
    // Out-of-range rows give null; data() and mimeData() rely on this instead of checking the
    // index themselves.
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

int NetworkListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(rows_.size());
}

QVariant NetworkListModel::data(const QModelIndex& index, int role) const
{
    const ListEntry* e = entry(index.row());
    if (!e || index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole: return e->text;
    case AddressRole: return e->address;
    case TypeRole: return e->type;
    case NameRole: return e->name;
    default: return {};
    }
}

Qt::ItemFlags NetworkListModel::flags(const QModelIndex& index) const
{
    // The invalid root index also accepts drops, so a device can be dropped on the empty part of
    // the list; only real rows can be dragged.
    Qt::ItemFlags f = QAbstractListModel::flags(index) | Qt::ItemIsDropEnabled;
    if (index.isValid())
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList NetworkListModel::mimeTypes() const { return {QString::fromLatin1(MimeType)}; }

QMimeData* NetworkListModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    // Only the first selected row is carried.
    const ListEntry* e = entry(indexes.first().row());
    if (!e)
        return nullptr;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << static_cast<qint32>(which_) << static_cast<qint32>(e->address);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(MimeType), bytes);
    return mime;
}

bool NetworkListModel::decode(const QMimeData* data, DeviceList& origin, int& address)
{
    if (!data || !data->hasFormat(QString::fromLatin1(MimeType)))
        return false;
    QByteArray bytes = data->data(QString::fromLatin1(MimeType));
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    qint32 list = 0;
    qint32 addr = 0;
    stream >> list >> addr;
    // Luminaires is the last DeviceList enumerator; a payload that is short, or has a kind or
    // address out of range, is refused.
    if (stream.status() != QDataStream::Ok || list < 0 || list > static_cast<qint32>(DeviceList::Luminaires)
        || addr < 0 || addr >= AddressCount)
        return false;
    origin = static_cast<DeviceList>(list);
    address = addr;
    return true;
}

bool NetworkListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const
{
    DeviceList origin{};
    int address = 0;
    return decode(data, origin, address);
}

bool NetworkListModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&)
{
    DeviceList origin{};
    int address = 0;
    if (!decode(data, origin, address))
        return false;
    emit deviceDropped(origin, address);
    // The lists are rebuilt from the model; the view must not remove the dragged row itself.
    return false;
}

} // namespace brisa::network
