/*
 * Builds a chart view with four line series that share one x axis of seconds before now and one y
 * axis of counts. plot() then replaces all four series from a list of per-second counts and
 * rescales the y axis to the largest count. The constructor must run first, because plot() writes
 * through the series and axis pointers it creates; each of them is created with the chart as
 * parent.
 */
#include "monitor/BusStatisticsChart.h"

#include <QChart>
#include <QLineSeries>
#include <QValueAxis>

namespace brisa::monitor {

BusStatisticsChart::BusStatisticsChart(QWidget* parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("chBusStatistics"));
    auto* chart = new QChart;
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->legend()->setAlignment(Qt::AlignBottom);
    // Each series is parented to and added to the chart before the axes exist, so the loop below
    // attaches both axes to all four once the axes are added.
    const auto series = [&](const QString& name, QColor colour) {
        auto* s = new QLineSeries(chart);
        s->setName(name);
        QPen pen(colour);
        pen.setWidth(2);
        s->setPen(pen);
        chart->addSeries(s);
        return s;
    };
    frames_ = series(QStringLiteral("Кадры/с"), QColor(0x20, 0x60, 0xC0));
    answers_ = series(QStringLiteral("Ответы/с"), QColor(0x20, 0xA0, 0x40));
    noAnswers_ = series(QStringLiteral("Без ответа/с"), QColor(0xD0, 0xA0, 0x00));
    collisions_ = series(QStringLiteral("Коллизии/с"), QColor(0xC6, 0x18, 0x00));
    x_ = new QValueAxis(chart);
    // The x axis runs from -ShownSeconds (-300) to 0, matching the x values plot() gives, where
    // the newest second lands on 0.
    x_->setRange(-ShownSeconds, 0);
    // The label format goes through printf in Latin-1: the unit goes into the axis title instead.
    x_->setLabelFormat(QStringLiteral("%d"));
    x_->setTitleText(QStringLiteral("секунд назад"));
    x_->setTickCount(6);
    y_ = new QValueAxis(chart);
    y_->setRange(0, 10);
    y_->setLabelFormat(QStringLiteral("%d"));
    y_->setTickCount(3); // readable in the panel's height
    chart->addAxis(x_, Qt::AlignBottom);
    chart->addAxis(y_, Qt::AlignLeft);
    for (QLineSeries* s : {frames_, answers_, noAnswers_, collisions_}) {
        s->attachAxis(x_);
        s->attachAxis(y_);
    }
    // setChart hands the chart to the view, which owns it from here on.
    setChart(chart);
    setRenderHint(QPainter::Antialiasing, false);
    setMinimumHeight(200);
}

void BusStatisticsChart::plot(const std::vector<BusStatistics::Second>& seconds)
{
    QList<QPointF> frames, answers, noAnswers, collisions;
    int top = 0;
    const int n = static_cast<int>(seconds.size());
    for (int i = 0; i < n; ++i) {
        const auto& s = seconds[static_cast<size_t>(i)];
        // The last entry sits at x = 0 and earlier ones go negative: with n = 3, indices 0, 1 and
        // 2 map to -2, -1 and 0. A list longer than ShownSeconds puts its oldest points left of
        // the axis range.
        const qreal x = i - n + 1;
        frames << QPointF(x, s.frames);
        answers << QPointF(x, s.answers);
        noAnswers << QPointF(x, s.noAnswers);
        collisions << QPointF(x, s.collisions);
        top = std::max({top, s.frames, s.answers, s.noAnswers, s.collisions});
    }
    // replace swaps each series' whole point list in one call, so a shorter input leaves no old
    // points behind.
    frames_->replace(frames);
    answers_->replace(answers);
    noAnswers_->replace(noAnswers);
    collisions_->replace(collisions);
    // The range gets about a fifth of headroom plus one and never drops below 10: a top of 40
    // gives 40 + 8 + 1 = 49, while a top of 5 gives 10. An empty input keeps top at 0, giving 0 to
    // 10.
    y_->setRange(0, std::max(10, top + top / 5 + 1));
}

} // namespace brisa::monitor
