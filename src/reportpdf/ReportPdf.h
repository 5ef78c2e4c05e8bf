#pragma once

#include "core/report/CommissioningReport.h"

#include <QByteArray>
#include <QString>

namespace brisa::report {

// The report as the document that is printed: a title page (site, date, gateway identity,
// program version, the count of unanswered values), then the devices, the gateway's settings,
// the groups, the sensors and the comparison with the plan. Russian; "--" for a value that did
// not answer.
QString reportHtml(const CommissioningReport& report);

// The report as an A4 PDF made by Qt's PDF writer. Needs a QGuiApplication. Empty bytes when it
// cannot be made (then `problem` says why).
QByteArray reportPdf(const CommissioningReport& report, QString* problem = nullptr);

// Writes the PDF to path (through a temporary file renamed over it). Empty, or the reason.
QString writeReportPdf(const CommissioningReport& report, const QString& path);

} // namespace brisa::report
