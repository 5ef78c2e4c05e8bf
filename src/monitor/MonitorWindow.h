#pragma once

#include "core/monitor/LocalTime.h"
#include "core/monitor/MonitorRules.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace brisa {
class Clock;
class ColourPanel;
class FlatButton;
class Prompts;
}

namespace brisa::monitor {

class AboutBox;
class ConnectionDialog;
class DecodedPane;
class JournalDialog;
class MonitorJournal;
class MonitorSession;
class MonitorSettingsFile;
class MonitorTable;
class MonitorTableView;
class StreamOpener;

// What the monitor's windows use from outside; tests pass recording prompts, a manual clock, a
// fixed time and their own port list.
struct MonitorServices {
    Prompts& prompts;
    Clock& clock;
    LocalNow now;
    StreamOpener& opener;
    MonitorSettingsFile& settingsFile;
    std::function<QStringList()> listPorts;
    // The folder of the traffic journal (monitor-log.sqlite) and its options file; empty: the
    // data folder.
    QString journalFolder = {};
};

// "Vantor DALI Monitor": the table of bus records with its heading panels, the pause button, the
// connection status panel, the jump buttons of the wheel rule, the menus and the context menu;
// beside it the decoded view with its filter bar and the bus statistics. Every record also goes
// into the traffic journal (paused or not), opened by "Журнал". Owns the connection dialog, the
// journal window and the about box.
class MonitorWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MonitorWindow(MonitorServices services, QWidget* parent = nullptr);
    ~MonitorWindow() override;

    MonitorSession& session() { return *session_; }
    MonitorTable& table() { return *table_; }
    MonitorTableView* view() const { return view_; }
    ConnectionDialog* connectionDialog() const { return dialog_; }
    MonitorJournal& journal() { return *journal_; }
    DecodedPane* decodedPane() const { return decoded_; }
    JournalDialog* journalDialog() const { return journalDialog_; }
    void openJournal();
    AboutBox* aboutBox() const { return about_; }
    FlatButton* pauseButton() const { return pause_; }
    ColourPanel* statusPanel() const { return status_; }
    FlatButton* upButton() const { return up_; }
    FlatButton* downButton() const { return down_; }
    QMenu* contextMenu() const { return contextMenu_; }
    QTimer& buttonHideTimer() { return buttonHide_; }

    // The handlers (public for tests).
    void togglePause();
    void clearTable();
    void saveLog();
    void openConnectionDialog();
    void showAbout();
    // Wheel notches on the table: positive up, negative down.
    void wheel(int notches);
    void buttonHideTimerFired();
    void jumpUp();
    void jumpDown();
    // Scrolls so that the last 25 rows are in view when there are more than 25.
    void followEnd();
    // Received records reach the table at most every PublishIntervalMs: a fast stream lays out
    // and repaints the view 50 times a second rather than once per record.
    static constexpr int PublishIntervalMs = 20;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void refreshStatus();
    void refreshPauseButton();
    void showJumpButtons();

    MonitorServices services_;
    std::unique_ptr<MonitorTable> table_;
    std::unique_ptr<MonitorJournal> journal_;
    std::unique_ptr<MonitorSession> session_;
    WheelRule wheelRule_;
    MonitorTableView* view_ = nullptr;
    FlatButton* pause_ = nullptr;
    ColourPanel* status_ = nullptr;
    FlatButton* up_ = nullptr;
    FlatButton* down_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    ConnectionDialog* dialog_ = nullptr;
    DecodedPane* decoded_ = nullptr;
    JournalDialog* journalDialog_ = nullptr;
    AboutBox* about_ = nullptr;
    QTimer buttonHide_;
    bool started_ = false;
};

} // namespace brisa::monitor
