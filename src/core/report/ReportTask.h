#pragma once

#include "core/report/CommissioningReport.h"
#include "core/report/LineReportPass.h"

#include <QDate>
#include <QDateTime>

#include <functional>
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
};

// "Файл" -> "Отчет о наладке…": over a gateway the line pass (a procedure with progress and
// "Отмена": blocking with step(), or in the background with runInBackground()); in editor mode the editor's store; without a connection a profile file chosen in the
// open dialog. Then, when values went unanswered, the question whether to save with "--" in their
// place; the save dialog proposing report-YYYY-MM-DD.pdf; a name ending in .csv
// gives the spreadsheet file, any other the PDF (".pdf" appended when the name has no suffix).
class ReportTask {
public:
    enum class Outcome { Written, Busy, Cancelled, Declined, NoFileChosen, Refused, WriteFailed };

    explicit ReportTask(const ReportTaskServices& services);

    // True when steps follow; false when the task ended at once (see outcome()).
    bool start();
    // Blocking: the next exchange of the line pass; false once the task has ended.
    bool step();
    void runToEnd();
    // The line pass in the background; the task ends (the question, the save) on its end.
    void runInBackground();
    // Tests: waits for a task running in the background to end.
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
    Outcome save();
    void finish(Outcome outcome);

    ReportTaskServices s_;
    LineReportPass pass_;
    CommissioningReport report_;
    std::optional<Outcome> outcome_;
    QString writtenPath_;
    bool active_ = false;
};

} // namespace brisa::report
