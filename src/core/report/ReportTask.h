#pragma once

#include "core/report/CommissioningReport.h"
#include "core/report/LineReportPass.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

namespace brisa {
class Prompts;
}

namespace brisa::profiles {
class OfflineDeviceStore;
}

namespace brisa::report {

// What the configurator's report needs of the program. The PDF writer lives beside the core
// (it needs Qt Gui) and comes in as a function.
struct ReportTaskServices {
    network::NetworkModel& model;
    DaliChannel& channel;
    ProcessRecord& process;
    Prompts& prompts;
    StatusLine& status;
    const profiles::OfflineDeviceStore& store;
    std::function<int()> retries;
    std::function<QString(const CommissioningReport&, const QString& path)> writePdf; // empty or the reason
    std::function<QDateTime()> now;
    // The site's name for the title page, `proposed` in the field (the last one given); nullopt
    // when the user cancels. Empty: no question, the proposed name is taken.
    std::function<std::optional<QString>(const QString& proposed)> askSite;
    // The windows write the PDF on a thread of its own (laying out the pages takes a noticeable
    // moment); brisa-cli and the tests write it where the task runs.
    bool pdfInBackground = false;
};

// "Файл" -> "Отчет о наладке…": first the site's name for the title page (as brisa-cli's --site;
// the last one given is proposed; cancelling it cancels the report); over a gateway the line pass (a procedure with progress and
// "Отмена": blocking with step(), or in the background with runInBackground()); in editor mode the editor's store; without a connection a profile file chosen in the
// open dialog. Then, when values went unanswered, the question whether to save with "--" in their
// place; the save dialog proposing report-YYYY-MM-DD.pdf; a name ending in .csv
// gives the spreadsheet file, any other the PDF (".pdf" appended when the name has no suffix).
class ReportTask {
public:
    enum class Outcome { Written, Busy, Cancelled, Declined, NoFileChosen, Refused, WriteFailed };

    explicit ReportTask(const ReportTaskServices& services);
    ~ReportTask();
    ReportTask(const ReportTask&) = delete;
    ReportTask& operator=(const ReportTask&) = delete;

    // True when the line pass follows; false when it does not (the task has ended, see outcome(),
    // or only the PDF is still being written in the background: see running()).
    bool start();
    // Blocking: the next exchange of the line pass; false once the task has ended.
    bool step();
    void runToEnd();
    // The line pass in the background; the task ends (the question, the save) on its end.
    void runInBackground();
    // Tests: waits for a task running in the background to end (the line pass and the PDF).
    void waitForEnd();
    bool running() const { return active_; }
    std::optional<Outcome> outcome() const { return outcome_; }
    QString writtenPath() const { return writtenPath_; }
    const CommissioningReport& report() const { return report_; }

    static QString proposedName(const QDate& day); // "report-2026-12-17.pdf"

private:
    // The line pass has ended: the report is saved, or the task ends as the pass did.
    void passEnded();
    void complete();
    void save();
    // The file is written (failure empty) or not: the message, the status line and the outcome.
    void written(const QString& path, const QString& failure);
    // The background PDF writer has ended.
    void pdfEnded();
    void finish(Outcome outcome);

    ReportTaskServices s_;
    LineReportPass pass_;
    CommissioningReport report_;
    std::optional<Outcome> outcome_;
    QString writtenPath_;
    QString site_;
    bool active_ = false;
    // The PDF being written in the background, its file and its result.
    std::unique_ptr<QThread> pdfWriter_;
    QString pdfPath_;
    QString pdfFailure_;
    QObject context_; // receives the writer's end on the task's thread
};

} // namespace brisa::report
