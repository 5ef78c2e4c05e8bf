#include "core/monitor/LocalTime.h"

#include <QLocale>
#include <QTimeZone>

namespace brisa::monitor {
namespace {

QString systemTimeFormat()
{
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // The long format may name the time zone ("t"); the monitor's time column shows none.
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

const QString& timeFormat()
{
    static const QString format = systemTimeFormat();
    return format;
}

const QString& dateFormat()
{
    static const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    return format;
}

QDateTime asWall(WallSeconds stamp)
{
    return QDateTime::fromSecsSinceEpoch(stamp, QTimeZone::utc());
}

} // namespace

LocalNow systemLocalNow()
{
    return [] { return QDateTime::currentDateTime(); };
}

WallSeconds toWallSeconds(const QDateTime& local)
{
    return QDateTime(local.date(), local.time(), QTimeZone::utc()).toSecsSinceEpoch();
}

QString formatTime(WallSeconds stamp)
{
    return stamp == NoStamp ? QString() : QLocale::system().toString(asWall(stamp).time(), timeFormat());
}

QString formatDate(WallSeconds stamp)
{
    return stamp == NoStamp ? QString() : QLocale::system().toString(asWall(stamp).date(), dateFormat());
}

QString formatTime(const QDateTime& local)
{
    return formatTime(toWallSeconds(local));
}

QString formatDate(const QDateTime& local)
{
    return formatDate(toWallSeconds(local));
}

const QString& StampFormatter::time(WallSeconds stamp)
{
    if (stamp != timeStamp_) {
        timeStamp_ = stamp;
        time_ = formatTime(stamp);
    }
    return time_;
}

const QString& StampFormatter::date(WallSeconds stamp)
{
    const WallSeconds day = stamp == NoStamp ? NoStamp : stamp / 86400;
    if (day != dateDay_ || date_.isNull()) {
        dateDay_ = day;
        date_ = formatDate(stamp);
    }
    return date_;
}

} // namespace brisa::monitor
