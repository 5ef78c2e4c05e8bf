#pragma once

#include "core/monitor/TrafficStore.h"
#include "widgets/Dialog.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

class QDateTimeEdit;
class QLabel;
class QSpinBox;
class QTableView;

namespace brisa {
class FlatButton;
class Prompts;
}

namespace brisa::monitor {

class MonitorJournal;
class TrafficFilterBar;
struct JournalOptions;

// One page of stored records: date, time, record, address, command, value, answer.
class JournalPageModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void setRows(std::vector<StoredEvent> rows);
    const std::vector<StoredEvent>& rows() const { return rows_; }

private:
    std::vector<StoredEvent> rows_;
};

// "Журнал": any past period of the traffic journal with the decoded view's filters, a page of
// PageSize records at a time (memory stays flat however long the period), export of the result
// to the text log format or CSV, and the number of days the journal keeps.
class JournalDialog final : public Dialog {
    Q_OBJECT
public:
    static constexpr int PageSize = 500;

    JournalDialog(MonitorJournal& journal, Prompts& prompts, std::function<bool(int days)> saveRetention,
                  QWidget* parent = nullptr);

    // The period shown by default: today from midnight to the end of today (wall ms).
    void setPeriod(qint64 fromMs, qint64 toMs);
    TrafficFilter filter() const;

    void showFirstPage();
    void nextPage();
    void previousPage();
    int pageNumber() const { return static_cast<int>(cursors_.size()); }
    void exportText();
    void exportCsv();
    void saveRetention();

    TrafficFilterBar* filterBar() const { return filterBar_; }
    JournalPageModel& page() { return page_; }
    QSpinBox* retentionField() const { return retention_; }
    QLabel* pageLabel() const { return pageLabel_; }

private:
    void load(const std::optional<PageCursor>& after);

    MonitorJournal& journal_;
    Prompts& prompts_;
    std::function<bool(int)> saveRetention_;
    TrafficFilterBar* filterBar_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QTableView* view_ = nullptr;
    JournalPageModel page_;
    QLabel* pageLabel_ = nullptr;
    QSpinBox* retention_ = nullptr;
    FlatButton* previous_ = nullptr;
    FlatButton* next_ = nullptr;
    // The cursor each shown page started after (nullopt for the first): the way back.
    std::vector<std::optional<PageCursor>> cursors_;
};

} // namespace brisa::monitor
