/*
 * Holds the fixed display texts of the luminaire page: the fade time and fade rate box items,
 * device type names, the eight status bit descriptions and the level label. Each table is a
 * function-local static, built on the first call and returned by reference or pointer for the rest
 * of the run.
 */
#include "core/luminaires/LuminaireTexts.h"

namespace brisa::luminaires {

const QStringList& fadeTimeItems()
{
    static const QStringList items = {
        QStringLiteral("<0,7с"), QStringLiteral("0,7с"),  QStringLiteral("1,0с"),  QStringLiteral("1,4с"),
        QStringLiteral("2,0с"),  QStringLiteral("2,8с"),  QStringLiteral("4,0с"),  QStringLiteral("5,6с"),
        QStringLiteral("8,0с"),  QStringLiteral("11,3с"), QStringLiteral("16,0с"), QStringLiteral("22,6с"),
        QStringLiteral("32,0с"), QStringLiteral("45,2с"), QStringLiteral("64,0с"), QStringLiteral("90,5с")};
    return items;
}

const QStringList& fadeRateItems()
{
    // Fifteen items, one per DALI fade rate 1..15, so rate 1 is index 0 and rate 15 is index 14.
    static const QStringList items = {
        QStringLiteral("358 steps/s"), QStringLiteral("253 steps/s"),  QStringLiteral("179 steps/s"),
        QStringLiteral("127 steps/s"), QStringLiteral("89 steps/s"),   QStringLiteral("63 steps/s"),
        QStringLiteral("45 steps/s"),  QStringLiteral("32 steps/s"),   QStringLiteral("22 steps/s"),
        QStringLiteral("16 steps/s"),  QStringLiteral("11,2 steps/s"), QStringLiteral("7,9 steps/s"),
        QStringLiteral("5,6 steps/s"), QStringLiteral("4,0 steps/s"),  QStringLiteral("2,8 steps/s")};
    return items;
}

QString deviceTypeText(int type)
{
    static const char* const names[] = {"Флуор.лампа",  "Авар.свет.",       "Газоразр.лампа", "LV-галог.лампа",
                                        "Диммер",       "DC-конвертер",     "LED-светильник", "Функ.переключ.",
                                        "Упр.цвет.темпер.", "Секвенсер"};
    // Types 0..9 index the table directly and 255 has its own name; any other value, negative
    // included, gives an empty string.
    if (type >= 0 && type <= 9)
        return QString::fromUtf8(names[type]);
    if (type == 255)
        return QStringLiteral("Мультиустройство");
    return {};
}

const StatusBit* statusBits()
{
    // Entry i describes bit i of the status byte, so this order must match the bit order.
    static const StatusBit bits[StatusBitCount] = {
        {"Статус устройства (Status of control gear):", "lCGStat_stat", "Ошибка", "Ok", "gear-failure"},
        {"Сбой лампы (Lamp failure):", "lCGStat_lamp_fail", "Ошибка", "Ok", "lamp-failure"},
        {"Лампа включена (Lamp arc power on):", "lCGStat_lamp_dap_on", "Вкл.", "Выкл.", "lamp-on"},
        {"Ошибка границ (Limit error):", "lCGStat_limit_err", "Ошибка", "Ok", "limit-error"},
        {"Идет процесс затухания (Fade running):", "lCGStat_fade_run", "Да", "Нет", "fade-running"},
        {"Устройство в состоянии сброса (Reset state):", "lCGStat_reset", "Да", "Нет", "reset-state"},
        {"Отсутствует короткий адрес (Missing short address):", "lCGStat_short_addr", "Да", "Нет",
         "missing-short-address"},
        {"Сбой питания (Power failure):", "lCGStat_power_fail", "Да", "Нет", "power-failure"},
    };
    return bits;
}

QString statusText(int bit, int statusByte)
{
    // `bit` must be 0..7, since it indexes the eight-entry table unchecked. Example: status byte
    // 0x02 with bit 1 gives "Ошибка", with bit 0 gives "Ok".
    const StatusBit& b = statusBits()[bit];
    return QString::fromUtf8(((statusByte >> bit) & 1) ? b.setText : b.clearText);
}

// 255 and anything larger read "MASK"; negative values print as plain numbers.
QString levelText(int level) { return level > 254 ? QStringLiteral("MASK") : QString::number(level); }

} // namespace brisa::luminaires
