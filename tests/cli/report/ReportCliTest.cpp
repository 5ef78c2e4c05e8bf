/*
 * Runs the report command of the command-line tool against a demo site held by an in-memory
 * gateway, then checks its exit status, its messages and the files it writes. DemoLine owns the
 * clock, the simulated gateway and a temporary folder. Its run() gives runReportCommand a link
 * opener that hands over the in-memory gateway instead of a network connection, and collects both
 * output streams. Usage errors thrown by the command are turned into status 2. PDF contents are
 * read through the external pdftotext tool when it is installed; otherwise only those checks are
 * skipped.
 */
#include "cli/ReportCommands.h"
#include "common/TestSupport.h"
#include "core/platform/Clock.h"
#include "core/profiles/NetworkProfile.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "simulator/Scenario.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

using namespace brisa;

namespace {

// Exit status plus the text written to the output and error streams during one command run.
struct CliRun {
    int status = 0;
    QString out;
    QString err;
};

// brisa-cli report over the demo site on the in-process simulated gateway.
struct DemoLine {
    // Declared before gateway so it is already constructed when the gateway's initializer takes
    // its address, since members are built in declaration order.
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway{sim::InMemoryGatewayAccess::fromScenario(site(), &clock)};
    QTemporaryDir dir;
    bool connected = false;

    // Static so the default member initializer of gateway can call it before the DemoLine is
    // complete; the scenario's own timing is replaced by a default-constructed BusTiming.
    static sim::Scenario site()
    {
        sim::Scenario s = sim::Scenario::fromFile(test::sourcePath("scenarios/demo-site.json"));
        s.timing = sim::BusTiming{};
        return s;
    }
    // Paths under the temporary folder, which is removed together with the DemoLine, so files
    // written by one test never reach another.
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    CliRun run(const QStringList& args)
    {
        std::ostringstream out, err;
        cli::Output io{out, err};
        // Stands in for opening a network link: it takes the --tcp option out of the arguments,
        // records that a connection was asked for, and returns a link to the in-memory gateway. A
        // run that never calls it leaves connected false, which FromProfileTakesNoConnection
        // checks.
        const cli::NetworkLinkOpener opener = [this](cli::Args& a, cli::Output&) -> std::optional<cli::NetworkLink> {
            a.option(QStringLiteral("--tcp"));
            connected = true;
            return cli::NetworkLink{&gateway, 3, nullptr, {}};
        };
        CliRun r;
        // A UsageError leaves runReportCommand as an exception rather than a status, so it is
        // caught here and reported as status 2, with its message on the error stream where
        // WrongArgumentsAndBadFiles looks for it.
        try {
            r.status = cli::runReportCommand(args, opener, clock, false, io);
        } catch (const cli::UsageError& e) {
            r.status = 2;
            err << e.what();
        }
        r.out = QString::fromStdString(out.str());
        r.err = QString::fromStdString(err.str());
        return r;
    }

    // A plan that differs from the demo site: A0's max level, A50 that is not on the line, and
    // the other devices left out.
    QString writePlan()
    {
        // Only address, type, name and, for address 0, maxLevel are set; every other record field
        // keeps its default.
        std::vector<profiles::ProfileRecord> records;
        profiles::ProfileRecord a0;
        a0.address = 0;
        a0.type = 6;
        a0.name = QStringLiteral("LED-светильник");
        a0.maxLevel = 200;
        records.push_back(a0);
        profiles::ProfileRecord a40;
        a40.address = 50;
        a40.type = 6;
        a40.name = QStringLiteral("Прожектор");
        records.push_back(a40);
        const QString file = path("plan.dnp");
        // An empty result from writeFileReplacing means the write succeeded; the path is returned
        // either way.
        EXPECT_TRUE(profiles::writeFileReplacing(
                        file, profiles::profileFileBytes(profiles::buildProfileDocument(records, {})))
                        .isEmpty());
        return file;
    }
};

// The PDF's text as pdftotext reads it; nullopt when pdftotext is not installed.
std::optional<QString> pdfText(const QString& pdf)
{
    // findExecutable searches PATH; an empty result means the tool is absent and the caller skips
    // the text checks.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return std::nullopt;
    QProcess p;
    // The output argument "-" makes pdftotext print to standard output, and -layout keeps the
    // page's physical layout in the text.
    p.start(tool, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Waits up to 60 seconds; on timeout the expectation fails, but whatever output was read is
    // still returned.
    EXPECT_TRUE(p.waitForFinished(60000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Empty bytes when the file cannot be opened, so the startsWith and count checks fail as ordinary
// expectations.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ReportCli, PdfOfTheLineWithThePlan)
{
    DemoLine line;
    const QString plan = line.writePlan();
    const QString pdf = line.path("report.pdf");
    const QString csv = line.path("report.csv");
    // --yes lets the report be written although one value does not answer; --site gives the site
    // name that the PDF must show.
    const CliRun r = line.run({"--pdf", pdf, "--csv", csv, "--plan", plan, "--site", "Офис на Лесной", "--yes",
                               "--tcp", "127.0.0.1:1502"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("report: 25 devices, 26 differences from the plan"))) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("1 values did not answer and are shown as --"))) << r.err.toStdString();
    EXPECT_TRUE(fileBytes(pdf).startsWith("%PDF"));
    // 25 devices and the header, then the emergency section: an empty row, its title, header and 3 units
    EXPECT_EQ(fileBytes(csv).count("\r\n"), 32);

    const auto text = pdfText(pdf);
    // The status, message and CSV checks above still count; only the PDF text checks are skipped.
    if (!text)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the PDF's text is not checked";
    // The 25 addresses listed match the 25 devices reported; \b keeps A1 from matching inside A10
    // or A17.
    for (int a : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 30, 40, 41, 42})
        EXPECT_TRUE(text->contains(QRegularExpression(QStringLiteral("\\bA%1\\b").arg(a)))) << "A" << a;
    EXPECT_TRUE(text->contains(QStringLiteral("00:1A:2B:3C:4D:5E")));
    EXPECT_TRUE(text->contains(QStringLiteral("Офис на Лесной")));
    EXPECT_TRUE(text->contains(QStringLiteral("Значений без ответа")));
    // Plan value 200 from writePlan against 254 read from the line for address 0.
    EXPECT_TRUE(text->contains(QStringLiteral("A0 Макс. уровень: план 200, линия 254")));
    EXPECT_TRUE(text->contains(QStringLiteral("A50 нет на линии")));
    EXPECT_TRUE(text->contains(QStringLiteral("A30 нет в плане")));
    EXPECT_TRUE(text->contains(QStringLiteral("Отличий: 26")));
    EXPECT_TRUE(text->contains(QStringLiteral("Аварийное освещение")));
    EXPECT_TRUE(text->contains(QStringLiteral("неисправность батареи")));
    // The tunable-white luminaires A17 and A18 with their colour temperature.
    EXPECT_TRUE(text->contains(QRegularExpression(QStringLiteral("\\b4000\\b"))));
    EXPECT_TRUE(text->contains(QRegularExpression(QStringLiteral("\\b3003\\b"))));
}

TEST(ReportCli, UnansweredValuesWriteNothingWithoutYes)
{
    DemoLine line;
    const QString pdf = line.path("report.pdf");
    const CliRun r = line.run({"--pdf", pdf, "--tcp", "127.0.0.1:1502"});
    // Without --yes, the one value that does not answer stops the command with status 1 before any
    // file is created.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("1 values did not answer: no report written"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

TEST(ReportCli, AnUnfinishedSearchWritesNoReport)
{
    DemoLine line;
    line.gateway.faults().answerBusy(1000000); // register 24 stays "queued": no address can be asked
    const QString csv = line.path("report.csv");
    const CliRun r = line.run({"--yes", "--csv", csv, "--tcp", "127.0.0.1:1502"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("the device search did not finish: no report written"))) << r.err.toStdString();
    // No summary line is printed either.
    EXPECT_FALSE(r.out.contains(QStringLiteral("report:")));
    EXPECT_FALSE(QFileInfo::exists(csv));
}

TEST(ReportCli, FromProfileTakesNoConnection)
{
    DemoLine line;
    const QString profile = test::sourcePath("tests/core/report/data/plan.dnp");
    const QString csv = line.path("profile.csv");
    const QString csv2 = line.path("copy.csv");

    // Without --yes, the value missing from the profile refuses the write, with status 1 and no
    // file.
    const CliRun refused = line.run({"--csv", csv, "--from-profile", profile});
    EXPECT_EQ(refused.status, 1); // A17's max level is -1 in the file
    EXPECT_FALSE(QFileInfo::exists(csv));

    // --csv may be given twice; both files must get the same bytes.
    const CliRun written = line.run({"--csv", csv, "--csv", csv2, "--from-profile", profile, "--yes"});
    ASSERT_EQ(written.status, 0) << written.err.toStdString();
    // Reading from a profile never calls the link opener.
    EXPECT_FALSE(line.connected);
    const QByteArray bytes = fileBytes(csv);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(bytes.count("\r\n"), 3);
    EXPECT_TRUE(bytes.contains("\r\n3;6 LED;"));
    EXPECT_TRUE(bytes.contains(";--;")); // the value the profile does not hold
    EXPECT_EQ(fileBytes(csv2), bytes);
}

TEST(ReportCli, WrongArgumentsAndBadFiles)
{
    DemoLine line;
    const QString missing = line.path("missing.dnp");
    struct Case {
        QStringList args;
        int status;
        const char* err;
    };
    // Status 2 marks argument errors raised as UsageError; status 1 marks files that cannot be
    // read or written. Each expected text is matched as a substring of the error stream.
    const std::vector<Case> cases = {
        {{"--site", "x", "--from-profile", missing}, 2, "needs --pdf FILE or --csv FILE"},
        {{"--pdf"}, 2, "--pdf needs a value"},
        {{"--csv", line.path("a.csv"), "--from-profile", missing, "extra"}, 2, "no positional"},
        {{"--csv", line.path("a.csv"), "--from-profile", missing, "--tcp", "127.0.0.1"}, 2, "--tcp"},
        {{"--csv", line.path("a.csv"), "--from-profile", missing}, 1, "файл не найден"},
        {{"--csv", line.path("a.csv"), "--plan", missing, "--tcp", "127.0.0.1:1502", "--yes"}, 1, "файл не найден"},
        {{"--csv", line.path("no-such-folder/a.csv"), "--tcp", "127.0.0.1:1502", "--yes"}, 1, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CliRun r = line.run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << r.err.toStdString();
    }
    // No case leaves a.csv behind, not even the cases that fail only on a missing profile.
    EXPECT_FALSE(QFileInfo::exists(line.path("a.csv")));
}
