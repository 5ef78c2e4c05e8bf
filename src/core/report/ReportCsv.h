#pragma once

#include "core/report/CommissioningReport.h"

#include <QByteArray>

namespace brisa::report {

// The report's device list as a spreadsheet file: UTF-8 with a byte-order mark, ";" between the
// fields, CR LF after each row, a header row and then one row per device in address order. A
// field holding ";", a quote or a line break is quoted, its quotes doubled; a device name that a
// spreadsheet would take for a formula is written as text (csv::textField). A line with emergency
// units adds the section "Аварийное освещение" after an empty row: its title, header and a row per unit.
QByteArray reportCsv(const CommissioningReport& report);

} // namespace brisa::report
