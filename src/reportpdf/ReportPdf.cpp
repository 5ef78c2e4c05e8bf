/*
 * Builds a commissioning report as one HTML string and prints it to PDF. reportHtml joins the
 * title page, a page break, then the devices, groups, sensors, emergency, gateway and plan
 * sections. The gateway, sensors, emergency and plan sections return an empty string when they
 * have nothing to show, while the devices and groups sections print a "none" line instead.
 * reportPdf loads that HTML into a QTextDocument, reapplies column widths that the HTML import
 * drops, and prints it through QPdfWriter into an in-memory buffer. writeReportPdf then stores
 * those bytes at a path. Any value equal to NoAnswer is shown as a red "--".
 */
#include "reportpdf/ReportPdf.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <vector>

namespace brisa::report {

namespace {

// Every Russian label and literal goes through this, so the source text must be UTF-8.
QString u(const char* text) { return QString::fromUtf8(text); }

// Names, labels and values can contain <, > or &; without escaping they would break the table
// markup.
QString esc(const QString& text) { return text.toHtmlEscaped(); }

// "--" marked so that a reader sees it at once.
QString cell(const QString& text)
{
    // Only a cell whose whole text equals NoAnswer turns red; any other text, even one containing
    // "--", is only escaped.
    if (text == u(NoAnswer))
        return QStringLiteral("<span style=\"color:#C61800\">--</span>");
    return esc(text);
}

// Cells are inserted as given, so callers must pass escaped text or markup they built themselves.
// A header row uses th, which takes the grey background from the style in reportHtml.
QString row(const QStringList& cells, bool header = false)
{
    const QString tag = header ? QStringLiteral("th") : QStringLiteral("td");
    QString out = QStringLiteral("<tr>");
    for (const QString& c : cells)
        out += QStringLiteral("<%1>%2</%1>").arg(tag, c);
    return out + QStringLiteral("</tr>");
}

// The width goes into the HTML attribute, but the Qt import drops per-cell widths; setColumnWidths
// sets the column split afterwards.
QString tableStart(int widthPercent = 100)
{
    return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"%1%\" "
                          "style=\"border-collapse:collapse; border-color:#808080\">")
        .arg(widthPercent);
}

// An empty string for a source value outside the three cases.
QString sourceText(const CommissioningReport& r)
{
    switch (r.source) {
    case ReportSource::Line: return u("линия DALI (опрос устройств)");
    case ReportSource::ProfileFile: return u("профиль сети ") + r.sourceFile;
    case ReportSource::EditorStore: return u("редактор профилей");
    }
    return QString();
}

// A two-column table of label and value, followed by a separate two-column table of signature
// lines; both get the 45/55 split from columnWidths.
QString titlePage(const CommissioningReport& r)
{
    QString h;
    h += QStringLiteral("<h1 align=\"center\">%1</h1>").arg(u("Отчет о наладке"));
    h += QStringLiteral("<h2 align=\"center\">%1</h2>").arg(esc(r.site.isEmpty() ? u("Объект без названия") : r.site));
    h += QStringLiteral("<p align=\"center\">%1</p><br/>")
             .arg(esc(r.created.toString(QStringLiteral("dd.MM.yyyy HH:mm"))));
    h += tableStart();
    // Each label is escaped, and each value goes through cell, so a missing gateway field shows as
    // a red "--".
    auto line = [&](const char* label, const QString& value) { h += row({esc(u(label)), cell(value)}); };
    line("Дата отчета", r.created.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    line("Источник данных", sourceText(r));
    if (r.gateway) {
        const GatewayIdentity& g = *r.gateway;
        line("Шлюз", optionalText(g.type));
        line("Версия ПО шлюза", optionalText(g.firmware));
        line("MAC-адрес", optionalText(g.mac));
        line("IP-адрес", optionalText(g.ip));
        // The port is optional: its number, or NoAnswer when it was not read.
        line("Порт Modbus TCP", g.port ? QString::number(*g.port) : u(NoAnswer));
    } else {
        // Without gateway identity the text depends on the source. A line read with no gateway
        // means the USB programmer; any other source means the line was never polled.
        line("Шлюз", r.source == ReportSource::Line ? u("программатор DALI-USB (без сетевых настроек)")
                                                     : u("нет сведений (отчет без опроса линии)"));
    }
    line("Программа", QStringLiteral("Brisa Configurator v") + r.programVersion);
    line("Устройств", QString::number(r.devices.size()));
    // This row appears only when the report carries a plan comparison.
    if (r.plan)
        line("Отличий от плана", QString::number(r.plan->differences.size()));
    // Built without line() because its value is bold markup, which cell would escape.
    h += row({esc(u("Значений без ответа (\"--\")")),
              QStringLiteral("<b>%1</b>").arg(r.unansweredCount())});
    h += QStringLiteral("</table>");
    h += QStringLiteral("<br/><br/><br/><table width=\"100%\"><tr><td>%1 ____________________</td>"
                        "<td align=\"right\">%2 ____________________</td></tr></table>")
             .arg(u("Наладку выполнил:"), u("Принял:"));
    return h;
}

// The optional columns are chosen once for the whole table, so every row has the same count of
// cells. The base table has 11 columns, 12 if any device was asked for colour temperature, and 2
// more if any device was asked for identity. For example, 14 columns with both, while columnWidths
// only knows 11 and 12, so wider tables keep Qt's own widths.
QString devicesSection(const CommissioningReport& r)
{
    bool colour = false;
    for (const ReportDevice& d : r.devices)
        colour = colour || d.colourTemperatureAsked;
    QString h = QStringLiteral("<h2>%1</h2>").arg(u("Устройства"));
    // No devices: the heading and a sentence, no table.
    if (r.devices.empty())
        return h + QStringLiteral("<p>%1</p>").arg(u("Устройств нет."));
    h += tableStart();
    QStringList head{u("Адрес"), u("Тип"), u("Название"), u("Группы"), u("Мин."), u("Макс."), u("Сбой"), u("Вкл."),
                     u("Переход"), u("Сцены"), u("ПО")};
    if (colour)
        head << u("Цвет. темп., К");
    bool identity = false;
    for (const ReportDevice& d : r.devices)
        identity = identity || d.identityAsked;
    if (identity)
        head << u("Серийный номер") << u("GTIN");
    // Headers are escaped in place, because row() does not escape.
    for (QString& c : head)
        c = esc(c);
    h += row(head, true);
    for (const ReportDevice& d : r.devices) {
        const profiles::ProfileRecord& s = d.settings;
        // In the scenes cell every "--" in the text gets the red span, not only a cell that equals
        // NoAnswer as a whole.
        QStringList cells{cell(QStringLiteral("A%1").arg(s.address)),
                          cell(typeText(s.type)),
                          cell(s.name),
                          cell(groupsText(s)),
                          cell(levelText(s.minLevel)),
                          cell(levelText(s.maxLevel)),
                          cell(levelText(s.systemFailureLevel)),
                          cell(levelText(s.powerOnLevel)),
                          cell(fadeText(s)),
                          cell(scenesText(s)).replace(QStringLiteral("--"),
                                                      QStringLiteral("<span style=\"color:#C61800\">--</span>")),
                          cell(firmwareText(d))};
        if (colour)
            cells << cell(colourTemperatureText(d));
        if (identity)
            cells << cell(serialNumberText(d)) << cell(gtinText(d));
        h += row(cells);
    }
    h += QStringLiteral("</table>");
    // A legend in small type that explains the abbreviated column headers and "--".
    h += QStringLiteral("<p style=\"font-size:7pt\">%1</p>")
             .arg(esc(u("Мин., Макс., Сбой, Вкл.: минимальный и максимальный уровни, уровни при сбое и при "
                        "включении. Переход: время / скорость перехода. Сцены: номер=уровень, сцены MASK не "
                        "показаны. ПО: версия ПО. Серийный номер и GTIN: из банка памяти 0. \"--\": устройство не ответило.")));
    return h;
}

QString gatewaySection(const CommissioningReport& r)
{
    // The section is left out when there is no gateway identity or no settings were read.
    if (!r.gateway || r.gateway->settings.empty())
        return QString();
    QString h = QStringLiteral("<h2>%1</h2>").arg(u("Настройки шлюза")) + tableStart(70);
    for (const ReportField& f : r.gateway->settings)
        h += row({esc(f.label), cell(optionalText(f.value))});
    return h + QStringLiteral("</table>");
}

QString groupsSection(const CommissioningReport& r)
{
    QString h = QStringLiteral("<h2>%1</h2>").arg(u("Группы"));
    QString rows;
    // A group with neither members nor a name is skipped. A named group with no members shows
    // "Нет".
    for (const ReportGroup& g : r.groups()) {
        if (g.members.empty() && g.name.isEmpty())
            continue;
        QStringList members;
        for (int a : g.members)
            members << QStringLiteral("A%1").arg(a);
        rows += row({QString::number(g.number), esc(g.name),
                     esc(members.isEmpty() ? u("Нет") : members.join(QStringLiteral(", ")))});
    }
    // When every group was skipped, only the heading and "no groups" are shown, and no table with
    // just a header.
    if (rows.isEmpty())
        return h + QStringLiteral("<p>%1</p>").arg(u("Групп нет."));
    return h + tableStart() + row({u("Группа"), u("Название"), u("Участники")}, true) + rows +
           QStringLiteral("</table>");
}

// One small two-column table per device that has sensor settings, each under its own heading with
// the address, type and name.
QString sensorsSection(const CommissioningReport& r)
{
    QString h;
    for (const ReportDevice& d : r.devices) {
        if (d.sensorSettings.empty())
            continue;
        h += QStringLiteral("<h3>A%1 %2 %3</h3>")
                 .arg(d.settings.address)
                 .arg(esc(typeText(d.settings.type)), esc(d.settings.name));
        h += tableStart(70);
        for (const ReportField& f : d.sensorSettings)
            h += row({esc(f.label), cell(optionalText(f.value))});
        h += QStringLiteral("</table>");
    }
    // The section heading is added only when at least one device produced a table.
    if (h.isEmpty())
        return QString();
    return QStringLiteral("<h2>%1</h2>").arg(u("Датчики")) + h;
}

// The emergency units: failures, charge and the latest tests; a unit with a failure, no answer or
// a test that did not pass in red.
QString emergencySection(const CommissioningReport& r)
{
    // No emergency units: the whole section is left out.
    if (r.emergency.empty())
        return QString();
    QString h = QStringLiteral("<h2>%1</h2>").arg(u("Аварийное освещение")) + tableStart();
    h += row({u("Адрес"), u("Неисправности"), u("Заряд батареи"), u("Функциональный тест"), u("Тест продолжительности")}, true);
    // The text is escaped either way; only a failed value gets the red bold span.
    const auto red = [](const QString& text, bool failed) {
        return failed ? QStringLiteral("<span style=\"color:#C61800\"><b>%1</b></span>").arg(esc(text)) : esc(text);
    };
    for (const ReportEmergencyUnit& unit : r.emergency) {
        // A test with no record does not count as failed.
        const auto testFailed = [](const std::optional<emergency::TestRecord>& t) { return t && t->failed(); };
        // A unit that gave no failure answer counts as faulty, so its failure column is red too.
        // Otherwise any bit set in the Faults mask marks it.
        const bool faults = !unit.failure || (*unit.failure & emergency::failure::Faults) != 0;
        h += row({red(QStringLiteral("A%1").arg(unit.address), unit.failed()), red(emergencyFailuresText(unit), faults),
                  cell(emergency::chargeText(unit.batteryCharge)),
                  red(emergencyTestText(unit.lastFunctionTest), testFailed(unit.lastFunctionTest)),
                  red(emergencyTestText(unit.lastDurationTest), testFailed(unit.lastDurationTest))});
    }
    return h + QStringLiteral("</table>");
}

QString planSection(const CommissioningReport& r)
{
    // Shown only when the report was compared with a plan.
    if (!r.plan)
        return QString();
    QString h = QStringLiteral("<h2>%1</h2><p>%2</p>")
                    .arg(u("Сравнение с планом"), esc(u("План: ") + r.plan->planFile));
    // A plan with no differences gets a single green line and no list.
    if (r.plan->differences.empty())
        return h + QStringLiteral("<p style=\"color:#008000\"><b>%1</b></p>").arg(u("Линия совпадает с планом."));
    h += QStringLiteral("<p><b>%1</b></p><ul>").arg(u("Отличий: %1").arg(r.plan->differences.size()));
    for (const profiles::PlanDifference& d : r.plan->differences)
        h += QStringLiteral("<li style=\"color:#C61800\">%1</li>").arg(esc(differenceText(d)));
    return h + QStringLiteral("</ul>");
}

// Column widths (percent of the page) by the number of columns of a table: the devices (with and
// without the colour temperature), the groups, and the two-column lists.
QList<QTextLength> columnWidths(int columns)
{
    // Each list adds up to 100 percent. Any other column count gets an empty list, and
    // setColumnWidths then leaves that table alone.
    std::vector<double> percent;
    switch (columns) {
    case 11: percent = {6, 8, 17, 7, 7, 7, 7, 7, 7, 19, 8}; break;
    case 12: percent = {6, 7, 15, 6, 6, 6, 6, 6, 7, 17, 7, 11}; break;
    case 5: percent = {8, 30, 12, 25, 25}; break;
    case 3: percent = {10, 30, 60}; break;
    case 2: percent = {45, 55}; break;
    default: break;
    }
    QList<QTextLength> widths;
    for (double p : percent)
        widths << QTextLength(QTextLength::PercentageLength, p);
    return widths;
}

// Qt's HTML import does not keep the cells' widths: each table gets its columns' widths here.
void setColumnWidths(QTextDocument& document)
{
    // Only the frames directly under the root frame are visited, which is where the tables written
    // by reportHtml end up.
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        // Tables are told apart only by their column count. For example, the title page tables and
        // the gateway and sensor tables all have 2 columns and get 45/55.
        const QList<QTextLength> widths = columnWidths(table->columns());
        if (widths.isEmpty())
            continue;
        QTextTableFormat format = table->format();
        format.setColumnWidthConstraints(widths);
        table->setFormat(format);
    }
}

} // namespace

// The page-break div puts the title page on a page of its own. The style sheet gives header cells
// their grey background and spaces out section headings.
QString reportHtml(const CommissioningReport& report)
{
    QString h = QStringLiteral("<html><head><meta charset=\"utf-8\"/><style>"
                               "th { background-color:#C0C0C0; } h2 { margin-top:12px; }"
                               "</style></head><body>");
    h += titlePage(report);
    h += QStringLiteral("<div style=\"page-break-before:always\"></div>");
    h += devicesSection(report);
    h += groupsSection(report);
    h += sensorsSection(report);
    h += emergencySection(report);
    h += gatewaySection(report);
    h += planSection(report);
    return h + QStringLiteral("</body></html>");
}

QByteArray reportPdf(const CommissioningReport& report, QString* problem)
{
    // QTextDocument printing and QPdfWriter need a GUI application. Under a bare QCoreApplication
    // the result is empty bytes, and a reason when `problem` is not null.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (problem)
            *problem = u("PDF создается только в программе с графическим интерфейсом");
        return {};
    }
    // The PDF is written into `bytes` through the buffer, so nothing touches the disk here.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        // At 300 dpi on A4 with 15 mm margins on each side.
        writer.setResolution(300);
        writer.setTitle(u("Отчет о наладке") + (report.site.isEmpty() ? QString() : u(": ") + report.site));
        writer.setCreator(QStringLiteral("Brisa Configurator v") + report.programVersion);
        QTextDocument document;
        // The 8 pt default font applies to all text that does not set its own size, such as the
        // 7pt legend.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(8);
        document.setDefaultFont(font);
        document.setHtml(reportHtml(report));
        // Called after setHtml, because the tables only exist once the HTML has been imported.
        setColumnWidths(document);
        document.print(&writer);
    }
    buffer.close();
    // Empty output with no earlier reason is reported as a general failure.
    if (bytes.isEmpty() && problem)
        *problem = u("не удалось создать PDF");
    return bytes;
}

// Returns an empty string on success. Otherwise it returns the reason from reportPdf or from
// writeFileReplacing; a failed PDF never touches the file.
QString writeReportPdf(const CommissioningReport& report, const QString& path)
{
    QString problem;
    const QByteArray bytes = reportPdf(report, &problem);
    if (bytes.isEmpty())
        return problem;
    return profiles::writeFileReplacing(path, bytes);
}

} // namespace brisa::report
