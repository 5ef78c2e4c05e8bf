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
} // namespace texts

bool gatewayMode(ConnectionMode mode)
{
    return mode == ConnectionMode::Tcp || mode == ConnectionMode::Rtu || mode == ConnectionMode::Usb;
}

} // namespace

ReportTask::ReportTask(const ReportTaskServices& services)
    : s_(services), pass_({services.model, services.channel, services.process, services.status, services.retries})
{
    QObject::connect(&pass_.run(), &procedure::ProcedureRun::ended, [this] { passEnded(); });
}

QString ReportTask::proposedName(const QDate& day)
{
    return QStringLiteral("report-%1.pdf").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
}

bool ReportTask::start()
{
    if (running())
        return true;
    outcome_.reset();
    writtenPath_.clear();
    const ConnectionMode mode = s_.channel.registers().mode();
    if (gatewayMode(mode)) {
        active_ = true;
        if (pass_.start(QString()))
            return true;
        passEnded(); // refused, or over at once
        return false;
    }
    if (s_.process.busy()) {
        s_.status.showStatus(u(profiles::texts::AnotherOperation), colours::Error);
        finish(Outcome::Busy);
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
        s_.prompts.message(u(texts::Refused) + QStringLiteral("\n\r") + (file.isEmpty() ? QString() : file + QStringLiteral("\n\r")) +
                               reading.problem,
                           u(texts::Caption), PromptIcon::Error);
        finish(Outcome::Refused);
        return false;
    }
    report_ = reportFromProfile(*reading.profile,
                                mode == ConnectionMode::Editor ? ReportSource::EditorStore : ReportSource::ProfileFile,
                                file);
    complete();
    return false;
}

bool ReportTask::step()
{
    if (!active_)
        return false;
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
    if (active_)
        pass_.run().runToEnd();
}

void ReportTask::passEnded()
{
    // Once per run: the pass's end is seen both from its signal and from step().
    if (!active_ || pass_.running())
        return;
    active_ = false;
    const auto outcome = pass_.outcome();
    if (outcome != LineReportPass::Outcome::Done) {
        finish(outcome == LineReportPass::Outcome::Busy ? Outcome::Busy : Outcome::Cancelled);
        return;
    }
    report_ = pass_.report();
    complete();
}

void ReportTask::complete()
{
    if (s_.now)
        report_.created = s_.now();
    const int unanswered = report_.unansweredCount();
    if (unanswered > 0
        && !s_.prompts.askYesNo({u(texts::Unanswered).arg(unanswered), u(profiles::texts::Warning), PromptIcon::Warning})) {
        finish(Outcome::Declined);
        return;
    }
    finish(save());
}

ReportTask::Outcome ReportTask::save()
{
    const auto chosen = s_.prompts.proposedSaveFileName(u(texts::SaveTitle), u(texts::SaveFilter),
                                                        proposedName(report_.created.date()));
    if (!chosen || chosen->isEmpty())
        return Outcome::NoFileChosen;
    QString path = *chosen;
    const QString suffix = QFileInfo(path).suffix().toLower();
    QString failure;
    if (suffix == QLatin1String("csv")) {
        failure = profiles::writeFileReplacing(path, reportCsv(report_));
    } else {
        if (suffix.isEmpty())
            path += QStringLiteral(".pdf");
        failure = s_.writePdf ? s_.writePdf(report_, path) : u("PDF недоступен");
    }
    if (!failure.isEmpty()) {
        s_.prompts.message(u(texts::WriteFailed) + QStringLiteral("\n\r") + path + QStringLiteral("\n\r") + failure,
                           u(texts::Caption), PromptIcon::Error);
        return Outcome::WriteFailed;
    }
    writtenPath_ = path;
    s_.status.showStatus(u(texts::Written).arg(QFileInfo(path).fileName()));
    return Outcome::Written;
}

void ReportTask::finish(Outcome outcome) { outcome_ = outcome; }

} // namespace brisa::report
