#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

namespace brisa::monitor {

// Cells of the monitor table: odd rows light blue (0xFFF5EC), even rows white, black text 3
// pixels in from the cell's left and top edges.
class MonitorCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The table StringGrid1: three columns (265, 71, 92 pixels), no headings, vertical scroll bar
// only, lines between cells, one row per wheel notch (the window applies the wheel rule).
class MonitorTableView final : public QTableView {
    Q_OBJECT
public:
    static constexpr int RowHeight = 18;
    explicit MonitorTableView(QWidget* parent = nullptr);

    int topRow() const;
    // Shows the table from `row` on (the scroll bar is brought up to date first, so that rows
    // just appended can be shown at once).
    void setTopRow(int row);

signals:
    // Wheel notches: positive up, negative down.
    void wheelNotches(int notches);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    int pendingAngle_ = 0;
};

} // namespace brisa::monitor
