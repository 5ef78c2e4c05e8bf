/*
 * Writes the commissioning report as CSV and/or PDF files. The report comes either from a network
 * profile file, with no connection, or from reading the line: open a session, run the device
 * search to its end, then step a LineReportPass while a progress line is drawn. The report can
 * then be compared with a planned profile. Every option is taken from Args before anything is
 * read. Unanswered values stop all writing unless --yes is given. Files are written CSV first,
 * then PDF, and the first failure ends the run with exit 1.
 */
#include "cli/ReportCommands.h"

#include "cli/ConnectionOptions.h"
#include "cli/LineSession.h"
#include "core/profiles/NetworkProfile.h"
#include "core/report/CommissioningReport.h"
#include "core/report/LineReportPass.h"
#include "core/report/ReportCsv.h"
#include "reportpdf/ReportPdf.h"

#include <cstdio>
#include <unistd.h>

namespace brisa::cli {

namespace {

const char* const Usage =
    "usage: brisa-cli report (--pdf FILE | --csv FILE)... [--from-profile FILE] [--plan FILE] [--site NAME]\n"
    "                        [--yes] [CONNECTION]\n"
    "  The commissioning report: the gateway, every device with its address, type, name, groups,\n"
    "  levels, fade, scenes and firmware, the groups and the sensors' settings.\n"
    "  --pdf FILE          the report as an A4 PDF (may be given more than once)\n"
    "  --csv FILE          one row per device: UTF-8 with a byte-order mark, \";\" between fields\n"
    "  --from-profile FILE the devices of a network profile instead of the line (no connection)\n"
    "  --plan FILE         compares with a planned profile, as `profile check` does\n"
    "  --site NAME         the site's name on the title page\n"
    "  --yes               writes the report even when values did not answer (shown as \"--\");\n"
    "                      without it such a report is not written (exit 1)\n"
    "  Without --from-profile the command takes a connection, finds the devices and reads them.\n";

QString usageText() { return QString::fromUtf8(Usage) + QString::fromUtf8(ConnectionOptionsUsage); }

// Collects every value option returns for the name, in order, stopping at the first call that
// returns none. This is how --pdf and --csv can be given more than once.
QStringList takeAll(Args& args, const QString& name)
{
    QStringList values;
    while (const auto v = args.option(name))
        values << *v;
    return values;
}

// On a refused file it prints the refusal text, the file name and the problem on stderr. It
// returns nullopt, and the callers then exit 1.
std::optional<profiles::NetworkProfile> readProfile(const QString& file, Output& io)
{
    const profiles::ProfileReading reading = profiles::readProfileFile(file);
    if (!reading) {
        io.err << (QString::fromUtf8(profiles::texts::LoadRefused) + QLatin1Char(' ') + file + QStringLiteral(": ") +
                   reading.problem)
                      .toStdString()
               << '\n';
        return std::nullopt;
    }
    return *reading.profile;
}

void drawProgress(bool interactive, int percent, Output& io)
{
    if (!interactive)
        return;
    // "\r" returns to the start of the line and "\x1b[K" clears to its end, so each percentage
    // overwrites the one before.
    io.out << "\r\x1b[Kreading: " << percent << " %";
    io.out.flush();
}

std::optional<report::CommissioningReport> readLine(Args& args, const NetworkLinkOpener& opener, Clock& clock,
                                                    bool interactive, const QString& site, Output& io)
{
    // The session takes its connection options from args first; the remaining positionals are
    // checked only after that.
    auto session = openSession(args, opener, clock, io, false);
    if (!session)
        return std::nullopt;
    if (!args.positionals().isEmpty())
        throw UsageError("report takes no positional argument");
    Session& s = *session;
    // A search that does not start returns nullopt here without a message of its own.
    if (!s.net.search.start())
        return std::nullopt;
    s.net.search.runToEnd();
    // A report of part of the line is no report of the line.
    if (!s.net.search.complete()) {
        io.err << "the device search did not finish: no report written\n";
        return std::nullopt;
    }
    const int retries = s.link.retries;
    // The retry count is copied into the lambda, so the pass keeps it independent of the session's
    // link.
    report::LineReportPass pass({s.net.model, s.channel, s.process, s.status, [retries] { return retries; }});
    // Progress starts at 0 and is redrawn after every step that returns true. In interactive mode
    // the line is cleared at the end so later output starts on a clean line.
    if (pass.start(site)) {
        drawProgress(interactive, 0, io);
        while (pass.step())
            drawProgress(interactive, pass.progress(), io);
        if (interactive) {
            io.out << "\r\x1b[K";
            io.out.flush();
        }
    }
    // Any outcome other than Done gives no report, including a pass whose start failed.
    if (pass.outcome() != report::LineReportPass::Outcome::Done) {
        io.err << "the line could not be read\n";
        return std::nullopt;
    }
    return pass.report();
}

} // namespace

int runReportCommand(const QStringList& arguments, const NetworkLinkOpener& opener, Clock& clock, bool interactive,
                     Output& io)
{
    Args args(arguments);
    const QStringList pdfs = takeAll(args, QStringLiteral("--pdf"));
    const QStringList csvs = takeAll(args, QStringLiteral("--csv"));
    const auto fromProfile = args.option(QStringLiteral("--from-profile"));
    const auto planFile = args.option(QStringLiteral("--plan"));
    const QString site = args.option(QStringLiteral("--site")).value_or(QString());
    const bool yes = args.flag(QStringLiteral("--yes"));
    // This is checked before any file is read or any connection is opened.
    if (pdfs.isEmpty() && csvs.isEmpty())
        throw UsageError("report needs --pdf FILE or --csv FILE");

    std::optional<report::CommissioningReport> made;
    if (fromProfile) {
        // finish() is called before the positional check, and no opener runs on this path.
        args.finish(); // no connection
        if (!args.positionals().isEmpty())
            throw UsageError("report takes no positional argument");
        const auto profile = readProfile(*fromProfile, io);
        if (!profile)
            return 1;
        made = report::reportFromProfile(*profile, report::ReportSource::ProfileFile, *fromProfile);
        // The site is set here, after the report is built. On the line path it goes through
        // pass.start instead.
        made->site = site;
    } else {
        made = readLine(args, opener, clock, interactive, site, io);
        if (!made)
            return 1;
    }
    report::CommissioningReport& r = *made;
    // The plan comparison applies to both sources: the profile file and the line.
    if (planFile) {
        const auto plan = readProfile(*planFile, io);
        if (!plan)
            return 1;
        report::comparePlan(r, *plan, *planFile);
    }

    // Checked before any file is written. For example, 3 unanswered values without --yes give exit
    // 1 and no file at all.
    const int unanswered = r.unansweredCount();
    if (unanswered > 0 && !yes) {
        io.err << unanswered << " values did not answer: no report written (--yes writes them as --)\n";
        return 1;
    }
    // Each CSV is written in full. A failure stops at once; files written before it stay on disk.
    for (const QString& file : csvs) {
        const QString failure = profiles::writeFileReplacing(file, report::reportCsv(r));
        if (!failure.isEmpty()) {
            io.err << "cannot write " << file.toStdString() << ": " << failure.toStdString() << '\n';
            return 1;
        }
        io.out << "written " << file.toStdString() << '\n';
    }
    for (const QString& file : pdfs) {
        const QString failure = report::writeReportPdf(r, file);
        if (!failure.isEmpty()) {
            io.err << "cannot write " << file.toStdString() << ": " << failure.toStdString() << '\n';
            return 1;
        }
        io.out << "written " << file.toStdString() << '\n';
    }
    // The summary counts devices and, when a plan was given, its differences.
    io.out << "report: " << r.devices.size() << " devices";
    if (r.plan)
        io.out << ", " << r.plan->differences.size() << " differences from the plan";
    io.out << '\n';
    // Reached only with --yes: the report was written, but the gaps are still reported on stderr.
    if (unanswered > 0)
        io.err << unanswered << " values did not answer and are shown as --\n";
    return 0;
}

void registerReportCommands(CommandTable& table)
{
    table.add({QStringLiteral("report"), QStringLiteral("the commissioning report as a PDF or a CSV file"),
               usageText(), [](const QStringList& args, Output& io) {
                   SystemClock clock;
                   // The progress line is drawn only when stdout is a terminal, so piped or
                   // redirected output gets no escape sequences.
                   return runReportCommand(args, openNetworkLink, clock, isatty(fileno(stdout)) != 0, io);
               }});
}

} // namespace brisa::cli
