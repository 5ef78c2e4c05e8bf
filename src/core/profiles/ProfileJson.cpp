/*
 * Provides a small JSON tree and its reader and writer for the profile files. JsonValue keeps
 * every scalar as text (numbers exactly as written, booleans as "true" or "false") and object
 * members as an ordered list. A document read and written again therefore keeps its member order
 * and number spelling. parseJson runs a recursive-descent Parser over the whole text and records
 * only the first problem, with its one-based position. writeJson serialises compactly, with no
 * whitespace, straight into a byte buffer as UTF-8.
 */
#include "core/profiles/ProfileJson.h"

#include <algorithm>

namespace brisa::profiles {

JsonValue JsonValue::string(const QString& text)
{
    JsonValue v;
    v.kind = Kind::String;
    v.text = text;
    return v;
}

JsonValue JsonValue::object()
{
    JsonValue v;
    v.kind = Kind::Object;
    return v;
}

JsonValue JsonValue::array()
{
    JsonValue v;
    v.kind = Kind::Array;
    return v;
}

// A linear search; with duplicate keys the first one wins.
const JsonValue* JsonValue::member(const QString& key) const
{
    for (const JsonMember& m : members)
        if (m.key == key)
            return &m.value;
    return nullptr;
}

JsonValue* JsonValue::member(const QString& key)
{
    for (JsonMember& m : members)
        if (m.key == key)
            return &m.value;
    return nullptr;
}

// Adds at the end without looking for an existing key, so duplicate keys are possible.
void JsonValue::append(const QString& key, JsonValue value) { members.push_back({key, std::move(value)}); }

// Removes every member with this key and appends the new value, so the member moves to the end of
// the object.
void JsonValue::replace(const QString& key, JsonValue value)
{
    members.erase(std::remove_if(members.begin(), members.end(), [&](const JsonMember& m) { return m.key == key; }),
                  members.end());
    append(key, std::move(value));
}

// Member order counts: two objects with the same members in another order are not equal.
bool operator==(const JsonValue& a, const JsonValue& b)
{
    return a.kind == b.kind && a.text == b.text && a.items == b.items && a.members == b.members;
}

namespace {

// Nesting deeper than this is refused instead of recursing without bound.
constexpr int MaxDepth = 64;

class Parser {
public:
    // Keeps a reference to the text, which must outlive the parser; parseJson keeps it alive for
    // the whole parse.
    explicit Parser(const QString& text) : s_(text) {}

    std::optional<JsonValue> document()
    {
        skipSpace();
        JsonValue v;
        if (!value(v, 0))
            return std::nullopt;
        skipSpace();
        // Anything but whitespace after the first value is an error, e.g. "{} x".
        if (pos_ != s_.size())
            return fail(QStringLiteral("лишние символы после документа"));
        return v;
    }

    QString problem() const { return problem_; }

private:
    std::nullopt_t fail(const QString& what)
    {
        // Only the first problem is kept, so later failures on the way back up do not overwrite
        // it. The position is one-based.
        if (problem_.isEmpty())
            problem_ = QStringLiteral("%1 (позиция %2)").arg(what).arg(pos_ + 1);
        return std::nullopt;
    }
    bool failed(const QString& what)
    {
        fail(what);
        return false;
    }

    bool atEnd() const { return pos_ >= s_.size(); }
    QChar peek() const { return atEnd() ? QChar() : s_.at(pos_); }

    void skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = s_.at(pos_).unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++pos_;
        }
    }

    // Checks only that the word appears at the current position. A longer word such as "trueish"
    // is caught afterwards, as extra characters or a missing comma.
    bool literal(const char* word)
    {
        const QLatin1String w(word);
        if (s_.mid(pos_, w.size()) != w)
            return failed(QStringLiteral("неизвестное значение"));
        pos_ += w.size();
        return true;
    }

    // Dispatches on the first character. depth grows by one per array or object level, and depth
    // 64 is still accepted.
    bool value(JsonValue& out, int depth)
    {
        if (depth > MaxDepth)
            return failed(QStringLiteral("слишком глубокая вложенность"));
        if (atEnd())
            return failed(QStringLiteral("неожиданный конец текста"));
        const QChar c = peek();
        if (c == u'{')
            return object(out, depth);
        if (c == u'[')
            return array(out, depth);
        if (c == u'"') {
            out.kind = JsonValue::Kind::String;
            return string(out.text);
        }
        if (c == u't' || c == u'f') {
            out.kind = JsonValue::Kind::Bool;
            out.text = c == u't' ? QStringLiteral("true") : QStringLiteral("false");
            return literal(c == u't' ? "true" : "false");
        }
        if (c == u'n') {
            out.kind = JsonValue::Kind::Null;
            return literal("null");
        }
        if (c == u'-' || (c >= u'0' && c <= u'9'))
            return number(out);
        return failed(QStringLiteral("неожиданный символ"));
    }

    bool digits()
    {
        const qsizetype start = pos_;
        while (!atEnd() && peek() >= u'0' && peek() <= u'9')
            ++pos_;
        return pos_ > start;
    }

    // Follows the JSON number grammar, so a leading 0 takes no more digits. "01" reads as 0 and
    // leaves the 1 to fail in the caller. The text is kept unchanged, e.g. "-1.5e3".
    bool number(JsonValue& out)
    {
        const qsizetype start = pos_;
        if (peek() == u'-')
            ++pos_;
        if (peek() == u'0')
            ++pos_;
        else if (!digits())
            return failed(QStringLiteral("неверное число"));
        if (peek() == u'.') {
            ++pos_;
            if (!digits())
                return failed(QStringLiteral("неверное число"));
        }
        if (peek() == u'e' || peek() == u'E') {
            ++pos_;
            if (peek() == u'+' || peek() == u'-')
                ++pos_;
            if (!digits())
                return failed(QStringLiteral("неверное число"));
        }
        out.kind = JsonValue::Kind::Number;
        out.text = s_.mid(start, pos_ - start);
        return true;
    }

    static int hexDigit(QChar c)
    {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    }

    bool string(QString& out)
    {
        ++pos_; // opening quote
        out.clear();
        while (true) {
            if (atEnd())
                return failed(QStringLiteral("незакрытая строка"));
            const QChar c = s_.at(pos_);
            if (c == u'"') {
                ++pos_;
                return true;
            }
            // Raw control characters below 0x20 must be escaped inside a string.
            if (c.unicode() < 0x20)
                return failed(QStringLiteral("управляющий символ в строке"));
            if (c != u'\\') {
                out += c;
                ++pos_;
                continue;
            }
            ++pos_;
            if (atEnd())
                return failed(QStringLiteral("незакрытая строка"));
            const QChar e = s_.at(pos_++);
            switch (e.unicode()) {
            case u'"': out += u'"'; break;
            case u'\\': out += u'\\'; break;
            case u'/': out += u'/'; break;
            case u'b': out += u'\b'; break;
            case u'f': out += u'\f'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            case u'u': {
                if (s_.size() - pos_ < 4)
                    return failed(QStringLiteral("неверная escape-последовательность"));
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = hexDigit(s_.at(pos_ + i));
                    if (d < 0)
                        return failed(QStringLiteral("неверная escape-последовательность"));
                    code = code * 16 + d;
                }
                pos_ += 4;
                // UTF-16 code units are kept as they are: a pair becomes the character again.
                out += QChar(static_cast<char16_t>(code));
                break;
            }
            default:
                // Steps back so that the reported position is the bad escape letter.
                --pos_;
                return failed(QStringLiteral("неверная escape-последовательность"));
            }
        }
    }

    bool array(JsonValue& out, int depth)
    {
        out.kind = JsonValue::Kind::Array;
        ++pos_;
        skipSpace();
        // Handles the empty array. A trailing comma as in [1,] fails, because value then sees ']'.
        if (peek() == u']') {
            ++pos_;
            return true;
        }
        while (true) {
            skipSpace();
            JsonValue item;
            if (!value(item, depth + 1))
                return false;
            out.items.push_back(std::move(item));
            skipSpace();
            if (peek() == u',') {
                ++pos_;
                continue;
            }
            if (peek() == u']') {
                ++pos_;
                return true;
            }
            return failed(QStringLiteral("ожидалась запятая или ]"));
        }
    }

    bool object(JsonValue& out, int depth)
    {
        out.kind = JsonValue::Kind::Object;
        ++pos_;
        skipSpace();
        if (peek() == u'}') {
            ++pos_;
            return true;
        }
        while (true) {
            skipSpace();
            // Keys must be strings; this also rejects a trailing comma as in {"a":1,}.
            if (peek() != u'"')
                return failed(QStringLiteral("ожидалось имя поля"));
            JsonMember m;
            if (!string(m.key))
                return false;
            skipSpace();
            if (peek() != u':')
                return failed(QStringLiteral("ожидалось двоеточие"));
            ++pos_;
            skipSpace();
            if (!value(m.value, depth + 1))
                return false;
            out.members.push_back(std::move(m));
            skipSpace();
            if (peek() == u',') {
                ++pos_;
                continue;
            }
            if (peek() == u'}') {
                ++pos_;
                return true;
            }
            return failed(QStringLiteral("ожидалась запятая или }"));
        }
    }

    const QString& s_;
    qsizetype pos_ = 0;
    QString problem_;
};

// Written straight into the output buffer, without a temporary per string: the offline store
// writes the whole document after every change.
void writeString(const QString& text, QByteArray& out)
{
    static const char hex[] = "0123456789ABCDEF";
    const qsizetype n = text.size();
    const qsizetype start = out.size();
    // Each UTF-16 unit takes at most six bytes, plus two quotes. The pointer is taken after this
    // single resize and nothing grows the buffer again until the final trim.
    out.resize(start + 2 + 6 * n); // the worst case: every unit written as \uXXXX
    char* p = out.data() + start;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    auto escapeUnit = [&](char16_t u) {
        *p++ = '\\';
        *p++ = 'u';
        *p++ = hex[(u >> 12) & 0xF];
        *p++ = hex[(u >> 8) & 0xF];
        *p++ = hex[(u >> 4) & 0xF];
        *p++ = hex[u & 0xF];
    };
    auto twoChars = [&](char escaped) {
        *p++ = '\\';
        *p++ = escaped;
    };
    *p++ = '"';
    // A surrogate pair turns two units into four bytes, well inside the twelve bytes reserved for
    // it. Example: U+10000 becomes F0 90 80 80.
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i];
        switch (u) {
        case u'"': twoChars('"'); continue;
        case u'\\': twoChars('\\'); continue;
        case u'\b': twoChars('b'); continue;
        case u'\f': twoChars('f'); continue;
        case u'\n': twoChars('n'); continue;
        case u'\r': twoChars('r'); continue;
        case u'\t': twoChars('t'); continue;
        default: break;
        }
        if (u < 0x20) {
            escapeUnit(u);
        } else if (u < 0x80) {
            *p++ = static_cast<char>(u);
        } else if (u < 0x800) {
            *p++ = static_cast<char>(0xC0 | (u >> 6));
            *p++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            // A proper pair is written as one four-byte UTF-8 sequence.
            const char32_t c = QChar::surrogateToUcs4(u, units[++i]);
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            escapeUnit(u); // a lone surrogate has no UTF-8 form
        } else {
            *p++ = static_cast<char>(0xE0 | (u >> 12));
            *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    *p++ = '"';
    // Trims the worst-case reservation to the bytes actually written.
    out.resize(p - out.constData());
}

void write(const JsonValue& v, QByteArray& out)
{
    switch (v.kind) {
    case JsonValue::Kind::Null: out += "null"; break;
    case JsonValue::Kind::Bool:
    // Bool and Number are written from their kept text, which the parser only fills with ASCII.
    case JsonValue::Kind::Number: out += v.text.toLatin1(); break;
    case JsonValue::Kind::String: writeString(v.text, out); break;
    case JsonValue::Kind::Array: {
        out += '[';
        bool first = true;
        for (const JsonValue& item : v.items) {
            if (!first)
                out += ',';
            first = false;
            write(item, out);
        }
        out += ']';
        break;
    }
    case JsonValue::Kind::Object: {
        out += '{';
        bool first = true;
        // Members are written in stored order, duplicates included.
        for (const JsonMember& m : v.members) {
            if (!first)
                out += ',';
            first = false;
            writeString(m.key, out);
            out += ':';
            write(m.value, out);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

// problem is set only when parsing fails, and may be null.
std::optional<JsonValue> parseJson(const QString& text, QString* problem)
{
    Parser parser(text);
    auto result = parser.document();
    if (!result && problem)
        *problem = parser.problem();
    return result;
}

QByteArray writeJson(const JsonValue& value)
{
    QByteArray out;
    write(value, out);
    return out;
}

// Appends to out instead of starting a new buffer.
void writeJson(const JsonValue& value, QByteArray& out) { write(value, out); }

} // namespace brisa::profiles
