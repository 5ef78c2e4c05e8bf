/*
 * Paints the record table's cells and scrolls the table only by whole rows. Wheel movement becomes
 * notches sent through wheelNotches instead of scrolling, and the owner moves the top row with
 * setTopRow.
 */
#include "monitor/MonitorTableView.h"

#include "widgets/WinColours.h"
#include "widgets/KeyboardContextMenu.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace brisa::monitor {

void MonitorCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    static const QColor odd = toQColor(0xFFF5EC);
    // Zero-based odd rows get the tint; the colour is built once and reused by every call.
    painter->fillRect(option.rect, index.row() % 2 == 1 ? odd : QColor(Qt::white));
    painter->setPen(Qt::black);
    painter->setFont(option.font);
    // Text starts 3 pixels in from the left and top edges and is drawn as one line, clipped to the
    // cell.
    const QRect textRect = option.rect.adjusted(3, 3, -1, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data().toString());
}

MonitorTableView::MonitorTableView(QWidget* parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("StringGrid1"));
    setItemDelegate(new MonitorCellDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    verticalHeader()->setMinimumSectionSize(RowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setShowGrid(true);
    setWordWrap(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    openContextMenuFromKeyboard(this);
}

int MonitorTableView::topRow() const
{
    return verticalScrollBar()->value();
}

void MonitorTableView::setTopRow(int row)
{
    // Otherwise setValue would be clamped to the scroll bar's old maximum, which was set before
    // the appended rows.
    updateGeometries();
    verticalScrollBar()->setValue(row);
}

void MonitorTableView::wheelEvent(QWheelEvent* event)
{
    // Deltas add up, and each whole 120-unit step is taken out as a notch: 40, 40, 50 gives one
    // notch on the third event and leaves 10.
    pendingAngle_ += event->angleDelta().y();
    const int notches = pendingAngle_ / 120;
    pendingAngle_ -= notches * 120;
    if (notches != 0)
        emit wheelNotches(notches);
    event->accept();
}

} // namespace brisa::monitor
