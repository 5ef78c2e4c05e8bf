#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// Reading the fields of a scenario entry, shared by the device kinds' makers. Every reader
// throws ScenarioError naming the field when the value does not fit.
namespace brisa::sim::fields {

[[noreturn]] void fail(const QString& text);
// An integer given as a JSON number or as a decimal or 0x-hex string.
std::optional<std::int64_t> integer(const QJsonValue& v);
// The integer field `key` within lo..hi, or `fallback` when absent.
int intField(const QJsonObject& o, const char* key, int lo, int hi, int fallback, const QString& where);
bool boolField(const QJsonObject& o, const char* key, bool fallback, const QString& where);
// "a.b.c.d" -> two registers.
std::pair<std::uint16_t, std::uint16_t> ipv4(const QJsonObject& o, const char* key, std::uint16_t hi, std::uint16_t lo,
                                             const QString& where);
// "major.minor" or a number: major shl 8 or minor.
int version(const QJsonValue& v, const QString& where);

} // namespace brisa::sim::fields
