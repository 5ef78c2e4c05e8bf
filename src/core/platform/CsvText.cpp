/*
 * Builds spreadsheet fields and rows.
 */
#include "core/platform/CsvText.h"

namespace brisa::csv {

QString field(const QString& text)
{
    // Plain text is returned as it is; "a;b" becomes "\"a;b\"" and "say \"hi\"" gets its quotes
    // doubled.
    if (!text.contains(QLatin1Char(Separator)) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString textField(const QString& text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // An empty text goes to field() and stays empty.
    if (text.isEmpty() || !formulaStarts.contains(text.front()))
        return field(text);
    // For example "=1+2" is written as "\"'=1+2\"", always quoted even without a separator.
    QString quoted = QLatin1Char('\'') + text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString row(const QStringList& fields)
{
    return fields.join(QLatin1Char(Separator)) + RowEnd;
}

} // namespace brisa::csv
