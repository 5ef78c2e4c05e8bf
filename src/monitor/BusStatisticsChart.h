#pragma once

#include "core/monitor/BusStatistics.h"

#include <QChartView>

class QLineSeries;
class QValueAxis;

namespace brisa::monitor {

// The live plot of the statistics panel: frames, answers, queries without answer and collisions
// per second over the last minutes.
class BusStatisticsChart final : public QChartView {
    Q_OBJECT
public:
    static constexpr int ShownSeconds = 300;
    explicit BusStatisticsChart(QWidget* parent = nullptr);

    void plot(const std::vector<BusStatistics::Second>& seconds);
    QLineSeries* frames() const { return frames_; }
    QLineSeries* collisions() const { return collisions_; }

private:
    QLineSeries* frames_ = nullptr;
    QLineSeries* answers_ = nullptr;
    QLineSeries* noAnswers_ = nullptr;
    QLineSeries* collisions_ = nullptr;
    QValueAxis* x_ = nullptr;
    QValueAxis* y_ = nullptr;
};

} // namespace brisa::monitor
