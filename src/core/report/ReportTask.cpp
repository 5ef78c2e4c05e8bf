/*
 * Runs the commissioning report from the site question to the saved file. start() picks the source
 * by connection mode: the LineReportPass over a gateway, the editor's store, or a profile file the
 * user chooses. The pass's end comes back through passEnded(), while the other two build the
 * report at once. Both lead to complete(), which asks about unanswered values, and to save(),
 * which writes CSV or PDF and ends in written() directly or, for a PDF on its own thread, through
 * pdfEnded(). active_ stays true while the pass or the background writer has yet to end, and every
 * path sets outcome_ through finish().
 */
#include "core/report/ReportTask.h"

#include "core/dali/DaliChannel.h"
#include "core/link/RegisterAccess.h"
#include "core/platform/Prompts.h"
#include "core/profiles/OfflineDeviceStore.h"
#include "core/profiles/ProfileTasks.h"
#include "core/report/ReportCsv.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"

#include <QFileInfo>

namespace brisa::report {

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

namespace texts {
constexpr const char* Caption = "Отчет о наладке";
constexpr const char* SaveTitle = "Сохранить отчет о наладке";
constexpr const char* SaveFilter = "Отчет PDF (*.pdf);;Таблица CSV (*.csv)";
constexpr const char* OpenTitle = "Отчет о наладке по профилю сети";
constexpr const char* Unanswered = "Не ответили значения: %1.\n\rСохранить отчет со знаком \"--\" вместо них?";
constexpr const char* Refused = "Отчет не создан:";
constexpr const char* WriteFailed = "Не удалось записать отчет:";
constexpr const char* Written = "Отчет о наладке сохранен: %1";
constexpr const char* NotWritten = "Отчет о наладке отменен: файл не записан";
constexpr const char* PassCancelled = "Отчет о наладке прерван: линия опрошена не полностью, файл не записан";
} // namespace texts

// Only these three modes get a live line pass; Editor reads the store, and any other mode asks for
// a profile file.
bool gatewayMode(ConnectionMode mode)
{
    return mode == ConnectionMode::Tcp || mode == ConnectionMode::Rtu || mode == ConnectionMode::Usb;
}

} // namespace

ReportTask::ReportTask(const ReportTaskServices& services)
    : s_(services), pass_({services.model, services.channel, services.process, services.status, services.retries})
{
    // In the background the pass's ended signal is the only way its end reaches the task;
    // passEnded() is also called from step() and start() and guards itself.
    QObject::connect(&pass_.run(), &procedure::ProcedureRun::ended, [this] { passEnded(); });
}

ReportTask::~ReportTask()
{
    // The background writer's lambda captures this task, so waiting here keeps the thread from
    // running on after the task is gone.
    if (pdfWriter_)
        pdfWriter_->wait();
}

QString ReportTask::proposedName(const QDate& day)
{
    return QStringLiteral("report-%1.pdf").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
}

bool ReportTask::start()
{
    // A second start while the pass or the PDF writer runs changes nothing and reports that work
    // goes on.
    if (running())
        return true;
    outcome_.reset();
    writtenPath_.clear();
    const ConnectionMode mode = s_.channel.registers().mode();
    // The busy check comes before the site question, so a line held by another operation never
    // prompts the user.
    if (s_.process.busy()) {
        s_.status.showStatus(u(profiles::texts::AnotherOperation), colours::Error);
        finish(Outcome::Busy);
        return false;
    }
    // Without askSite the last site name is reused unasked; an empty optional from the question
    // cancels the whole report.
    const std::optional<QString> site = s_.askSite ? s_.askSite(site_) : std::optional<QString>(site_);
    if (!site) {
        s_.status.showStatus(u(texts::NotWritten));
        finish(Outcome::Cancelled);
        return false;
    }
    site_ = site->trimmed();
    if (gatewayMode(mode)) {
        active_ = true;
        // On false the pass has already ended, busy or over at once, and passEnded() turns its
        // outcome into the task's.
        if (pass_.start(site_))
            return true;
        passEnded(); // refused, or over at once
        return false;
    }
    profiles::ProfileReading reading;
    QString file;
    if (mode == ConnectionMode::Editor) {
        reading = profiles::readProfileDocument(s_.store.document());
    } else {
        const auto chosen = s_.prompts.openFileName(u(texts::OpenTitle), u(profiles::texts::FileFilter));
        if (!chosen || chosen->isEmpty()) {
            finish(Outcome::NoFileChosen);
            return false;
        }
        file = *chosen;
        reading = profiles::readProfileFile(file);
    }
    if (!reading) {
        // The path appears in the message only when a file was chosen, so in editor mode it holds
        // just the reading's problem.
        s_.prompts.message(u(texts::Refused) + QStringLiteral("\n\r") + (file.isEmpty() ? QString() : file + QStringLiteral("\n\r")) +
                               reading.problem,
                           u(texts::Caption), PromptIcon::Error);
        finish(Outcome::Refused);
        return false;
    }
    report_ = reportFromProfile(*reading.profile,
                                mode == ConnectionMode::Editor ? ReportSource::EditorStore : ReportSource::ProfileFile,
                                file);
    report_.site = site_;
    complete();
    return false; // no line pass follows (a PDF may still be written in the background)
}

bool ReportTask::step()
{
    if (!active_)
        return false;
    // In blocking use the pass's end is noticed here, once pass_.step() returns false.
    if (pass_.step())
        return true;
    passEnded();
    return false;
}

void ReportTask::runToEnd()
{
    while (step()) {
    }
}

void ReportTask::runInBackground()
{
    if (active_)
        pass_.runInBackground();
}

void ReportTask::waitForEnd()
{
    if (active_ && pass_.running())
        pass_.run().runToEnd();
    if (pdfWriter_) {
        pdfWriter_->wait();
        // Calling pdfEnded() here ends the task before the queued finished signal arrives; that
        // later signal then finds no writer and does nothing.
        pdfEnded();
    }
}

void ReportTask::passEnded()
{
    // Once per run: the pass's end is seen both from its signal and from step().
    if (!active_ || pass_.running() || pdfWriter_)
        return;
    active_ = false;
    const auto outcome = pass_.outcome();
    // NoConnection and Cancelled both end the task as Cancelled with the status message; Busy ends
    // it as Busy without it.
    if (outcome != LineReportPass::Outcome::Done) {
        if (outcome != LineReportPass::Outcome::Busy)
            s_.status.showStatus(u(texts::PassCancelled));
        finish(outcome == LineReportPass::Outcome::Busy ? Outcome::Busy : Outcome::Cancelled);
        return;
    }
    report_ = pass_.report();
    complete();
}

void ReportTask::complete()
{
    // Without a clock the report keeps its earlier creation time, which also names the proposed
    // file.
    if (s_.now)
        report_.created = s_.now();
    const int unanswered = report_.unansweredCount();
    // Example: three unanswered values ask once with 3 in the question; No ends the task Declined
    // with nothing written.
    if (unanswered > 0
        && !s_.prompts.askYesNo({u(texts::Unanswered).arg(unanswered), u(profiles::texts::Warning), PromptIcon::Warning})) {
        s_.status.showStatus(u(texts::NotWritten));
        finish(Outcome::Declined);
        return;
    }
    save();
}

void ReportTask::save()
{
    const auto chosen = s_.prompts.proposedSaveFileName(u(texts::SaveTitle), u(texts::SaveFilter),
                                                        proposedName(report_.created.date()));
    if (!chosen || chosen->isEmpty()) {
        s_.status.showStatus(u(texts::NotWritten));
        finish(Outcome::NoFileChosen);
        return;
    }
    QString path = *chosen;
    // The format rests on the lower-cased suffix only: "Report.CSV" gives the spreadsheet,
    // "report" becomes "report.pdf", and "report.txt" gets a PDF under that name.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv")) {
        written(path, profiles::writeFileReplacing(path, reportCsv(report_)));
        return;
    }
    if (suffix.isEmpty())
        path += QStringLiteral(".pdf");
    if (!s_.writePdf) {
        written(path, u("PDF недоступен"));
        return;
    }
    if (!s_.pdfInBackground) {
        written(path, s_.writePdf(report_, path));
        return;
    }
    // The writer gets its own copy of the report; the task runs on until it has ended.
    active_ = true;
    pdfPath_ = path;
    pdfFailure_.clear();
    // The lambda copies the report and the writer function, so the worker reads neither report_
    // nor s_ while it runs; pdfFailure_ is set on the worker and read only after wait() in
    // pdfEnded().
    pdfWriter_.reset(QThread::create([this, report = report_, path, write = s_.writePdf] {
        pdfFailure_ = write(report, path);
    }));
    // Queued to context_ on the task's thread, so pdfEnded() and the prompts and status calls
    // after it run there, not on the worker.
    QObject::connect(pdfWriter_.get(), &QThread::finished, &context_, [this] { pdfEnded(); }, Qt::QueuedConnection);
    pdfWriter_->start();
}

void ReportTask::pdfEnded()
{
    // Seen once: from the writer's signal or from waitForEnd(), whichever comes first.
    if (!pdfWriter_)
        return;
    pdfWriter_->wait();
    pdfWriter_.reset();
    // active_ is cleared before written(), so running() is already false when the outcome is set.
    active_ = false;
    written(pdfPath_, pdfFailure_);
}

void ReportTask::written(const QString& path, const QString& failure)
{
    // An empty failure text means success; any other text goes both to a message box and to the
    // status line.
    if (!failure.isEmpty()) {
        s_.prompts.message(u(texts::WriteFailed) + QStringLiteral("\n\r") + path + QStringLiteral("\n\r") + failure,
                           u(texts::Caption), PromptIcon::Error);
        s_.status.showStatus(u(texts::WriteFailed) + QLatin1Char(' ') + path, colours::Error);
        finish(Outcome::WriteFailed);
        return;
    }
    writtenPath_ = path;
    s_.status.showStatus(u(texts::Written).arg(QFileInfo(path).fileName()));
    finish(Outcome::Written);
}

void ReportTask::finish(Outcome outcome) { outcome_ = outcome; }

} // namespace brisa::report
