/*
 * Shows the stored journal one page at a time for a chosen period and filter, exports the same
 * selection as a text log or CSV, and saves how many days the journal is kept. JournalPageModel
 * holds only the current page's rows, and load() asks the store for the page after a cursor and
 * swaps them in. cursors_ is a stack with one entry per page reached, std::nullopt for the first,
 * so nextPage pushes and previousPage pops. Each page load or export flushes the journal first, so
 * events still in memory are included.
 */
#include "monitor/JournalDialog.h"

#include "core/monitor/JournalOptions.h"
#include "core/monitor/LocalTime.h"
#include "core/monitor/MonitorJournal.h"
#include "core/monitor/MonitorLog.h"
#include "core/monitor/TrafficExport.h"
#include "core/platform/Prompts.h"
#include "monitor/TrafficFilterBar.h"
#include "widgets/FlatButton.h"
#include "widgets/WinColours.h"

#include <QBrush>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>

namespace brisa::monitor {
namespace {

// Reads the milliseconds as UTC and drops the zone, giving a date and time with the same fields as
// the stamp, for display without zone conversion.
QDateTime wallDateTime(qint64 ms)
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    return QDateTime(utc.date(), utc.time());
}

// All buttons of the dialog share these colours and a minimum size of 90 by 26.
FlatButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new FlatButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setColours(colours::Silver, colours::Gray);
    b->setAlignment(Qt::AlignCenter);
    b->setMinimumSize(90, 26);
    return b;
}

} // namespace

int JournalPageModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invalid root index has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int JournalPageModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 7;
}

QVariant JournalPageModel::data(const QModelIndex& index, int role) const
{
    // The row is checked against rowCount before rows_ is indexed.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const BusEvent& e = rows_[static_cast<size_t>(index.row())].event;
    if (role == Qt::BackgroundRole) {
        // The background uses the same Mark colours as the live pane, taken here from the event
        // through DecodedTable::markOf because the page holds stored events.
        switch (DecodedTable::markOf(e)) {
        case DecodedTable::Mark::Answer: return QBrush(QColor(0xD8, 0xF5, 0xD0));
        case DecodedTable::Mark::Collision: return QBrush(QColor(0xFF, 0xC8, 0xC0));
        case DecodedTable::Mark::NoAnswer: return QBrush(QColor(0xFF, 0xF0, 0xB0));
        default: return {};
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    const WallSeconds stamp = wallSecondsOfMs(e.stampMs);
    // Answers and collisions show no value, so column 5 stays blank for them, as it does for a
    // negative value.
    const bool answer = e.kind == EventKind::Answer || e.kind == EventKind::Collision;
    switch (index.column()) {
    case 0: return formatDate(stamp);
    case 1: return formatTime(stamp);
    case 2: return e.raw.trimmed();
    case 3: return targetText(e.target);
    // Undecoded records have no command name.
    case 4: return e.kind == EventKind::Undecoded ? QString() : commandName(e.command);
    case 5: return !answer && e.value >= 0 ? QString::number(e.value) : QString();
    case 6: return answerText(e);
    default: return {};
    }
}

QVariant JournalPageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const names[] = {"Дата", "Время", "Запись", "Адрес", "Команда", "Значение", "Ответ"};
    // Sections outside 0 to 6, vertical headers and other roles go to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 7)
        return QString::fromUtf8(names[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void JournalPageModel::setRows(std::vector<StoredEvent> rows)
{
    // A full reset rather than row inserts, because each page replaces every row.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

JournalDialog::JournalDialog(MonitorJournal& journal, Prompts& prompts, std::function<bool(int)> saveRetention,
                             QWidget* parent)
    : Dialog(parent, Qt::Window), journal_(journal), prompts_(prompts), saveRetention_(std::move(saveRetention))
{
    setObjectName(QStringLiteral("fJournal"));
    setWindowTitle(QStringLiteral("Журнал"));
    auto* layout = new QVBoxLayout(this);

    auto* period = new QHBoxLayout;
    from_ = new QDateTimeEdit(this);
    from_->setObjectName(QStringLiteral("eJournalFrom"));
    to_ = new QDateTimeEdit(this);
    to_->setObjectName(QStringLiteral("eJournalTo"));
    for (QDateTimeEdit* edit : {from_, to_}) {
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        edit->setCalendarPopup(true);
        edit->setTimeSpec(Qt::UTC);   // wall time as it is written, without zone conversion
    }
    period->addWidget(new QLabel(QStringLiteral("С:"), this));
    period->addWidget(from_);
    period->addWidget(new QLabel(QStringLiteral("По:"), this));
    period->addWidget(to_);
    FlatButton* show = button(QStringLiteral("Показать"), "bJournalShow", this);
    period->addWidget(show);
    period->addStretch();
    layout->addLayout(period);

    filterBar_ = new TrafficFilterBar(this);
    layout->addWidget(filterBar_);

    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("gJournal"));
    view_->setModel(&page_);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(18);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setColumnWidth(2, 200);
    view_->setColumnWidth(4, 220);
    view_->setMinimumSize(900, 420);
    layout->addWidget(view_, 1);

    auto* paging = new QHBoxLayout;
    previous_ = button(QStringLiteral("◀ Назад"), "bJournalPrevious", this);
    next_ = button(QStringLiteral("Вперёд ▶"), "bJournalNext", this);
    pageLabel_ = new QLabel(this);
    pageLabel_->setObjectName(QStringLiteral("lJournalPage"));
    paging->addWidget(previous_);
    paging->addWidget(pageLabel_);
    paging->addWidget(next_);
    paging->addStretch();
    FlatButton* text = button(QStringLiteral("Экспорт в лог…"), "bJournalExportText", this);
    FlatButton* csv = button(QStringLiteral("Экспорт в CSV…"), "bJournalExportCsv", this);
    paging->addWidget(text);
    paging->addWidget(csv);
    layout->addLayout(paging);

    auto* keep = new QHBoxLayout;
    keep->addWidget(new QLabel(QStringLiteral("Хранить журнал, дней:"), this));
    retention_ = new QSpinBox(this);
    retention_->setObjectName(QStringLiteral("eRetentionDays"));
    // The spin box holds 1 up to JournalOptions::MaxRetentionDays, starting from the journal's
    // current setting.
    retention_->setRange(1, JournalOptions::MaxRetentionDays);
    retention_->setValue(journal_.retentionDays());
    keep->addWidget(retention_);
    FlatButton* saveKeep = button(QStringLiteral("Сохранить"), "bRetentionSave", this);
    keep->addWidget(saveKeep);
    keep->addStretch();
    layout->addLayout(keep);

    connect(show, &FlatButton::clicked, this, &JournalDialog::showFirstPage);
    connect(previous_, &FlatButton::clicked, this, &JournalDialog::previousPage);
    connect(next_, &FlatButton::clicked, this, &JournalDialog::nextPage);
    connect(text, &FlatButton::clicked, this, &JournalDialog::exportText);
    connect(csv, &FlatButton::clicked, this, &JournalDialog::exportCsv);
    connect(saveKeep, &FlatButton::clicked, this, &JournalDialog::saveRetention);
    setDefaultButton(show);
    setFirstInput(from_);
}

void JournalDialog::setPeriod(qint64 fromMs, qint64 toMs)
{
    // Each end is rebuilt as a UTC date-time with the wall fields, matching the edits' UTC spec,
    // so the shown time equals the stored wall time.
    from_->setDateTime(QDateTime(wallDateTime(fromMs).date(), wallDateTime(fromMs).time(), QTimeZone::utc()));
    to_->setDateTime(QDateTime(wallDateTime(toMs).date(), wallDateTime(toMs).time(), QTimeZone::utc()));
}

TrafficFilter JournalDialog::filter() const
{
    TrafficFilter f = filterBar_->filter();
    // The reverse of setPeriod: the edit's fields are read as UTC, so the bound in milliseconds
    // equals the stored wall stamp.
    const auto wall = [](const QDateTime& d) {
        return QDateTime(d.date(), d.time(), QTimeZone::utc()).toMSecsSinceEpoch();
    };
    f.fromMs = wall(from_->dateTime());
    f.toMs = wall(to_->dateTime()) + 999;   // the whole last second
    return f;
}

void JournalDialog::load(const std::optional<PageCursor>& after)
{
    // What is still waiting in memory belongs in the view too.
    journal_.flush();
    // The store returns at most PageSize rows matching the filter after the cursor, or from the
    // start when after is empty.
    page_.setRows(journal_.store().page(filter(), after, PageSize));
    // A full page means more may follow, so Next is enabled. If exactly PageSize rows end the
    // data, Next stays enabled and the following page shows no records.
    next_->setEnabled(static_cast<int>(page_.rows().size()) == PageSize);
    // Previous needs an entry below the current one: with only the first page's nullopt there is
    // nowhere to go back.
    previous_->setEnabled(cursors_.size() > 1);
    pageLabel_->setText(page_.rows().empty() ? QStringLiteral("Нет записей")
                                             : QStringLiteral("Страница %1").arg(pageNumber()));
}

void JournalDialog::showFirstPage()
{
    // Resets the stack to the single first-page entry, so Show always starts over with the current
    // period and filter.
    cursors_.assign(1, std::nullopt);
    load(std::nullopt);
}

void JournalDialog::nextPage()
{
    // An empty or short page is the last one, so there is no cursor to move to.
    if (page_.rows().empty() || static_cast<int>(page_.rows().size()) < PageSize)
        return;
    const StoredEvent& last = page_.rows().back();
    // The last row's stamp and id become the cursor for the following page.
    cursors_.push_back(PageCursor{last.event.stampMs, last.id});
    load(cursors_.back());
}

void JournalDialog::previousPage()
{
    if (cursors_.size() <= 1)
        return;
    // Dropping the current page's cursor leaves the previous page's on top, and that page is
    // loaded again.
    cursors_.pop_back();
    load(cursors_.back());
}

void JournalDialog::exportText()
{
    const std::optional<QString> path =
        prompts_.saveFileName(QStringLiteral("Экспорт журнала"), QStringLiteral("Лог сети DALI (*.txt)"));
    // A cancelled dialog (no value) or an empty name does nothing.
    if (!path || path->isEmpty())
        return;
    journal_.flush();
    // logFileName turns the chosen path into the file that is written, and the message reports
    // that name.
    const QString file = logFileName(*path);
    const ExportResult r = monitor::exportTextLog(journal_.store(), filter(), file);
    // On success the message gives the file and the record count with an information icon; on
    // failure it gives the export's problem text with an error title and icon.
    prompts_.message(r.ok ? QStringLiteral("Записей сохранено в %1: %2").arg(file).arg(r.records) : r.problem,
                     r.ok ? QString() : QStringLiteral("Ошибка сохранения"), r.ok ? PromptIcon::Information : PromptIcon::Error);
}

void JournalDialog::exportCsv()
{
    const std::optional<QString> path = prompts_.saveFileName(QStringLiteral("Экспорт журнала"), QStringLiteral("CSV (*.csv)"));
    if (!path || path->isEmpty())
        return;
    journal_.flush();
    // The .csv suffix is added unless the path already ends with it: report.csv stays, and report
    // becomes report.csv. The check is case-sensitive, so report.CSV becomes report.CSV.csv.
    const QString file = path->endsWith(QLatin1String(".csv")) ? *path : *path + QStringLiteral(".csv");
    const ExportResult r = monitor::exportCsv(journal_.store(), filter(), file);
    prompts_.message(r.ok ? QStringLiteral("Записей сохранено в %1: %2").arg(file).arg(r.records) : r.problem,
                     r.ok ? QString() : QStringLiteral("Ошибка сохранения"), r.ok ? PromptIcon::Information : PromptIcon::Error);
}

void JournalDialog::saveRetention()
{
    const int days = retention_->value();
    // With a callback set, a false return stops here and the journal keeps its old setting;
    // without one, the value is applied directly.
    if (saveRetention_ && !saveRetention_(days))
        return;
    journal_.setRetentionDays(days);
}

} // namespace brisa::monitor
