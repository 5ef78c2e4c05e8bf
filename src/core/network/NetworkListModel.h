#pragma once

#include "core/network/NetworkModel.h"

#include <QAbstractListModel>
#include <QPointer>

namespace brisa::network {

// A Qt list model over one of the derived device lists of the NetworkModel. When the views are
// rebuilt it reports only what changed in its list (rows inserted, removed or changed in one
// place, as when a search finds a device), so that a view keeps its scroll position and repaints
// only the rows that changed; a list that changed in several places is reset. Rows can be dragged to another NetworkListModel's view: a drop is not
// applied to the model itself but reported through deviceDropped(), so that the page runs the
// group action on the device first.
class NetworkListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { AddressRole = Qt::UserRole + 1, TypeRole, NameRole };
    static constexpr const char* MimeType = "application/x-brisa-network-device";

    NetworkListModel(NetworkModel& model, DeviceList which, QObject* parent = nullptr);

    DeviceList which() const { return which_; }
    const ListEntry* entry(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // Decodes a drag of this kind: the list it started in and the device's address.
    static bool decode(const QMimeData* data, DeviceList& origin, int& address);

signals:
    // A device dragged from the list `origin` was dropped on this list.
    void deviceDropped(brisa::network::DeviceList origin, int address);

private:
    void follow();

    QPointer<NetworkModel> model_;
    DeviceList which_;
    std::vector<ListEntry> rows_; // what the views were told last
};

} // namespace brisa::network
