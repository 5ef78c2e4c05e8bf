#include "core/network/NetworkListModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace brisa::network {

NetworkListModel::NetworkListModel(NetworkModel& model, DeviceList which, QObject* parent)
    : QAbstractListModel(parent), model_(&model), which_(which)
{
    connect(&model, &NetworkModel::viewsRebuilt, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

const ListEntry* NetworkListModel::entry(int row) const
{
    if (!model_)
        return nullptr;
    const auto& list = model_->views().list(which_);
    if (row < 0 || row >= static_cast<int>(list.size()))
        return nullptr;
    return &list[static_cast<std::size_t>(row)];
}

int NetworkListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !model_)
        return 0;
    return static_cast<int>(model_->views().list(which_).size());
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
