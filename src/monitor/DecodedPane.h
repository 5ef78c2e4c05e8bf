#pragma once

#include <QIdentityProxyModel>
#include <QTimer>
#include <QWidget>

class QLabel;
class QTableView;

namespace brisa::monitor {

class BusStatisticsChart;
class MonitorJournal;
class TrafficFilterBar;

// The decoded rows coloured by what they are: answers light green, collisions light red, queries
// that got no answer light yellow, undecoded records grey text.
class MarkedRows final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override;
};

// Beside the record table: the filter bar, the decoded view (address, command, value, answer),
// the journal's state and the bus statistics panel.
class DecodedPane final : public QWidget {
    Q_OBJECT
public:
    DecodedPane(MonitorJournal& journal, std::function<qint64()> nowSecond, QWidget* parent = nullptr);

    TrafficFilterBar* filterBar() const { return filterBar_; }
    QTableView* view() const { return view_; }
    QLabel* journalState() const { return journalState_; }
    BusStatisticsChart* chart() const { return chart_; }
    QLabel* busiest() const { return busiest_; }
    QTimer& statisticsTimer() { return statisticsTimer_; }
    // Redraws the statistics panel for the current second.
    void refreshStatistics();

private:
    void followEnd();
    void showProblem(const QString& problem);

    MonitorJournal& journal_;
    std::function<qint64()> nowSecond_;
    TrafficFilterBar* filterBar_ = nullptr;
    MarkedRows marked_;
    QTableView* view_ = nullptr;
    QLabel* journalState_ = nullptr;
    BusStatisticsChart* chart_ = nullptr;
    QLabel* totals_ = nullptr;
    QLabel* busiest_ = nullptr;
    QTimer statisticsTimer_;
    bool plottedEmpty_ = false;
};

} // namespace brisa::monitor
