#include "core/report/ReportCsv.h"

#include <QStringList>

namespace brisa::report {

namespace {

QString csvField(QString text)
{
    if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n'))
        || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

} // namespace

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
    for (int k = 0; k < profiles::SceneCount; ++k)
        header << QStringLiteral("Сцена %1").arg(k);
    header << QStringLiteral("Версия ПО") << QStringLiteral("Цветовая температура, К");

    QByteArray out("\xEF\xBB\xBF");
    auto row = [&out](const QStringList& fields) {
        QStringList quoted;
        for (const QString& f : fields)
            quoted << csvField(f);
        out += quoted.join(QLatin1Char(';')).toUtf8() + "\r\n";
    };
    row(header);
    for (const ReportDevice& d : report.devices) {
        const profiles::ProfileRecord& r = d.settings;
        QStringList fields{QString::number(r.address),
                           typeText(r.type),
                           r.name,
                           groupsText(r),
                           levelText(r.minLevel),
                           levelText(r.maxLevel),
                           levelText(r.systemFailureLevel),
                           levelText(r.powerOnLevel),
                           valueText(r.fadeTime),
                           valueText(r.fadeRate)};
        for (int level : r.scenes)
            fields << levelText(level);
        fields << firmwareText(d) << colourTemperatureText(d);
        row(fields);
    }
    if (!report.emergency.empty()) {
        // The emergency section after the devices: an empty row, its title, its own header.
        out += "\r\n";
        row({QStringLiteral("Аварийное освещение")});
        row({QStringLiteral("Адрес"), QStringLiteral("Неисправности"), QStringLiteral("Заряд батареи"),
             QStringLiteral("Функциональный тест"), QStringLiteral("Тест продолжительности")});
        for (const ReportEmergencyUnit& unit : report.emergency)
            row({QString::number(unit.address), emergencyFailuresText(unit), emergency::chargeText(unit.batteryCharge),
                 emergencyTestText(unit.lastFunctionTest), emergencyTestText(unit.lastDurationTest)});
    }
    return out;
}

} // namespace brisa::report
