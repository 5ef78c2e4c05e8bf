/*
 * Parses single values of a scenario entry into checked integers, booleans, address registers and
 * version words, and turns every value that does not fit into a ScenarioError through fail().
 * integer() is the common base: intField, boolField and version all accept what it accepts, so a
 * JSON number, a decimal string and a 0x-hex string work alike in each of them. Each reader
 * returns its fallback when the key is absent, and the `where` text begins every error message so
 * that it names the entry.
 */
#include "simulator/ScenarioFields.h"

#include "simulator/Scenario.h"

#include <QStringList>

#include <cmath>

namespace brisa::sim::fields {

void fail(const QString& text)
{
    throw ScenarioError(text.toStdString());
}

// An integer given as a JSON number or as a decimal or 0x-hex string.
std::optional<std::int64_t> integer(const QJsonValue& v)
{
    if (v.isDouble()) {
        // Only doubles inside the int64 range may be converted (anything else is undefined
        // behaviour); every field's own range is far smaller anyway.
        const double d = v.toDouble();
        constexpr double Limit = 9007199254740992.0; // 2^53: every integer below is exact
        // Fractional numbers such as 3.5 are rejected rather than truncated, and so are NaN and
        // infinities.
        if (!std::isfinite(d) || d < -Limit || d > Limit || d != std::trunc(d))
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (v.isString()) {
        bool ok = false;
        // Surrounding spaces are dropped, so " 0x1F " gives 31 and " 42 " gives 42.
        const QString t = v.toString().trimmed();
        const std::int64_t n = t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                                       : t.toLongLong(&ok, 10);
        if (ok)
            return n;
    }
    return std::nullopt;
}

int intField(const QJsonObject& o, const char* key, int lo, int hi, int fallback, const QString& where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    const auto n = integer(v);
    // With lo 0 and hi 63, "0x10" gives 16, while 64 or "abc" throws "<where>: "<key>" must be an
    // integer 0..63".
    if (!n || *n < lo || *n > hi)
        fail(QStringLiteral("%1: \"%2\" must be an integer %3..%4").arg(where, QLatin1String(key)).arg(lo).arg(hi));
    return static_cast<int>(*n);
}

bool boolField(const QJsonObject& o, const char* key, bool fallback, const QString& where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    if (v.isBool())
        return v.toBool();
    // Besides JSON booleans, 0 and 1 (also as the strings "0" and "1") are accepted; 2 falls
    // through to fail().
    if (const auto n = integer(v); n && (*n == 0 || *n == 1))
        return *n == 1;
    fail(QStringLiteral("%1: \"%2\" must be true or false").arg(where, QLatin1String(key)));
}

// "a.b.c.d" -> two registers.
std::pair<std::uint16_t, std::uint16_t> ipv4(const QJsonObject& o, const char* key, std::uint16_t hi, std::uint16_t lo,
                                             const QString& where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return {hi, lo};
    // A value that is not a string gives an empty string here, so it fails the four-part check.
    const QStringList parts = v.toString().split(QLatin1Char('.'));
    int b[4] = {};
    bool good = parts.size() == 4;
    for (int i = 0; good && i < 4; ++i) {
        bool ok = false;
        b[i] = parts[i].toInt(&ok);
        good = ok && b[i] >= 0 && b[i] <= 255;
    }
    if (!good)
        fail(QStringLiteral("%1: \"%2\" must be an IPv4 address a.b.c.d").arg(where, QLatin1String(key)));
    return {static_cast<std::uint16_t>((b[0] << 8) | b[1]), static_cast<std::uint16_t>((b[2] << 8) | b[3])};
}

// "major.minor" or a number (major shl 8 or minor).
int version(const QJsonValue& v, const QString& where)
{
    // A string without a dot, such as "0x0102", takes the integer branch, so "1.2", "0x0102" and
    // 258 all give 258.
    if (v.isString() && v.toString().contains(QLatin1Char('.'))) {
        const QStringList parts = v.toString().split(QLatin1Char('.'));
        bool ok1 = false, ok2 = false;
        const int major = parts.value(0).toInt(&ok1);
        const int minor = parts.value(1).toInt(&ok2);
        if (parts.size() == 2 && ok1 && ok2 && major >= 0 && major <= 255 && minor >= 0 && minor <= 255)
            return (major << 8) | minor;
    } else if (const auto n = integer(v); n && *n >= 0 && *n <= 0xFFFF) {
        return static_cast<int>(*n);
    }
    fail(QStringLiteral("%1: version must be \"major.minor\" (0..255 each) or a number").arg(where));
}

} // namespace brisa::sim::fields
