#include "core/monitor/TrafficFilter.h"

#include <algorithm>

namespace brisa::monitor {
namespace {

// A name or a part of one as compared: dashes as spaces, runs of spaces as one, no control
// characters, upper case.
QString nameForm(const QString& text)
{
    QString n;
    n.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('-'))
            n += QLatin1Char(' ');
        else if (c.category() != QChar::Other_Control)
            n += c;
    }
    return n.simplified().toUpper();
}

struct NamedCode {
    int code;
    QString name; // in nameForm
};

// Every code a record can carry with a name, made once.
const std::vector<NamedCode>& namedCodes()
{
    static const std::vector<NamedCode> codes = [] {
        std::vector<NamedCode> all;
        const auto add = [&](int c) {
            const QString name = commandName(c);
            if (!name.isEmpty())
                all.push_back({c, nameForm(name)});
        };
        for (int c = 0; c <= 275; ++c)
            add(c);
        add(code::DirectArcPower);
        for (int type = 0; type <= 255; ++type)
            for (int c = 224; c <= 255; ++c)
                add(code::extended(type, c));
        std::sort(all.begin(), all.end(), [](const NamedCode& a, const NamedCode& b) { return a.code < b.code; });
        return all;
    }();
    return codes;
}

// The text part as matched: without control characters.
QString textForm(const QString& text)
{
    QString t;
    t.reserve(text.size());
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control)
            t += c;
    return t;
}

QChar asciiUpper(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('z') ? QChar(c.unicode() - 'a' + 'A') : c;
}

bool contains(const std::vector<int>& sorted, int code)
{
    return std::binary_search(sorted.begin(), sorted.end(), code);
}

} // namespace

bool TrafficFilter::isEmpty() const
{
    return !fromMs && !toMs && !target && command.isEmpty() && !answersOnly && !collisionsOnly && text.isEmpty();
}

bool TrafficFilter::matches(const BusEvent& event) const
{
    return TrafficMatch(*this).matches(event);
}

TrafficMatch::TrafficMatch(const TrafficFilter& filter)
    : filter_(filter)
    , text_(textForm(filter.text))
    , textCodes_(commandsNamed(filter.text))
{
    if (!nameForm(filter.command).isEmpty())
        commandCodes_ = commandsNamed(filter.command);
}

bool TrafficMatch::matches(const BusEvent& event) const
{
    if (filter_.fromMs && event.stampMs < *filter_.fromMs)
        return false;
    if (filter_.toMs && event.stampMs > *filter_.toMs)
        return false;
    if (filter_.target && event.target != *filter_.target)
        return false;
    if (filter_.collisionsOnly) {
        if (event.kind != EventKind::Collision)
            return false;
    } else if (filter_.answersOnly && event.kind != EventKind::Answer && event.kind != EventKind::Collision) {
        return false;
    }
    if (commandCodes_ && !contains(*commandCodes_, event.command))
        return false;
    if (!text_.isEmpty() && !holdsText(event.raw, text_) && !contains(textCodes_, event.command))
        return false;
    return true;
}

std::vector<int> commandsNamed(const QString& part)
{
    const QString p = nameForm(part);
    std::vector<int> codes;
    if (p.isEmpty())
        return codes;
    for (const NamedCode& n : namedCodes())
        if (n.name.contains(p))
            codes.push_back(n.code);
    return codes;
}

bool holdsText(const QString& text, const QString& part)
{
    if (part.isEmpty())
        return true;
    const qsizetype last = text.size() - part.size();
    for (qsizetype i = 0; i <= last; ++i) {
        qsizetype k = 0;
        while (k < part.size() && asciiUpper(text[i + k]) == asciiUpper(part[k]))
            ++k;
        if (k == part.size())
            return true;
    }
    return false;
}

} // namespace brisa::monitor
