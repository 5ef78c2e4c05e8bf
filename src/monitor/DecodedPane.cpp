/*
 * Lays out the live decoded-traffic pane. It holds a filter bar that sets the journal's
 * decoded-table filter, and a table view showing that table through MarkedRows for row colours.
 * Below them are a label for the journal's path or problem, and the statistics chart with two
 * summary labels. The journal drives the view through rowsAppended and problemChanged. A
 * one-second timer redraws the statistics for the second returned by nowSecond_.
 */
#include "monitor/DecodedPane.h"

#include "core/monitor/MonitorJournal.h"
#include "monitor/BusStatisticsChart.h"
#include "monitor/TrafficFilterBar.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace brisa::monitor {

// Only background and foreground are changed; every other role passes through. Both read the row's
// Mark from the source through MarkRole, so the colour follows what the decoded table says the
// record is.
QVariant MarkedRows::data(const QModelIndex& index, int role) const
{
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole)
        return QIdentityProxyModel::data(index, role);
    const auto mark = static_cast<DecodedTable::Mark>(QIdentityProxyModel::data(index, DecodedTable::MarkRole).toInt());
    if (role == Qt::ForegroundRole)
        return mark == DecodedTable::Mark::Undecoded ? QVariant(QBrush(QColor(0x80, 0x80, 0x80))) : QVariant();
    switch (mark) {
    case DecodedTable::Mark::Answer: return QBrush(QColor(0xD8, 0xF5, 0xD0));
    case DecodedTable::Mark::Collision: return QBrush(QColor(0xFF, 0xC8, 0xC0));
    case DecodedTable::Mark::NoAnswer: return QBrush(QColor(0xFF, 0xF0, 0xB0));
    default: return {};
    }
}

DecodedPane::DecodedPane(MonitorJournal& journal, std::function<qint64()> nowSecond, QWidget* parent)
    : QWidget(parent), journal_(journal), nowSecond_(std::move(nowSecond))
{
    setObjectName(QStringLiteral("pDecoded"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);

    filterBar_ = new TrafficFilterBar(this);
    layout->addWidget(filterBar_);

    // The proxy wraps the journal's decoded table itself, so rows and filtering done there show up
    // in the view without further wiring.
    marked_.setSourceModel(&journal_.decoded());
    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("gDecoded"));
    view_->setModel(&marked_);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(18);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setColumnWidth(DecodedTable::TimeColumn, 64);
    view_->setColumnWidth(DecodedTable::AddressColumn, 50);
    view_->setColumnWidth(DecodedTable::CommandColumn, 230);
    view_->setColumnWidth(DecodedTable::ValueColumn, 70);
    view_->setMinimumWidth(520);
    layout->addWidget(view_, 3);

    journalState_ = new QLabel(this);
    journalState_->setObjectName(QStringLiteral("lJournalState"));
    journalState_->setWordWrap(true);
    layout->addWidget(journalState_);

    chart_ = new BusStatisticsChart(this);
    layout->addWidget(chart_, 2);
    totals_ = new QLabel(this);
    totals_->setObjectName(QStringLiteral("lBusTotals"));
    layout->addWidget(totals_);
    busiest_ = new QLabel(this);
    busiest_->setObjectName(QStringLiteral("lBusiest"));
    busiest_->setWordWrap(true);
    layout->addWidget(busiest_);

    // The filter is set on the source table, not on the proxy.
    connect(filterBar_, &TrafficFilterBar::changed, this, [this] { journal_.decoded().setFilter(filterBar_->filter()); });
    connect(&journal_, &MonitorJournal::rowsAppended, this, &DecodedPane::followEnd);
    connect(&journal_, &MonitorJournal::problemChanged, this, &DecodedPane::showProblem);
    // Called once here so the label has text before any problemChanged arrives.
    showProblem(journal_.problem());
    // Once a second while shown: the plot moves on even when the line is quiet.
    statisticsTimer_.setInterval(1000);
    connect(&statisticsTimer_, &QTimer::timeout, this, &DecodedPane::refreshStatistics);
    statisticsTimer_.start();
    refreshStatistics();
}

void DecodedPane::followEnd()
{
    // Follows the newest row unless the user has scrolled up to read.
    QScrollBar* bar = view_->verticalScrollBar();
    // Within 2 steps of the bottom counts as following: with a maximum of 100, a value of 98 still
    // scrolls to the end, while 97 leaves the view where the user put it.
    if (bar->value() >= bar->maximum() - 2)
        view_->scrollToBottom();
}

void DecodedPane::showProblem(const QString& problem)
{
    if (problem.isEmpty()) {
        journalState_->setText(QStringLiteral("Журнал: %1").arg(journal_.store().path()));
        journalState_->setStyleSheet({});
    } else {
        journalState_->setText(problem);
        journalState_->setStyleSheet(QStringLiteral("color: #C61800; font-weight: bold;"));
    }
}

void DecodedPane::refreshStatistics()
{
    const qint64 now = nowSecond_();
    const BusStatistics& stats = journal_.statistics();
    // A quiet line is drawn once: an empty plot moving on is the same picture.
    const BusStatistics::Second shown = stats.total(now, BusStatisticsChart::ShownSeconds);
    // empty is true when all four counts over the whole shown window add up to zero.
    const bool empty = shown.frames + shown.answers + shown.noAnswers + shown.collisions == 0;
    // The plot is skipped only when it is empty now and was already drawn empty last time. The
    // first empty refresh after traffic still draws, which clears the old lines, and plottedEmpty_
    // starting false makes the very first call draw.
    if (!empty || !plottedEmpty_)
        chart_->plot(stats.lastSeconds(now, BusStatisticsChart::ShownSeconds));
    plottedEmpty_ = empty;
    constexpr int Minutes = 5;
    // The totals cover 5 × 60 = 300 seconds, the same span as ShownSeconds on the chart.
    const BusStatistics::Second sum = stats.total(now, Minutes * 60);
    totals_->setText(QStringLiteral("За %1 мин: кадров %2, ответов %3, без ответа %4, коллизий %5")
                         .arg(Minutes)
                         .arg(sum.frames)
                         .arg(sum.answers)
                         .arg(sum.noAnswers)
                         .arg(sum.collisions));
    QStringList busiest;
    // busiest(10) gives up to ten pairs of target and count; with none, the label shows a dash.
    for (const auto& [t, n] : stats.busiest(10))
        busiest << QStringLiteral("%1: %2").arg(targetText(t)).arg(n);
    busiest_->setText(QStringLiteral("Самые активные адреса: ")
                      + (busiest.isEmpty() ? QStringLiteral("—") : busiest.join(QStringLiteral(", "))));
}

} // namespace brisa::monitor
