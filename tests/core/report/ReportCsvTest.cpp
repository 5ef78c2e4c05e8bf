/*
 * Checks the CSV export of a commissioning report byte for byte against a hand-written file. It
 * also checks that a report with no devices comes out as the header line alone. The helper builds
 * a device whose settings are all answered, so each test changes only the values it is about.
 */
#include "common/TestSupport.h"
#include "core/report/CommissioningReport.h"
#include "core/report/ReportCsv.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace brisa;

namespace {

// Fills every setting, so nothing prints as "--" unless a test clears it; all sixteen scenes are
// 255, which the export prints as MASK.
report::ReportDevice device(int address, int type, const QString& name)
{
    report::ReportDevice d;
    profiles::ProfileRecord& r = d.settings;
    r.address = address;
    r.type = type;
    r.name = name;
    r.fadeTime = 0;
    r.fadeRate = 7;
    r.minLevel = 1;
    r.maxLevel = 254;
    r.systemFailureLevel = 255;
    r.powerOnLevel = 254;
    r.groupsLow = 0;
    r.groupsHigh = 0;
    r.scenes.fill(255);
    return d;
}

} // namespace

// The bytes against a file written by hand: byte-order mark, ";" between fields, CR LF, a quoted
// name, "--" for every unanswered value (never 0 or 255), MASK for 255.
TEST(ReportCsv, BytesAsWrittenByHand)
{
    report::CommissioningReport r;
    // The name holds both ";" and double quotes, so the exporter has to quote it to keep the row's
    // field count.
    report::ReportDevice hall = device(3, 6, QStringLiteral("Зал; \"север\""));
    hall.settings.groupsLow = 0x09;
    hall.settings.groupsHigh = 0x01;
    hall.settings.maxLevel = profiles::NoValue;
    hall.settings.scenes[0] = 254;
    hall.settings.scenes[1] = 170;
    hall.settings.scenes[15] = profiles::NoValue;
    hall.firmwareAsked = true;
    hall.firmware = QStringLiteral("2.7");
    hall.colourTemperatureAsked = true;
    hall.colourTemperatureKelvin = 4000;
    report::ReportDevice sensor = device(17, 127, QStringLiteral("Датчик"));
    sensor.settings.powerOnLevel = 100;
    sensor.settings.fadeRate = 8;
    // Default-constructed, so its settings keep the record's defaults; the expected file fixes how
    // those print.
    report::ReportDevice silent; // answered nothing: its firmware was asked and not told
    silent.settings.address = 40;
    silent.settings.name = QStringLiteral("Молчит");
    silent.firmwareAsked = true;
    r.devices = {hall, sensor, silent};

    QFile expected(test::sourcePath("tests/core/report/data/report.csv"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    const QByteArray want = expected.readAll();
    const QByteArray got = report::reportCsv(r);
    EXPECT_EQ(got, want) << got.toStdString();
}

TEST(ReportCsv, EmptyReportIsTheHeaderAlone)
{
    const QByteArray csv = report::reportCsv(report::CommissioningReport{});
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF\xD0\x90")); // BOM, then "А" of "Адрес"
    // A single CR LF means the header line ends with its terminator and no device or section rows
    // follow it.
    EXPECT_EQ(csv.count("\r\n"), 1);
}
