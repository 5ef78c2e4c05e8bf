#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace brisa::profiles {

struct JsonMember;

// A JSON value that keeps the members of its objects in the order they were read or added.
// Profile files and the offline store are written member by member in a fixed order, and a
// member the store changes moves to the end of its object, so an order-keeping model is needed
// (QJsonObject sorts its keys).
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Kind kind = Kind::Null;
    QString text;                    // String: the text; Number, Bool: the literal as written
    std::vector<JsonValue> items;    // Array
    std::vector<JsonMember> members; // Object, in order; a key may repeat in a foreign file

    static JsonValue string(const QString& text);
    static JsonValue object();
    static JsonValue array();

    bool isString() const { return kind == Kind::String; }
    bool isObject() const { return kind == Kind::Object; }
    bool isArray() const { return kind == Kind::Array; }

    // The first member with this key, or null.
    const JsonValue* member(const QString& key) const;
    JsonValue* member(const QString& key);
    // Appends a member (the writer's way of building an object in order).
    void append(const QString& key, JsonValue value);
    // Removes every member with this key and appends the new value: the changed member moves to
    // the end of the object.
    void replace(const QString& key, JsonValue value);

    friend bool operator==(const JsonValue&, const JsonValue&);
};

struct JsonMember {
    QString key;
    JsonValue value;
    friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

// Parses one JSON document (RFC 8259) from text; leading and trailing white space is allowed.
// On failure returns nullopt and sets `problem` to a short description with the character
// position.
std::optional<JsonValue> parseJson(const QString& text, QString* problem = nullptr);

// The document on one line without white space, UTF-8. Non-ASCII text is written as it is;
// quotes, backslashes and control characters are escaped, and a lone surrogate is written as
// \uXXXX so that every name comes back unchanged.
QByteArray writeJson(const JsonValue& value);
// The same, appended to `out`.
void writeJson(const JsonValue& value, QByteArray& out);

} // namespace brisa::profiles
