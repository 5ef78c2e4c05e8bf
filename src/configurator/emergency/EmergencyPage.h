#pragma once

#include "core/emergency/EmergencyGear.h"
#include "core/emergency/TestLog.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;

namespace brisa {

class FlatButton;

// The page "Аварийное освещение": the emergency units of the line (address, mode, battery charge,
// failures) in a list, and the unit the pane shows with its mode, charge, last function and
// duration test results, failures and time to the next automatic test; its settings (emergency
// level, test intervals, prolong time); the tests for this unit, its group or all; and a log of
// the tests followed. It only shows readings and hands back what to write: it holds no channel.
class EmergencyPage final : public QWidget {
    Q_OBJECT
public:
    explicit EmergencyPage(QWidget* parent = nullptr);

    // The list: one row per unit with its state (an empty reading: "нет ответа").
    void showUnits(const std::vector<std::pair<int, emergency::Reading>>& units);
    // The pane: the unit it shows, its reading and its latest logged tests.
    void showUnit(int address, const emergency::Reading& reading, const std::optional<emergency::TestRecord>& function,
                  const std::optional<emergency::TestRecord>& duration);
    void clearUnit();
    // A line in the test journal of the page ("A42: функциональный тест не пройден: ...").
    void addLine(const QString& text);

    // The unit the pane shows; empty when it shows none. Every write goes to this unit.
    std::optional<int> shownUnit() const { return shown_; }
    // The group chosen for a test of a group.
    int chosenGroup() const;
    // What the user asked for: this unit, its group or all.
    enum class Scope { Unit, Group, All };
    Scope chosenScope() const;

    // The settings to write; a field left at "--" (not read, not set) is empty and not written.
    struct Settings {
        std::optional<int> level;
        std::optional<int> functionInterval;
        std::optional<int> durationInterval;
        std::optional<int> prolong;
    };
    Settings settings() const;

    QListWidget* unitList() const { return list_; }
    QLabel* valueLabel(const char* objectName) const;
    QSpinBox* levelField() const { return level_; }
    QSpinBox* functionIntervalField() const { return functionInterval_; }
    QSpinBox* durationIntervalField() const { return durationInterval_; }
    QSpinBox* prolongField() const { return prolong_; }
    QComboBox* scopeChooser() const { return scope_; }
    QComboBox* groupChooser() const { return group_; }
    QPlainTextEdit* journal() const { return journal_; }
    FlatButton* button(const char* objectName) const;
    QList<QWidget*> lockables() const;

signals:
    void refreshRequested();
    void unitChosen(int address);
    void functionTestRequested();
    void durationTestRequested();
    void stopRequested();
    void identifyRequested();
    void writeRequested();

private:
    std::optional<int> shown_;
    QListWidget* list_ = nullptr;
    QSpinBox* level_ = nullptr;
    QSpinBox* functionInterval_ = nullptr;
    QSpinBox* durationInterval_ = nullptr;
    QSpinBox* prolong_ = nullptr;
    QComboBox* scope_ = nullptr;
    QComboBox* group_ = nullptr;
    QPlainTextEdit* journal_ = nullptr;
};

} // namespace brisa
