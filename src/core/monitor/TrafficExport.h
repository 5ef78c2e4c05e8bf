#pragma once

#include "core/monitor/TrafficFilter.h"

#include <QString>

namespace brisa::monitor {

class TrafficStore;

struct ExportResult {
    bool ok = false;
    qint64 records = 0;
    QString problem;   // why the file was not written
};

// The matching stored records in the monitor's text log format: the header lines (start and end
// of the period, the number of records) and one "record time date" line per record, in the
// system's ANSI code page. Written page by page, so memory stays flat however long the period.
ExportResult exportTextLog(TrafficStore& store, const TrafficFilter& filter, const QString& path);

// The same records as CSV like the commissioning report's (csv::, UTF-8 with a byte-order mark,
// ";" between the fields): date, time with milliseconds, the record as received (written as text
// when a spreadsheet would take it for a formula), address, command, value, answer.
ExportResult exportCsv(TrafficStore& store, const TrafficFilter& filter, const QString& path);

} // namespace brisa::monitor
