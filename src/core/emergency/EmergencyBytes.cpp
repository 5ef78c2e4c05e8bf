/*
 * Turns the state bytes of device type 1 into Russian texts for display, plus English failure
 * words for the command line. Each bit list comes from an eight-name table indexed by bit number,
 * so every table must keep the order of the bit constants in the header. The single-value texts
 * take an optional answer and show "--" when there is none.
 */
#include "core/emergency/EmergencyBytes.h"

#include <array>

namespace brisa::emergency {

namespace {

using Names = std::array<const char*, 8>;

// Only bits 0..7 are read, lowest first; for example, 0x05 gives names[0] then names[2].
QStringList setBits(int byte, const Names& names)
{
    QStringList out;
    for (int bit = 0; bit < 8; ++bit)
        if ((byte >> bit) & 1)
            out << QString::fromUtf8(names[static_cast<std::size_t>(bit)]);
    return out;
}

// Entries are ordered lowest bit first, matching mode::Rest through mode::HardwiredSwitchOn.
const Names modeNames{"режим покоя",
                      "нормальный режим",
                      "аварийный режим",
                      "продлённый аварийный режим",
                      "идёт функциональный тест",
                      "идёт тест продолжительности",
                      "активен вход запрета",
                      "включено выключателем"};
const Names featureNames{"встроенный аварийный блок",
                         "постоянного действия",
                         "переключаемый постоянного действия",
                         "автоматические тесты",
                         "настраиваемый аварийный уровень",
                         "вход запрета",
                         "физический выбор",
                         "повторное включение в режиме покоя"};
const Names failureNames{"неисправность цепи",
                         "батарея не держит номинальное время",
                         "неисправность батареи",
                         "неисправность аварийной лампы",
                         "функциональный тест задержан сверх срока",
                         "тест продолжительности задержан сверх срока",
                         "функциональный тест не пройден",
                         "тест продолжительности не пройден"};
const Names statusNames{"запрет аварийного режима",
                        "функциональный тест выполнен",
                        "тест продолжительности выполнен",
                        "батарея заряжена",
                        "функциональный тест ожидает запуска",
                        "тест продолжительности ожидает запуска",
                        "идёт идентификация",
                        "выбран физически"};
const Names failureEnglish{"circuit failure",
                           "battery duration failure",
                           "battery failure",
                           "emergency lamp failure",
                           "function test max delay exceeded",
                           "duration test max delay exceeded",
                           "function test failed",
                           "duration test failed"};

} // namespace

QStringList modeTexts(int byte) { return setBits(byte, modeNames); }
QStringList featureTexts(int byte) { return setBits(byte, featureNames); }
QStringList failureTexts(int byte) { return setBits(byte, failureNames); }
QStringList statusTexts(int byte) { return setBits(byte, statusNames); }

QStringList failureWords(int byte, bool all)
{
    // failure::Faults keeps bits 0..3, so 0x44 gives only "battery failure", or also "function
    // test failed" when `all` is set.
    return setBits(all ? byte : (byte & failure::Faults), failureEnglish);
}

QString modeText(std::optional<int> m)
{
    if (!m)
        return QStringLiteral("--");
    // The checks run in priority order, so a running test outranks the emergency bits; 0x14 gives
    // "функциональный тест".
    if (*m & mode::FunctionTestRunning)
        return QStringLiteral("функциональный тест");
    if (*m & mode::DurationTestRunning)
        return QStringLiteral("тест продолжительности");
    if (*m & mode::ExtendedEmergency)
        return QStringLiteral("продлённый аварийный режим");
    if (*m & mode::Emergency)
        return QStringLiteral("аварийный режим");
    if (*m & mode::Rest)
        return QStringLiteral("покой");
    if (*m & mode::Normal)
        return QStringLiteral("норма");
    // Reached for 0 or a byte with only the inhibit or switch bits set.
    return QStringLiteral("неизвестен (%1)").arg(*m);
}

QString chargeText(std::optional<int> charge)
{
    if (!charge)
        return QStringLiteral("--");
    if (*charge == 255)
        return QStringLiteral("неизвестно");
    // The +127 rounds to the nearest percent: 127 gives 12827/254 = 50, and 254 gives 100.
    return QStringLiteral("%1 %").arg((*charge * 100 + 127) / 254);
}

QString minutesText(std::optional<int> units)
{
    if (!units)
        return QStringLiteral("--");
    // Each unit is two minutes, so 90 gives "180 мин".
    return QStringLiteral("%1 мин").arg(*units * 2);
}

QString nextTestText(std::optional<int> quarters)
{
    if (!quarters)
        return QStringLiteral("--");
    if (*quarters == 0)
        return QStringLiteral("сейчас");
    // The time splits into days, hours and minutes; 13 quarters is 195 minutes, "через 3 ч 15
    // мин", and 100 quarters is 1500 minutes, "через 1 дн 1 ч".
    const int minutes = *quarters * 15;
    const int days = minutes / (24 * 60);
    const int hours = minutes / 60 % 24;
    const int rest = minutes % 60;
    // Zero parts are left out.
    QString text = QStringLiteral("через");
    if (days > 0)
        text += QStringLiteral(" %1 дн").arg(days);
    if (hours > 0)
        text += QStringLiteral(" %1 ч").arg(hours);
    if (rest > 0)
        text += QStringLiteral(" %1 мин").arg(rest);
    return text;
}

QString testKindWord(TestKind kind)
{
    // Any kind other than Function gives the duration word.
    return kind == TestKind::Function ? QStringLiteral("function") : QStringLiteral("duration");
}

QString testKindText(TestKind kind)
{
    return kind == TestKind::Function ? QStringLiteral("функциональный тест") : QStringLiteral("тест продолжительности");
}

} // namespace brisa::emergency
