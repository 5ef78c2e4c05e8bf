// brisa-cli monitor --decode --store and the log commands, end to end against the gateway
// simulator in its simple monitor mode (the records are bare frame codes).
#include "cli/CommandTable.h"
#include "common/TestSupport.h"
#include "simulator/SimulatorProcess.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <modbus.h>

#include <sstream>

namespace brisa::cli {
namespace {

// Holds the exit status and the text that one in-process run of the command line wrote to its two
// streams.
struct CliRun {
    int status;
    QString out;
    QString err;
};

// Runs the command table in this process and captures its output and error text in string streams.
CliRun run(const QStringList& args)
{
    std::ostringstream out, err;
    Output io{out, err};
    const int status = runCli(buildCommandTable(), args, io);
    return {status, QString::fromStdString(out.str()), QString::fromStdString(err.str())};
}

bool writeFrames(int port, std::initializer_list<int> frames)
{
    // Connects as a Modbus TCP client and writes each frame as one value to register 25 of unit 1,
    // in the order given.
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (ctx == nullptr || modbus_connect(ctx) != 0)
        return false;
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 2, 0);
    bool ok = true;
    // The && stops writing after the first failed write; modbus_write_register returns 1 when one
    // register was written.
    for (int frame : frames)
        ok = ok && modbus_write_register(ctx, 25, frame) == 1;
    modbus_close(ctx);
    modbus_free(ctx);
    return ok;
}

// The decoded part of "DATE TIME RECORD<tab>DECODED" lines, as "RECORD=DECODED".
QStringList decodedLines(const QString& out)
{
    // Dates are DD.MM.YYYY and times HH:MM:SS. The record is the token after the time, and
    // everything after the tab is the decoded text.
    static const QRegularExpression line(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d (\\S+)\\t(.*)$"));
    QStringList list;
    for (const QString& l : out.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        // A line that does not match is kept with a leading ?, so a comparison shows it instead of
        // dropping it.
        list << (m.hasMatch() ? m.captured(1) + '=' + m.captured(2) : QStringLiteral("?") + l);
    }
    return list;
}

class JournalCli : public testing::Test {
protected:
    void SetUp() override
    {
        QFile in(test::sourcePath("scenarios/small.json"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray scenario = in.readAll();
        // Only the exact text, with one space after the colon, is replaced; a scenario spelled
        // otherwise would leave the simulator in full mode.
        scenario.replace("\"monitorMode\": \"full\"", "\"monitorMode\": \"simple\"");
        QFile out(dir.filePath("simple.json"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(scenario);
        out.close();
        // The simulator reads the rewritten copy in the temporary directory and runs with instant
        // timing.
        ASSERT_TRUE(sim.start({"--scenario", out.fileName(), "--timing", "instant"})) << sim.errorText().toStdString();
    }

    QTemporaryDir dir;
    // Declared after dir, so it is destroyed before dir while the scenario copy still exists.
    sim::SimulatorProcess sim{test::binaryPath("brisa-gateway-sim")};
};

TEST_F(JournalCli, MonitorDecodesAndStoresThenLogQueriesExportsAndCounts)
{
    const QString db = dir.filePath("monitor-log.sqlite");
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the child's data directory into the temporary directory.
    env.insert("BRISA_DATA_DIR", dir.path());
    cli.setProcessEnvironment(env);
    // Nine records are expected: the seven frames written below plus two answer records, 06 and
    // XX. The query nobody answers adds no record.
    cli.start(test::binaryPath("brisa-cli"), {"monitor", "--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.monitorPort()),
                                              "--count", "9", "--decode", "--store", db});
    ASSERT_TRUE(cli.waitForStarted());
    cli.setReadChannel(QProcess::StandardError);
    QByteArray err;
    // Reads standard error until the command reports that it has connected, or until five seconds
    // pass with nothing new to read.
    while (!err.contains("connected to") && cli.waitForReadyRead(5000))
        err += cli.readAllStandardError();
    ASSERT_TRUE(err.contains("connected to")) << err.toStdString();
    // The simulator takes the client on its own thread: frames written before that reach nobody.
    QDeadlineTimer taken(5000);
    while (sim.monitorClients() != 1 && !taken.hasExpired())
        QThread::msleep(5);
    ASSERT_EQ(sim.monitorClients(), 1);

    // A query answered, direct arc power, a group, DTR0, a query every device answers at once, a
    // query nobody answers, and a broadcast.
    ASSERT_TRUE(writeFrames(sim.tcpPort(), {0x0199, 0x0080, 0x8505, 0xA3C8, 0xFF99, 0x7F99, 0xFF00}));
    ASSERT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // A frame is followed by its answer record when one arrives: 06 after the A0 query, and XX for
    // the collision caused by the broadcast query.
    const QStringList expected{"0199=A0 QUERY DEVICE TYPE", "06=answer 6",         "0080=A0 DAPC 128",
                               "8505=G2 RECALL MAX LEVEL",  "A3C8=DTR0 200",       "FF99=ALL QUERY DEVICE TYPE",
                               "XX=answer collision",       "7F99=A63 QUERY DEVICE TYPE", "FF00=ALL OFF"};
    EXPECT_EQ(decodedLines(QString::fromUtf8(cli.readAllStandardOutput())).join('|').toStdString(),
              expected.join('|').toStdString());

    // What was stored reads back the same, oldest first.
    const CliRun all = run({"log", "query", db});
    ASSERT_EQ(all.status, 0) << all.err.toStdString();
    EXPECT_EQ(decodedLines(all.out).join('|').toStdString(), expected.join('|').toStdString());

    struct QueryCase {
        QStringList args;
        QStringList lines;
    };
    // --addr 0 keeps both A0 frames and the answer to the first. --broadcast --answers keeps only
    // the collision. A command name keeps the frames of that command along with their answers. A
    // date range long before the run keeps nothing.
    for (const QueryCase& c : {QueryCase{{"--addr", "0"}, {"0199=A0 QUERY DEVICE TYPE", "06=answer 6", "0080=A0 DAPC 128"}},
                               QueryCase{{"--group", "2"}, {"8505=G2 RECALL MAX LEVEL"}},
                               QueryCase{{"--command", "dtr0"}, {"A3C8=DTR0 200"}},
                               QueryCase{{"--broadcast", "--answers"}, {"XX=answer collision"}},
                               QueryCase{{"--command", "query-device-type"},
                                         {"0199=A0 QUERY DEVICE TYPE", "06=answer 6", "FF99=ALL QUERY DEVICE TYPE",
                                          "XX=answer collision", "7F99=A63 QUERY DEVICE TYPE"}},
                               QueryCase{{"--from", "2000-01-01 00:00:00", "--to", "2000-01-02 00:00:00"}, {}}}) {
        const CliRun r = run(QStringList{"log", "query", db} + c.args);
        EXPECT_EQ(r.status, 0) << c.args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_EQ(decodedLines(r.out).join('|').toStdString(), c.lines.join('|').toStdString()) << c.args.join(' ').toStdString();
    }

    const CliRun json = run({"log", "query", db, "--answers", "--json"});
    ASSERT_EQ(json.status, 0);
    // Only the two answer records remain. A numeric answer is a JSON number, while a collision is
    // the string "collision".
    const QJsonArray answers = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(answers.size(), 2) << json.out.toStdString();
    EXPECT_EQ(answers[0].toObject()["answer"].toInt(), 6);
    EXPECT_EQ(answers[0].toObject()["command"].toString(), "QUERY DEVICE TYPE");
    EXPECT_EQ(answers[0].toObject()["address"].toString(), "A0");
    EXPECT_EQ(answers[1].toObject()["answer"].toString(), "collision");

    const CliRun stats = run({"log", "stats", db});
    ASSERT_EQ(stats.status, 0);
    // Stats count the seven frames once each and the three query outcomes separately: one answer,
    // one query with no answer and one collision. A0 and ALL have two frames each.
    EXPECT_TRUE(stats.out.startsWith("frames 7\nanswers 1\nno-answers 1\ncollisions 1\nbusiest addresses:\n  A0 2\n  ALL 2\n"))
        << stats.out.toStdString();

    const QString text = dir.filePath("export.txt");
    // An export of address 0 writes three commands, the number the header's total reports.
    const CliRun exported = run({"log", "export", db, "--text", text, "--addr", "0"});
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    QFile log(text);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The file is read as local 8-bit text and split on CR LF, so the header's own \n\r stays
    // inside the first line.
    const QStringList logLines = QString::fromLocal8Bit(log.readAll()).split("\r\n");
    ASSERT_GE(logLines.size(), 10);
    EXPECT_EQ(logLines[0], "******** ЛОГ МОНИТОРИНГА СЕТИ DALI ********\n\r");
    EXPECT_TRUE(logLines[1].startsWith("Начало мониторинга: "));
    EXPECT_TRUE(logLines[2].startsWith("Окончание мониторинга: "));
    EXPECT_EQ(logLines[3], "Общее количество команд: 3");
    EXPECT_TRUE(logLines[6].startsWith("0199 ")) << logLines[6].toStdString();
    EXPECT_TRUE(logLines[8].startsWith("0080 ")) << logLines[8].toStdString();

    const QString csv = dir.filePath("export.csv");
    ASSERT_EQ(run({"log", "export", db, "--csv", csv, "--answers"}).status, 0);
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QByteArray csvBytes = csvFile.readAll();
    EXPECT_TRUE(csvBytes.startsWith("\xEF\xBB\xBF")); // a byte-order mark, as the report's
    const QStringList rows = QString::fromUtf8(csvBytes).split("\r\n", Qt::SkipEmptyParts);
    // One header row and the two answer rows. The value column is empty in both rows, and the
    // answer column holds 6 and "collision".
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], "date;time;record;address;command;value;answer");
    EXPECT_TRUE(rows[1].endsWith(";06;A0;QUERY DEVICE TYPE;;6")) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].endsWith(";XX;ALL;QUERY DEVICE TYPE;;collision")) << rows[2].toStdString();
}

TEST(JournalCliArguments, WrongFormsAndMissingJournal)
{
    QTemporaryDir dir;
    struct Case {
        QStringList args;
        int status;
    };
    // Status 2 covers malformed use: a missing or unknown subcommand, an extra path, address 64,
    // an address combined with a group, a bad or reversed date range, an export with no output or
    // two outputs, a filter on stats, and an empty store path. Status 1 is a journal file that
    // does not exist.
    for (const Case& c : {Case{{"log"}, 2}, Case{{"log", "bogus", "x.sqlite"}, 2}, Case{{"log", "query"}, 2},
                          Case{{"log", "query", "a", "b"}, 2}, Case{{"log", "query", "x", "--addr", "64"}, 2},
                          Case{{"log", "query", "x", "--addr", "1", "--group", "2"}, 2},
                          Case{{"log", "query", "x", "--from", "yesterday"}, 2},
                          Case{{"log", "query", "x", "--from", "2026-01-02", "--to", "2026-01-01"}, 2},
                          Case{{"log", "export", "x"}, 2}, Case{{"log", "export", "x", "--text", "a", "--csv", "b"}, 2},
                          Case{{"log", "stats", "x", "--addr", "1"}, 2},
                          Case{{"log", "query", dir.filePath("none.sqlite")}, 1},
                          Case{{"monitor", "--tcp", "127.0.0.1:1", "--store", ""}, 2}}) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
    }
    // Reading a journal that is not there creates none.
    EXPECT_FALSE(QFile::exists(dir.filePath("none.sqlite")));
}

} // namespace
} // namespace brisa::cli
