/*
 * Shows registers 0..63 in a 16-row grid of four number/value column pairs and keeps the values
 * current while the dialog is shown. The timer calls tick, which starts a block read through run_
 * in the background unless one is still running. readEnded, wired to the run's ended signal,
 * compares the image with shown_ and rewrites only the value cells that differ. showEvent puts
 * "--" in every value cell and clears anyShown_, so the first answered read of each showing writes
 * all 64 cells.
 */
#include "configurator/gateway/RegisterViewDialog.h"

#include "core/gateway/GatewayAdmin.h"
#include "core/platform/Colours.h"
#include "widgets/FlatButton.h"
#include "widgets/WinColours.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace brisa {

namespace {
constexpr WinColour BtnShadow = 0xA0A0A0;
// Register reg sits in row reg % 16 of column pair reg / 16: register 37 is row 5, value column 2
// * 2 + 1 = 5.
constexpr int Rows = 16;

// Draws a cell's text on white, 23 (numbers) or 25 (values) pixels from the left and 3 from the
// top, in the item's text colour.
class RegisterCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->fillRect(option.rect, Qt::white);
        // Even columns hold register numbers and odd columns hold values, so the two kinds get
        // different left margins.
        const int left = index.column() % 2 == 0 ? 23 : 25;
        painter->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
        painter->drawText(option.rect.adjusted(left, 3, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                          index.data(Qt::DisplayRole).toString());
    }
};
} // namespace

RegisterViewDialog::RegisterViewDialog(RegisterAccess& registers, QWidget* parent)
    : Dialog(parent, Qt::Tool)
    , registers_(registers)
    , runner_(registers)
{
    setWindowTitle(QStringLiteral("  Состояние регистров"));
    setFixedSize(537, 416);
    // 537 / 8 - 1 = 66, and each header starts at 2 + c * 67: the eighth starts at 471 and ends at
    // 537, the window's right edge.
    const int columnWidth = 537 / 8 - 1;
    for (int c = 0; c < 8; ++c) {
        auto* header = new ColourPanel(c % 2 == 0 ? QStringLiteral("Адрес") : QStringLiteral("Данные"), this);
        header->setColour(c % 2 == 0 ? BtnShadow : colours::Gray);
        header->setTextColour(colours::White);
        header->setGeometry(2 + c * (columnWidth + 1), 2, columnWidth, 22);
    }
    grid_ = new QTableWidget(Rows, 8, this);
    grid_->setObjectName(QStringLiteral("sgRegs"));
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setItemDelegate(new RegisterCellDelegate(grid_));
    // 16 rows of 20 px plus 4 gives a height of 324, so the grid ends at y = 350, above the Ok
    // button at y = 376.
    grid_->setGeometry(2, 26, 533, Rows * 20 + 4);
    for (int c = 0; c < 8; ++c)
        grid_->setColumnWidth(c, columnWidth);
    for (int r = 0; r < Rows; ++r) {
        grid_->setRowHeight(r, 20);
        for (int pair = 0; pair < 4; ++pair) {
            // The number cell is fixed at build time: row 3 of pair 2 reads 2 * 16 + 3 = 35.
            auto* number = new QTableWidgetItem(QString::number(pair * Rows + r));
            number->setForeground(toQColor(colours::GrayText));
            grid_->setItem(r, 2 * pair, number);
            auto* value = new QTableWidgetItem;
            value->setForeground(toQColor(colours::Maroon));
            grid_->setItem(r, 2 * pair + 1, value);
        }
    }
    auto* ok = new FlatButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("bOk"));
    ok->setColours(colours::Maroon, colours::Gray);
    ok->setGeometry(537 - 90, 416 - 40, 80, 30);
    connect(ok, &FlatButton::clicked, this, &QDialog::close);
    setDefaultButton(ok);

    timer_.setInterval(250);
    connect(&timer_, &QTimer::timeout, this, &RegisterViewDialog::tick);
    connect(&run_, &procedure::ProcedureRun::ended, this, &RegisterViewDialog::readEnded);
}

void RegisterViewDialog::writeValue(int reg, std::int32_t value)
{
    // Every value shown after a read goes through here, which is what cellWrites_ counts.
    grid_->item(reg % Rows, 2 * (reg / Rows) + 1)->setText(QString::number(value));
    ++cellWrites_;
}

void RegisterViewDialog::showEvent(QShowEvent* event)
{
    Dialog::showEvent(event);
    // Nothing of an earlier showing or of another window's read stands for a value now.
    anyShown_ = false;
    cellWrites_ = 0;
    // The "--" fill writes the cells directly and bypasses writeValue, so cellWrites_ counts only
    // values coming from reads.
    for (int reg = 0; reg < 64; ++reg)
        grid_->item(reg % Rows, 2 * (reg / Rows) + 1)->setText(QStringLiteral("--"));
    // Reads once at once, so the first values do not wait 250 ms for the timer.
    tick();
    timer_.start();
}

void RegisterViewDialog::hideEvent(QHideEvent* event)
{
    // Stopping the timer starts no new read; one already running can still end, and readEnded
    // drops it because the dialog is no longer visible.
    timer_.stop();
    QDialog::hideEvent(event);
}

void RegisterViewDialog::tick()
{
    // One read at a time: on a slow line, ticks that come during a read are skipped rather than
    // queued.
    if (run_.active())
        return;
    run_.begin(gateway::readRegisterImage(registers_, read_));
    run_.runInBackground();
}

void RegisterViewDialog::readEnded()
{
    if (!read_ || !isVisible())
        return; // an unread image changes nothing; a read that ended after closing shows nothing
    for (std::size_t reg = 0; reg < 64; ++reg) {
        // Until this showing has filled the cells, every register is written, whatever shown_ held
        // from before.
        if (!anyShown_ || (*read_)[reg] != shown_[reg]) {
            shown_[reg] = (*read_)[reg];
            writeValue(static_cast<int>(reg), shown_[reg]);
        }
    }
    anyShown_ = true;
}

} // namespace brisa
