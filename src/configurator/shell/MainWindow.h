#pragma once

#include "core/link/ConnectionMode.h"
#include "core/link/ConnectionWatch.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QProgressBar;
class QTabWidget;

namespace brisa {

class ColourPanel;
class ConfiguratorContext;
class FlatButton;

// The six work pages of PageControl1, in tab order.
enum class WorkPage { Gateway, NetworkConstructor, Sensors, Luminaires, Ferrum, Photix, Emergency };
inline constexpr int WorkPageCount = 7;

// The main window's menu items that carry an action.
enum class MenuItem {
    OpenProfile, SaveProfile, Report, Exit,
    Connect, NetCompManager, CommandManager, Monitor, Calculator, Settings,
    DeviceAbout, About,
};

// Brisa Configurator's main window: start screen, work pages, menus, bottom bar (status line,
// mode indicators, progress row, transmission indicator) and its timers. The rules live in the
// core (status line, process record, control lock, connection watch); this class only draws
// them. Other windows plug in through setWorkPage(), setMenuHandler() and the context's
// ControlLock, and listen to workPagesEntered() / gatewayPagesEntered().
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // The window is 846 pixels wide; its client area below the menu is 580 high, so that the
    // bottom bar (20 high at 560) is its lower edge (with the title bar and the menu, the
    // window is about 629 high).
    static constexpr int FixedWidth = 846;
    static constexpr int BottomBarTop = 560;
    static constexpr int ClientHeight = BottomBarTop + 20;

    explicit MainWindow(ConfiguratorContext& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Pages. The window keeps a container per page (objectName pcGW, TabSheet1, pcQDS, pcLEDs,
    // pcFerrum, pcPTX); setWorkPage puts the page's content into it (parented to it).
    void setWorkPage(WorkPage page, QWidget* content);
    QWidget* workPage(WorkPage page) const;
    void setWorkPageVisible(WorkPage page, bool visible);
    bool isWorkPageVisible(WorkPage page) const;
    QTabWidget* pageControl() const { return pageControl_; }

    // Menus. The default handlers are installed by the composition root; a page replaces one
    // by setting its own. The actions themselves can be registered with the control lock.
    QAction* menuAction(MenuItem item) const;
    void setMenuHandler(MenuItem item, std::function<void()> handler);

    // ShowStartScreen / ShowWorkPages and the view state.
    void showStartScreen();
    void showWorkPages();
    bool startScreenShown() const { return startScreenShown_; }

    // The four connection indicators of the bottom bar (642722 when connected).
    void setModeIndicator(ConnectionMode mode, bool connected);
    ColourPanel* modeIndicator(ConnectionMode mode) const;

    // SetHintsShown: the hints set with setHint (widgets/Hints.h) in this window, its pages and
    // its dialogs are shown only while hints are on. registerHint is setHint.
    void registerHint(QWidget* widget, const QString& hint);
    void setHintsShown(bool shown);
    bool hintsShown() const { return hintsShown_; }

    // The timers' work, public so that tests drive them without waiting.
    void watchConnection();   // tConCheck, 200 ms
    void updateProgressRow(); // tProcessStat, 1000 ms
    void applyControlLock();  // tButtonBlock, 100 ms
    void pollStatusTimers();  // the status line's 2 s and the transmission indicator's 100 ms
    void setConnectionWatchPaused(bool paused) { watchPaused_ = paused; }
    // Gives the keyboard focus to the current page's first list or input field.
    void focusCurrentPage();

    QTimer& connectionWatchTimer() { return conCheck_; }

signals:
    // The start-screen button "Подключиться".
    void connectRequested();
    // A mode indicator of the bottom bar was clicked.
    void modeIndicatorClicked(brisa::ConnectionMode mode);
    // bReset "Перезагрузка".
    void resetRequested();
    // First watch tick after a connection: the device views are to be rebuilt.
    void workPagesEntered();
    // Entering the pages with a gateway: refresh the gateway information and its fields.
    void gatewayPagesEntered();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPages();
    void buildStartScreen();
    void buildBottomBar();
    void buildMenus();
    void refreshStatusLine();
    void refreshTransmission();
    void armStatusTimers();
    void selectFirstVisiblePage();

    ConfiguratorContext& ctx_;
    QTabWidget* pageControl_ = nullptr;
    std::array<QWidget*, WorkPageCount> pages_{};
    QLabel* splash_ = nullptr;
    FlatButton* connectButton_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    FlatButton* resetButton_ = nullptr;
    ColourPanel* statusBar_ = nullptr;
    std::array<ColourPanel*, 4> indicators_{};
    ColourPanel* transmission_ = nullptr;
    ColourPanel* procName_ = nullptr;
    QProgressBar* procBar_ = nullptr;
    FlatButton* procCancel_ = nullptr;
    ColourPanel* procDiv_ = nullptr;
    std::vector<std::pair<MenuItem, QAction*>> actions_;
    std::vector<std::pair<MenuItem, std::function<void()>>> handlers_;
    QAction* sep1_ = nullptr;
    bool hintsShown_ = true;
    bool startScreenShown_ = true;
    bool watchPaused_ = false;
    bool closed_ = false;
    QTimer conCheck_;
    QTimer processStat_;
    // The control that had the focus when the lock disabled it; it gets the focus back when the
    // lock lifts (meanwhile the window holds it, so that Enter presses no other button).
    QPointer<QWidget> lockedFocus_;
    QTimer buttonBlock_;
    QTimer statusClear_;
    QTimer transmOff_;
};

} // namespace brisa
