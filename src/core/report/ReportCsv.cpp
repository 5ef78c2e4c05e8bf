/*
 * Builds the report's spreadsheet bytes: the byte-order mark, a header row, then one row per entry
 * of report.devices in the order the report holds them, and a second table when the report has
 * emergency units. Every text goes through the csv helpers before csv::row joins it, and each
 * joined row is appended as UTF-8 to one buffer that is returned whole.
 */
#include "core/report/ReportCsv.h"

#include "core/platform/CsvText.h"

#include <QStringList>

namespace brisa::report {

QByteArray reportCsv(const CommissioningReport& report)
{
    QStringList header{QStringLiteral("Адрес"),
                       QStringLiteral("Тип"),
                       QStringLiteral("Название"),
                       QStringLiteral("Группы"),
                       QStringLiteral("Мин. уровень"),
                       QStringLiteral("Макс. уровень"),
                       QStringLiteral("Уровень при сбое"),
                       QStringLiteral("Уровень при включении"),
                       QStringLiteral("Время перехода"),
                       QStringLiteral("Скорость перехода")};
    // One column per scene, numbered from 0; the device rows add one field per entry of r.scenes,
    // so the columns line up only while each record holds SceneCount scenes.
    for (int k = 0; k < profiles::SceneCount; ++k)
        header << QStringLiteral("Сцена %1").arg(k);
    header << QStringLiteral("Версия ПО") << QStringLiteral("Цветовая температура, К");
    header << QStringLiteral("GTIN") << QStringLiteral("Серийный номер");

    QByteArray out = csv::ByteOrderMark;
    auto row = [&out](const QStringList& fields) { out += csv::row(fields).toUtf8(); };
    // The header texts are quoted in place where needed, before the single call to row.
    for (QString& h : header)
        h = csv::field(h);
    row(header);
    // Each device gives one row in the header's order: its settings record, its scenes, then
    // firmware, colour temperature, GTIN and serial number.
    for (const ReportDevice& d : report.devices) {
        const profiles::ProfileRecord& r = d.settings;
        // The device's name is the one text typed by a person; the rest is the program's own.
        QStringList fields{QString::number(r.address),
                           csv::field(typeText(r.type)),
                           csv::textField(r.name),
                           csv::field(groupsText(r)),
                           csv::field(levelText(r.minLevel)),
                           csv::field(levelText(r.maxLevel)),
                           csv::field(levelText(r.systemFailureLevel)),
                           csv::field(levelText(r.powerOnLevel)),
                           csv::field(valueText(r.fadeTime)),
                           csv::field(valueText(r.fadeRate))};
        // Scene levels are printed with the same level text as the other levels.
        for (int level : r.scenes)
            fields << csv::field(levelText(level));
        fields << csv::field(firmwareText(d)) << csv::field(colourTemperatureText(d));
        fields << csv::field(gtinText(d)) << csv::field(serialNumberText(d));
        row(fields);
    }
    if (!report.emergency.empty()) {
        // The emergency section after the devices: an empty row, its title, its own header.
        out += "\r\n";
        row({QStringLiteral("Аварийное освещение")});
        row({QStringLiteral("Адрес"), QStringLiteral("Неисправности"), QStringLiteral("Заряд батареи"),
             QStringLiteral("Функциональный тест"), QStringLiteral("Тест продолжительности")});
        // One row per emergency unit, in the report's order; the address goes in as a plain
        // number, unquoted.
        for (const ReportEmergencyUnit& unit : report.emergency)
            row({QString::number(unit.address), csv::field(emergencyFailuresText(unit)),
                 csv::field(emergency::chargeText(unit.batteryCharge)), csv::field(emergencyTestText(unit.lastFunctionTest)),
                 csv::field(emergencyTestText(unit.lastDurationTest))});
    }
    return out;
}

} // namespace brisa::report
