/*
 * Converts local QDateTime readings into the monitor's integer wall-clock stamps and back into
 * text. A local date and time is reread as if it were UTC, so the stamp counts the clock's digits
 * with no zone offset. Formatting reads the stamp back through UTC, which gives the same digits
 * the clock showed. StampFormatter keeps the last text it made and returns it again while stamps
 * stay in the same second or day.
 */
#include "core/monitor/LocalTime.h"

#include <QTimeZone>

namespace brisa::monitor {
namespace {

// The program speaks Russian whatever the system's locale: times as 14:05:09, dates in the
// Russian short form 16.12.2026.
const QString& timeFormat()
{
    static const QString format = QStringLiteral("HH:mm:ss");
    return format;
}

const QString& dateFormat()
{
    static const QString format = QStringLiteral("dd.MM.yyyy");
    return format;
}

QDateTime asWall(WallSeconds stamp)
{
    // Reading the stamp as UTC undoes toWallSeconds, so no zone offset or daylight shift enters
    // either way.
    return QDateTime::fromSecsSinceEpoch(stamp, QTimeZone::utc());
}

} // namespace

LocalNow systemLocalNow()
{
    return [] { return QDateTime::currentDateTime(); };
}

WallSeconds toWallSeconds(const QDateTime& local)
{
    // The local date and time are rebuilt in UTC, so the count carries no offset: local 1970-01-01
    // 00:00:05 gives 5 in any system zone.
    return QDateTime(local.date(), local.time(), QTimeZone::utc()).toSecsSinceEpoch();
}

qint64 toWallMs(const QDateTime& local)
{
    // Milliseconds are added after scaling: 00:00:05.250 gives 5 * 1000 + 250 = 5250.
    return toWallSeconds(local) * 1000 + local.time().msec();
}

std::optional<qint64> parseWallMs(const QString& text)
{
    const QString t = text.trimmed();
    // The full form is tried first; a bare date is then read as midnight of that day.
    QDateTime when = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid()) {
        const QDate day = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            return std::nullopt;
        when = QDateTime(day, QTime(0, 0));
    }
    // This is the same UTC rereading as toWallSeconds, so parsed bounds compare directly with
    // recorded stamps.
    return QDateTime(when.date(), when.time(), QTimeZone::utc()).toMSecsSinceEpoch();
}

QString formatTime(WallSeconds stamp)
{
    return stamp == NoStamp ? QString() : asWall(stamp).time().toString(timeFormat());
}

QString formatDate(WallSeconds stamp)
{
    return stamp == NoStamp ? QString() : asWall(stamp).date().toString(dateFormat());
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
    // A new text is made only when the second changes; rows of the same second get back the cached
    // reference, which stays valid until the next call.
    if (stamp != timeStamp_) {
        timeStamp_ = stamp;
        time_ = formatTime(stamp);
    }
    return time_;
}

const QString& StampFormatter::date(WallSeconds stamp)
{
    // Stamps are keyed by day number at 86400 s a day, so 90000 and 100000 (both day 1) share one
    // date text.
    const WallSeconds day = stamp == NoStamp ? NoStamp : stamp / 86400;
    // The null check makes the very first call format even when its key equals the initial
    // NoStamp.
    if (day != dateDay_ || date_.isNull()) {
        dateDay_ = day;
        date_ = formatDate(stamp);
    }
    return date_;
}

} // namespace brisa::monitor
