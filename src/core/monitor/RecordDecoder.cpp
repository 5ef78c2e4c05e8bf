/*
 * Decodes text records of the monitor's stream into bus events. It accepts a short hex form ("XX"
 * for a collision, two hex digits for an answer, four for a forward frame) and a full named form
 * (a target and a command name, "ANSWER ...", and the prefixes "REG25" and "SEARCH"). Command
 * names are looked up in tables built once from dali::commandFacts, keyed by normalised names. The
 * decoder keeps state between calls: an open query whose answer inherits its target and command,
 * and an enabled device type that makes the next forward frame, and a repeat of it, an extended
 * command. Records must be fed in stream order; reset() clears this state.
 */
#include "core/monitor/RecordDecoder.h"

#include "core/dali/CommandFacts.h"
#include "core/dali/DaliFrames.h"

#include <QHash>
#include <QRegularExpression>

namespace brisa::monitor {
namespace {

QString normal(const QString& name)
{
    // " recall  max  level " becomes "RECALL MAX LEVEL", so lookups ignore case and extra spaces.
    return name.simplified().toUpper();
}

// "COMMAND 200" -> 200 (the full mode's name for a number without one).
std::optional<int> numberedCommand(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^COMMAND (\\d{1,3})$"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    const int n = m.captured(1).toInt();
    // "COMMAND 200" gives 200; "COMMAND 300" gives nullopt.
    return n <= 255 ? std::optional<int>(n) : std::nullopt;
}

const QHash<QString, int>& standardNames()
{
    // Built once on first use; only numbers that have facts get an entry, and a name that occurs
    // twice keeps the higher number.
    static const QHash<QString, int> names = [] {
        QHash<QString, int> map;
        for (int n = 0; n <= 255; ++n) {
            const dali::CommandFacts* facts = dali::commandFacts(n);
            if (!facts)
                continue;
            const QString name = normal(facts->name);
            map.insert(name, n);
            // The second edition of the standard names the STORE DTR AS ... commands SET ...
            static const QString Store = QStringLiteral("STORE DTR AS ");
            // "STORE DTR AS X" is also found as "SET X", and both map to the same number.
            if (name.startsWith(Store))
                map.insert(QStringLiteral("SET ") + name.mid(Store.size()), n);
        }
        return map;
    }();
    return names;
}

const QHash<QString, int>& specialNames()
{
    static const QHash<QString, int> names = [] {
        QHash<QString, int> map;
        // Special commands are numbered 256 to 275.
        for (int n = 256; n <= 275; ++n)
            if (const dali::CommandFacts* facts = dali::commandFacts(n))
                map.insert(normal(facts->name), n);
        return map;
    }();
    return names;
}

std::optional<int> hexValue(const QString& text, int digits)
{
    if (text.size() != digits)
        return std::nullopt;
    bool ok = false;
    const int v = text.toInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // Also rejects characters such as a sign that toInt might accept, so only exactly `digits` hex
    // digits pass.
    for (const QChar c : text)
        if (!std::isxdigit(c.toLatin1()))
            return std::nullopt;
    return v;
}

std::optional<int> decimal(const QString& text, int max)
{
    // At most five digits and no sign, so toInt cannot overflow and "-1" is rejected.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text)
        if (!c.isDigit())
            return std::nullopt;
    const int v = text.toInt();
    return v <= max ? std::optional<int>(v) : std::nullopt;
}

// "A5", "G3", "ALL" -> target.
std::optional<int> targetOf(const QString& token)
{
    // Case-sensitive: "A63" gives shortAddress(63), "A64" and "G16" are rejected, and "A" alone
    // fails the size check.
    if (token == QLatin1String("ALL"))
        return target::Broadcast;
    if (token.size() >= 2 && (token[0] == QLatin1Char('A') || token[0] == QLatin1Char('G'))) {
        const bool group = token[0] == QLatin1Char('G');
        const std::optional<int> n = decimal(token.mid(1), group ? 15 : 63);
        if (n)
            return group ? target::group(*n) : target::shortAddress(*n);
    }
    return std::nullopt;
}

bool expectsAnswer(int command)
{
    const dali::CommandFacts* facts = nullptr;
    // Extended codes are looked up by type and number, and plain numbers 0–275 in the main table;
    // any other value expects no answer.
    if (code::isExtended(command))
        facts = dali::extendedCommandFacts(code::extendedType(command), code::extendedNumber(command));
    else if (command >= 0 && command <= 275)
        facts = dali::commandFacts(command);
    return facts && facts->answer != dali::AnswerKind::None;
}

} // namespace

std::optional<int> standardCommandByName(const QString& name)
{
    const QString key = normal(name);
    // A "COMMAND n" name comes first, so it never reaches the table.
    if (const auto n = numberedCommand(key))
        return n;
    const auto it = standardNames().constFind(key);
    return it == standardNames().cend() ? std::nullopt : std::optional<int>(*it);
}

std::optional<int> specialCommandByName(const QString& name)
{
    // "SPECIAL 263": a special command without a name.
    static const QRegularExpression unnamed(QStringLiteral("^SPECIAL (\\d{3})$"));
    const QRegularExpressionMatch m = unnamed.match(normal(name));
    if (m.hasMatch()) {
        const int n = m.captured(1).toInt();
        return n >= 256 && n <= 275 ? std::optional<int>(n) : std::nullopt;
    }
    const auto it = specialNames().constFind(normal(name));
    return it == specialNames().cend() ? std::nullopt : std::optional<int>(*it);
}

std::optional<int> extendedCommandByName(int deviceType, const QString& name)
{
    const QString key = normal(name);
    // Only numbers 224 to 255 are extended: "COMMAND 230" gives code::extended(type, 230), and
    // "COMMAND 100" gives nullopt.
    if (const auto n = numberedCommand(key))
        return *n >= 224 ? std::optional<int>(code::extended(deviceType, *n)) : std::nullopt;
    for (int n = 224; n <= 255; ++n) {
        const dali::CommandFacts* facts = dali::extendedCommandFacts(deviceType, n);
        if (facts && normal(facts->name) == key)
            return code::extended(deviceType, n);
    }
    return std::nullopt;
}

void RecordDecoder::reset()
{
    open_.reset();
    enabledType_ = -1;
    enabledFor_.clear();
    repeatUsed_ = false;
    enabledTwice_ = false;
}

BusEvent RecordDecoder::decode(QByteArrayView record, qint64 stampMs)
{
    // One character per byte, the same reading that MonitorTable uses for records.
    return decode(QString::fromLatin1(record), stampMs);
}

BusEvent RecordDecoder::decode(const QString& record, qint64 stampMs)
{
    BusEvent event;
    event.raw = record;
    event.stampMs = stampMs;
    // The LF of a CR LF line end, and spaces, are no part of what the record says.
    const QString text = record.trimmed();
    // Parsing fills a copy, so a failed attempt leaves nothing in the Undecoded event but raw and
    // stampMs. Both readers return false before touching the decoder's state.
    BusEvent read = event;
    if (!text.isEmpty() && (readSimple(text, read) || readFull(text, read)))
        return read;
    event.kind = EventKind::Undecoded;
    return event;
}

int RecordDecoder::typeForFrame(const QString& key)
{
    // The first frame after an enable takes the type, and its key is kept to recognise a repeat.
    if (enabledType_ >= 0 && enabledFor_.isEmpty()) {
        enabledFor_ = key;
        return enabledType_;
    }
    // The second copy of a command that is sent twice still belongs to the enabled type.
    if (enabledType_ >= 0 && key == enabledFor_ && enabledTwice_ && !repeatUsed_) {
        repeatUsed_ = true;
        return enabledType_;
    }
    enabledType_ = -1;
    enabledFor_.clear();
    repeatUsed_ = false;
    return -1;
}

void RecordDecoder::finishForward(BusEvent& e)
{
    e.kind = EventKind::Forward;
    if (open_) {
        // A new forward while a query is open means the query went unanswered.
        e.closesUnanswered = true;
        open_.reset();
    }
    if (e.command == dali::cmd::EnableDeviceTypeX && e.value >= 0) {
        enabledType_ = e.value;
        enabledFor_.clear();
        repeatUsed_ = false;
        enabledTwice_ = false;
    } else if (code::isExtended(e.command) && !repeatUsed_) {
        const dali::CommandFacts* facts =
            dali::extendedCommandFacts(code::extendedType(e.command), code::extendedNumber(e.command));
        enabledTwice_ = facts && facts->sentTwice;
    }
    e.query = expectsAnswer(e.command);
    // The query stays open until an answer, a collision or the next forward.
    if (e.query)
        open_ = Open{e.target, e.command};
}

void RecordDecoder::finishAnswer(BusEvent& e)
{
    if (open_) {
        e.target = open_->target;
        e.command = open_->command;
        open_.reset();
    } else {
        // With no open query, the target and command stay as BusEvent leaves them.
        e.orphanAnswer = true;
    }
}

bool RecordDecoder::readSimple(const QString& text, BusEvent& e)
{
    // A collision ends an open query just as an answer does.
    if (text.compare(QLatin1String("XX"), Qt::CaseInsensitive) == 0) {
        e.kind = EventKind::Collision;
        finishAnswer(e);
        return true;
    }
    if (const auto answer = hexValue(text, 2)) {
        e.kind = EventKind::Answer;
        e.value = *answer;
        finishAnswer(e);
        return true;
    }
    const auto frame = hexValue(text, 4);
    if (!frame)
        return false;
    const int a = *frame >> 8;
    const int d = *frame & 0xFF;
    const QString key = text.toUpper();
    if ((a & 1) && a >= 0xA1 && a <= 0xC7) {
        typeForFrame(key);
        // Odd address bytes 0xA1 to 0xC7 are special commands 256 to 275: "A32A" gives command 257
        // with value 42.
        e.command = 256 + (a - 0xA1) / 2;
        e.value = d;
        finishForward(e);
        return true;
    }
    // 0x0B gives shortAddress(5), 0x85 gives group 2 ((0x85 >> 1) & 0x0F), and 0xFE or 0xFF gives
    // broadcast.
    if ((a & 0x80) == 0)
        e.target = target::shortAddress(a >> 1);
    else if ((a & 0xE0) == 0x80)
        e.target = target::group((a >> 1) & 0x0F);
    else if (a == 0xFE || a == 0xFF)
        e.target = target::Broadcast;
    else
        return false;   // a reserved address byte
    const int type = typeForFrame(key);
    // An even address byte carries a level: "0AFE" is DirectArcPower to short address 5 with value
    // 254. With an enabled type, a data byte of 224 or more is an extended command.
    if ((a & 1) == 0) {
        e.command = code::DirectArcPower;
        e.value = d;
    } else if (type >= 0 && d >= 224) {
        e.command = code::extended(type, d);
    } else {
        e.command = d;
    }
    finishForward(e);
    return true;
}

bool RecordDecoder::readFull(const QString& text, BusEvent& e)
{
    static const QString AnswerWord = QStringLiteral("ANSWER ");
    // Case-sensitive, while the hex forms above ignore case.
    if (text.startsWith(AnswerWord)) {
        const QString rest = text.mid(AnswerWord.size()).trimmed();
        std::optional<int> answered;   // the target the gateway names
        if (rest == QLatin1String("COLLISION") || rest.endsWith(QLatin1String(" COLLISION"))) {
            e.kind = EventKind::Collision;
            // "A5 COLLISION" names A5; a bare "COLLISION" names no target.
            answered = targetOf(rest.section(QLatin1Char(' '), 0, 0));
        } else {
            // "A5 200 (0xC8)" gives value 200 with target A5; "17 (0x11)" names no target. The hex
            // part is not compared with the decimal.
            static const QRegularExpression value(QStringLiteral("^(?:(\\S.*)\\s+)?(\\d{1,3})\\s+\\(0x[0-9A-Fa-f]{2}\\)$"));
            const QRegularExpressionMatch m = value.match(rest);
            if (!m.hasMatch() || m.captured(2).toInt() > 255)
                return false;
            e.kind = EventKind::Answer;
            e.value = m.captured(2).toInt();
            answered = targetOf(m.captured(1));
        }
        finishAnswer(e);
        // The named target is used only for an orphan answer; an open query's target takes
        // precedence.
        if (e.orphanAnswer && answered)
            e.target = *answered;
        return true;
    }
    QString rest = text;
    const QString first = text.section(QLatin1Char(' '), 0, 0);
    if (first == QLatin1String("REG25") || first == QLatin1String("SEARCH")) {
        e.source = first == QLatin1String("REG25") ? FrameSource::Mailbox : FrameSource::Search;
        rest = text.section(QLatin1Char(' '), 1).trimmed();
    }
    return !rest.isEmpty() && readFullForward(rest, e);
}

bool RecordDecoder::readFullForward(const QString& rest, BusEvent& e)
{
    const QString head = rest.section(QLatin1Char(' '), 0, 0);
    const QString tail = rest.section(QLatin1Char(' '), 1).trimmed();
    // A leading target means a named command; anything else is read as a special command.
    if (const std::optional<int> t = targetOf(head)) {
        if (tail.isEmpty())
            return false;
        e.target = *t;
        const QString word = tail.section(QLatin1Char(' '), 0, 0);
        const QString after = tail.section(QLatin1Char(' '), 1).trimmed();
        static const QRegularExpression deviceType(QStringLiteral("^DT(\\d{1,3})$"));
        const QRegularExpressionMatch dt = deviceType.match(word);
        std::optional<int> command;
        int value = -1;
        // "A5 DAPC 254" gives DirectArcPower with value 254.
        if (word == QLatin1String("DAPC")) {
            const std::optional<int> level = decimal(after, 255);
            if (!level)
                return false;
            command = code::DirectArcPower;
            value = *level;
        } else if (dt.hasMatch() && dt.captured(1).toInt() <= 255) {
            command = extendedCommandByName(dt.captured(1).toInt(), after);
        } else {
            // The whole tail is passed, so names of several words are matched.
            command = standardCommandByName(tail);
        }
        if (!command)
            return false;
        // The key is the full text, not the hex key, so a repeat is recognised only when both
        // copies are written the same way.
        typeForFrame(rest);
        e.command = *command;
        e.value = value;
        finishForward(e);
        return true;
    }
    // A special command: its name, then its data byte.
    const qsizetype space = rest.lastIndexOf(QLatin1Char(' '));
    // "SPECIAL 263 42" gives data 42 and the name "SPECIAL 263". In "SPECIAL 263", 263 is above
    // 255 and so is not data, and the whole text matches the unnamed form.
    std::optional<int> data = space > 0 ? decimal(rest.mid(space + 1), 255) : std::nullopt;
    std::optional<int> special = specialCommandByName(data ? rest.left(space) : rest);
    if (!special)
        return false;
    typeForFrame(rest);
    e.command = *special;
    e.value = data.value_or(-1);
    finishForward(e);
    return true;
}

} // namespace brisa::monitor
