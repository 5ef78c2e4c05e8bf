/*
 * Turns raw answers of the Quadris sensor into the texts and chooser lists the pages show. State
 * codes are split into activity and mode nibbles, rate and fade codes are looked up in fixed
 * tables, and memory-bank bytes become model, lens, version and serial texts. Group bitmasks
 * reduce to the lowest group. Every function is pure, and a missing answer yields "--" or nullopt
 * rather than a guess.
 */
#include "core/sensors/QuadrisCodes.h"

#include <algorithm>

namespace brisa::sensors {

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

QStringList list(std::initializer_list<const char*> texts)
{
    QStringList l;
    for (const char* t : texts)
        l << u(t);
    return l;
}

// Rate values 0..15 select the entry value / 2, and 15 its own one.
template <std::size_t N>
QString byRateValue(int value, const char* const (&texts)[N])
{
    // The clamp keeps any code on a table entry: -3 reads entry 0 and 20 reads entry N-1 (15
    // here), so a bad reply can never index outside the array.
    return u(texts[std::clamp(value, 0, static_cast<int>(N) - 1)]);
}

} // namespace

QString stateText(int code)
{
    // Code 0x22 traces to activity 2, mode 2, the constant-light text. A mode without a case
    // returns an empty string, and activities 0 and 5..15 take the default branch.
    const int activity = (code >> 4) & 0x0F;
    const int mode = code & 0x0F;
    switch (activity) {
    case 1: return u("Включает свет");
    case 2:
        switch (mode) {
        case 0: return u("Свет включен");
        case 2: return u("Режим Constant Light");
        case 3: return u("Не управляет яркостью");
        default: return {};
        }
    case 3: return u("Выключает свет");
    case 4: return u("Ориентир. освещение");
    default:
        switch (mode) {
        case 0: return u("Ожидает движения");
        case 2: return u("Режим Constant Light");
        default: return {};
        }
    }
}

QString holdTimeLabel(int rateValue)
{
    // The sixteen label entries stand against the eight items of holdTimeItems(): rate 9 reads the
    // tenth entry, the same text as chooser item 4.
    static const char* const texts[] = {"30 сек", "30 сек", "1 мин",  "1 мин",  "2 мин",  "2 мин",  "5 мин",  "5 мин",
                                        "10 мин", "10 мин", "15 мин", "15 мин", "30 мин", "30 мин", "60 мин", "5 мин"};
    return byRateValue(rateValue, texts);
}

QString correctionRateLabel(int rateValue)
{
    static const char* const texts[] = {"10 ком./с",  "10 ком./с",  "5 ком./с",   "5 ком./с",   "4 ком./с",  "4 ком./с",
                                        "2 ком./с",   "2 ком./с",   "1 ком./с",   "1 ком./с",   "1 ком./2с", "1 ком./2с",
                                        "1 ком./3с",  "1 ком./3с",  "1 ком./5с",  "1 ком./с"};
    return byRateValue(rateValue, texts);
}

QString fadeTimeLabel(int fadeCode)
{
    // Unlike the rate tables, fade codes map one to one onto the sixteen fadeTimeItems() entries.
    static const char* const texts[] = {"Мгновенно", "0,7 сек",  "1,0 сек",  "1,4 сек",  "2,0 сек",  "2,8 сек",
                                        "4,0 сек",   "5,6 сек",  "8,0 сек",  "11,3 сек", "16,0 сек", "22,6 сек",
                                        "32,0 сек",  "45,2 сек", "64,0 сек", "90,5 сек"};
    return byRateValue(fadeCode, texts);
}

QStringList holdTimeItems()
{
    return list({"30 секунд", "1 минута", "2 минуты", "5 минут", "10 минут", "15 минут", "30 минут", "60 минут"});
}

QStringList correctionRateItems()
{
    return list({"10 команд в секунду", "5 команд в секунду", "4 команды в секунду", "2 команды в секунду",
                 "1 команда в секунду", "1 команда в 2 секунды", "1 команда в 3 секунды", "1 команда в 5 секунд"});
}

QStringList fadeTimeItems()
{
    return list({"Мгновенно", "0,7с", "1,0с", "1,4с", "2,0с", "2,8с", "4,0с", "5,6с", "8,0с", "11,3с", "16,0с", "22,6с",
                 "32,0с", "45,2с", "64,0с", "90,5с"});
}

QString modelText(std::optional<int> location128, std::optional<int> location129)
{
    // An optional compared with 2 is false when empty, so a silent location 128 gives "--".
    // Location 129 answering anything but 2, or nothing, gives QDS1.
    if (location128 != 2)
        return QStringLiteral("--");
    return location129 == 2 ? QStringLiteral("QDS2") : QStringLiteral("QDS1");
}

QString lensText(const QString& model, std::optional<int> location130)
{
    if (model != QStringLiteral("QDS2"))
        return QStringLiteral("--");
    // A missing location 130 falls to the second lens text, not to "--".
    return location130 == 1 ? u("Круговой") : u("Эллиптический");
}

QString versionText(std::optional<int> major, std::optional<int> minor)
{
    if (!major || !minor)
        return QStringLiteral("--");
    // For example, major 1 and minor 4 give "v1.4".
    return QStringLiteral("v%1.%2").arg(*major).arg(*minor);
}

QString serialText(const std::optional<int> (&bytes)[8])
{
    QString text;
    for (int i = 0; i < 8; ++i) {
        if (!bytes[i])
            return QStringLiteral("--");
        // Each byte is masked to 0..255 and printed as two zero-padded uppercase hex digits. A
        // missing byte drops the digits already built and returns "--".
        text += QStringLiteral("%1").arg(*bytes[i] & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
        if (i == 1 || i == 3 || i == 5)
            text += QLatin1Char('-');
    }
    return text;
}

std::optional<int> lowestGroup(std::optional<int> groups0To7, std::optional<int> groups8To15)
{
    // The second mask is consulted only when the first is zero. For example, 0x0C gives 2 whatever
    // the second answer is; 0 with 0x01 gives 8; both zero give NoGroup (16).
    if (!groups0To7)
        return std::nullopt;
    for (int g = 0; g < 8; ++g)
        if (*groups0To7 & (1 << g))
            return g;
    if (!groups8To15)
        return std::nullopt;
    for (int g = 0; g < 8; ++g)
        if (*groups8To15 & (1 << g))
            return 8 + g;
    return NoGroup;
}

QString valueOrDashes(std::optional<int> value)
{
    return value ? QString::number(*value) : QStringLiteral("--");
}

} // namespace brisa::sensors
