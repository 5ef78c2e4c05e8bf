#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace brisa::monitor {

// A time stamp of the monitor table: the local wall-clock date and time, to the second, counted
// as seconds since 1970-01-01 00:00:00 of the local calendar. Stored as one integer so that a
// table of a million rows stays small; the texts are made when shown or saved.
using WallSeconds = qint64;
inline constexpr WallSeconds NoStamp = std::numeric_limits<qint64>::min();

// Source of the current local date and time; injected so that tests fix the stamps.
using LocalNow = std::function<QDateTime()>;
LocalNow systemLocalNow();

WallSeconds toWallSeconds(const QDateTime& local);
// The same clock to the millisecond (the traffic journal's stamps).
qint64 toWallMs(const QDateTime& local);
inline WallSeconds wallSecondsOfMs(qint64 ms) { return ms >= 0 ? ms / 1000 : (ms - 999) / 1000; }
// "YYYY-MM-DD HH:MM:SS" (or "YYYY-MM-DD") as wall ms; nullopt when it is no valid date and time.
std::optional<qint64> parseWallMs(const QString& text);

// The time as "14:05:09" and the date in the Russian short form "16.12.2026", whatever the
// system's locale. NoStamp gives empty texts.
QString formatTime(WallSeconds stamp);
QString formatDate(WallSeconds stamp);
QString formatTime(const QDateTime& local);
QString formatDate(const QDateTime& local);

// Formats the stamps of many rows in order; rows of the same second share one text.
class StampFormatter {
public:
    const QString& time(WallSeconds stamp);
    const QString& date(WallSeconds stamp);

private:
    WallSeconds timeStamp_ = NoStamp;
    WallSeconds dateDay_ = NoStamp;
    QString time_;
    QString date_;
};

} // namespace brisa::monitor
