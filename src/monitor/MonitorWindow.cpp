/*
 * Builds the monitor's main window and wires the session, the record table and the traffic journal
 * together. The session fills the MonitorTable shown in the view and reports new rows, state
 * changes and pause changes, which become scrolling, the status panel and the pause button. Each
 * record also reaches the journal through the record sink, and the decoded pane and the journal
 * dialog read that journal. Wheel notches from the view go through the wheel rule, which picks the
 * top row and shows the jump buttons until a single-shot timer hides them.
 */
#include "monitor/MonitorWindow.h"

#include "core/monitor/JournalOptions.h"
#include "core/monitor/MonitorJournal.h"
#include "core/monitor/MonitorSession.h"
#include "core/monitor/MonitorTable.h"
#include "monitor/AboutBox.h"
#include "monitor/ConnectionDialog.h"
#include "monitor/DecodedPane.h"
#include "monitor/JournalDialog.h"
#include "monitor/MonitorTableView.h"
#include "widgets/FlatButton.h"
#include "widgets/WinColours.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brisa::monitor {
namespace {

constexpr WinColour Orange = 0x24B6FF;
constexpr WinColour PausedRed = 0x0018C6;
// Pixel widths of the three table columns; the heading panels, the view's columns and its fixed
// width all use them.
constexpr int ColumnWidths[3] = {265, 71, 92};

ColourPanel* headingPanel(const QString& text, int width, QWidget* parent)
{
    auto* panel = new ColourPanel(text, parent);
    panel->setColour(0xF0F0F0);
    panel->setFixedSize(width, 22);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return panel;
}

} // namespace

MonitorWindow::MonitorWindow(MonitorServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)), table_(std::make_unique<MonitorTable>()),
      wheelRule_(services_.clock)
{
    // Retention days come from the options file in the journal folder. The journal is opened
    // before the session exists, so the record sink set below always has a journal to write to.
    const JournalOptionsFile journalFile(services_.journalFolder);
    journal_ = std::make_unique<MonitorJournal>(
        MonitorJournal::Options{journalFile.databasePath(), journalFile.load().retentionDays}, services_.now);
    journal_->open();
    session_ = std::make_unique<MonitorSession>(
        *table_, MonitorSession::Services{services_.prompts, services_.clock, services_.now, services_.opener,
                                          services_.settingsFile});
    session_->setPublishInterval(PublishIntervalMs);
    // Each record is passed on with its time stamp and the pause state, so pausing the table does
    // not stop the journal from receiving records.
    session_->setRecordSink([this](QByteArrayView record, qint64 stampMs, bool paused) {
        journal_->record(record, stampMs, paused);
    });
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Vantor DALI Monitor"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("monitorBody"));
    central->setAutoFillBackground(true);
    QPalette grey = central->palette();
    grey.setColor(QPalette::Window, toQColor(0xA0A0A0));
    central->setPalette(grey);
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(8);
    auto* layout = new QVBoxLayout;
    layout->setSpacing(2);
    outer->addLayout(layout);

    auto* headings = new QHBoxLayout;
    headings->setSpacing(0);
    headings->addWidget(headingPanel(QStringLiteral("Команда"), ColumnWidths[0] + 1, central));
    headings->addWidget(headingPanel(QStringLiteral("Время"), ColumnWidths[1], central));
    headings->addWidget(headingPanel(QStringLiteral("Дата"), ColumnWidths[2], central));
    headings->addStretch();
    layout->addLayout(headings);

    view_ = new MonitorTableView(central);
    view_->setModel(table_.get());
    for (int column = 0; column < 3; ++column)
        view_->setColumnWidth(column, ColumnWidths[column]);
    // The view is exactly as wide as its columns (265 + 71 + 92 = 428 pixels), both frame edges
    // and the scroll bar. At least 25 rows (450 pixels plus the frame) stay visible.
    const int frame = 2 * view_->frameWidth();
    const int scrollBar = view_->verticalScrollBar()->sizeHint().width();
    view_->setFixedWidth(ColumnWidths[0] + ColumnWidths[1] + ColumnWidths[2] + frame + scrollBar);
    view_->setMinimumHeight(25 * MonitorTableView::RowHeight + frame);
    layout->addWidget(view_, 1);

    auto* bottom = new QHBoxLayout;
    pause_ = new FlatButton(QStringLiteral("Пауза"), central);
    pause_->setObjectName(QStringLiteral("bPause"));
    pause_->setColours(colours::Silver, colours::Gray);
    pause_->setFixedSize(100, 28);
    pause_->setAlignment(Qt::AlignCenter);
    bottom->addWidget(pause_);
    up_ = new FlatButton(QStringLiteral("ВВЕРХ"), central);
    up_->setObjectName(QStringLiteral("bUp"));
    down_ = new FlatButton(QStringLiteral("ВНИЗ"), central);
    down_->setObjectName(QStringLiteral("bDown"));
    for (FlatButton* jump : {up_, down_}) {
        jump->setColours(Orange, colours::Gray);
        jump->setFixedSize(70, 28);
        jump->setAlignment(Qt::AlignCenter);
        jump->hide();
        bottom->addWidget(jump);
    }
    bottom->addStretch();
    status_ = new ColourPanel(QStringLiteral("Отключен"), central);
    status_->setObjectName(QStringLiteral("pConStatus"));
    status_->setColour(colours::Silver);
    status_->setFixedSize(220, 28);
    status_->setAlignment(Qt::AlignCenter);
    status_->setCursor(Qt::PointingHandCursor);
    bottom->addWidget(status_);
    layout->addLayout(bottom);
    // The pane gets a callback rather than a value, so each time it asks it receives the current
    // wall time in seconds.
    decoded_ = new DecodedPane(*journal_, [this] { return wallSecondsOfMs(toWallMs(services_.now())); }, central);
    outer->addWidget(decoded_, 1);
    setCentralWidget(central);
    journalDialog_ = new JournalDialog(
        *journal_, services_.prompts,
        [this](int days) {
            // The options file is read again before each save, so only the retention days change
            // and the other stored options are kept; the dialog receives the save result.
            JournalOptions options = JournalOptionsFile(services_.journalFolder).load();
            options.retentionDays = days;
            return JournalOptionsFile(services_.journalFolder).save(options, services_.prompts);
        },
        this);

    dialog_ = new ConnectionDialog(*session_, services_.prompts, services_.listPorts, this);
    about_ = new AboutBox(this);
    buildMenus();

    buttonHide_.setSingleShot(true);
    // Single-shot: wheel() restarts it after each move while a jump button shows, and
    // buttonHideTimerFired may restart it with the time that is left.
    buttonHide_.setInterval(static_cast<int>(WheelRule::HideAfter.count()));
    connect(&buttonHide_, &QTimer::timeout, this, &MonitorWindow::buttonHideTimerFired);

    connect(pause_, &FlatButton::clicked, this, &MonitorWindow::togglePause);
    connect(status_, &ColourPanel::clicked, this, &MonitorWindow::openConnectionDialog);
    connect(up_, &FlatButton::clicked, this, &MonitorWindow::jumpUp);
    connect(down_, &FlatButton::clicked, this, &MonitorWindow::jumpDown);
    connect(view_, &MonitorTableView::wheelNotches, this, &MonitorWindow::wheel);
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { contextMenu_->popup(view_->viewport()->mapToGlobal(at)); });
    connect(session_.get(), &MonitorSession::rowsAppended, this, &MonitorWindow::followEnd);
    connect(session_.get(), &MonitorSession::stateChanged, this, &MonitorWindow::refreshStatus);
    connect(session_.get(), &MonitorSession::pauseChanged, this, &MonitorWindow::refreshPauseButton);

    // The window starts with an empty table and journal view. It is then sized to its contents and
    // centred on the primary screen's free area; with no primary screen it stays where it is.
    clearTable();
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

MonitorWindow::~MonitorWindow()
{
    // The session's connection goes before the table and the journal it fills; the journal
    // writes what is still waiting.
    session_.reset();
    delete journalDialog_;
    delete decoded_;
    journal_.reset();
}

void MonitorWindow::buildMenus()
{
    // Shortcuts: Ctrl+S saves, Ctrl+N clears, Ctrl+Q quits, Alt+F1 opens the connection dialog and
    // Ctrl+J opens the journal. The journal is a menu-bar action of its own, not a menu.
    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    QAction* save = file->addAction(QStringLiteral("Сохранить"), this, &MonitorWindow::saveLog);
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QAction* clear = file->addAction(QStringLiteral("Очистить"), this, &MonitorWindow::clearTable);
    clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QAction* quit = file->addAction(QStringLiteral("Выход"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* settings = menuBar()->addMenu(QStringLiteral("Настройки"));
    QAction* connection = settings->addAction(QStringLiteral("Подключение"), this, &MonitorWindow::openConnectionDialog);
    connection->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F1));
    QAction* journal = menuBar()->addAction(QStringLiteral("Журнал"), this, &MonitorWindow::openJournal);
    journal->setObjectName(QStringLiteral("mJournal"));
    journal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
    help->addAction(QStringLiteral("О программе"), this, &MonitorWindow::showAbout);

    contextMenu_ = new QMenu(this);
    contextMenu_->setObjectName(QStringLiteral("pumOptions"));
    contextMenu_->addAction(clear);   // the same action: one Ctrl+N for both menus
    contextMenu_->addAction(QStringLiteral("Пауза"), this, &MonitorWindow::togglePause);
}

void MonitorWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // showEvent runs again each time the window is shown after being hidden, so the setup below
    // runs on the first show only.
    if (started_)
        return;
    started_ = true;
    // First show: settings, then the connection dialog over the window, auto-connect when due.
    session_->loadSettings();
    dialog_->show();
    dialog_->prepareAtStart();
    refreshStatus();
    // Once the window itself is on screen the dialog is brought in front of it and made active
    // (shown during the window's own showing, it would end up behind it).
    QMetaObject::invokeMethod(
        this, [this] {
            if (dialog_->isVisible())
                dialog_->showOver(this);
        },
        Qt::QueuedConnection);
}

void MonitorWindow::closeEvent(QCloseEvent* event)
{
    // Only the active link is disconnected; in any other state nothing is closed. The connection
    // dialog and the about box are closed here too, so they do not stay open after the main
    // window.
    if (session_->state() == MonitorState::Tcp)
        session_->disconnectTcp();
    else if (session_->state() == MonitorState::Usb)
        session_->disconnectUsb();
    dialog_->close();
    about_->close();
    QMainWindow::closeEvent(event);
}

void MonitorWindow::refreshStatus()
{
    const PanelText panel = session_->statusPanel();
    status_->setText(panel.text);
    status_->setColour(panel.colour);
}

void MonitorWindow::togglePause()
{
    // The button changes only when the session emits pauseChanged, which is connected to
    // refreshPauseButton.
    session_->setPaused(!session_->paused());
}

void MonitorWindow::refreshPauseButton()
{
    const bool paused = session_->paused();
    pause_->setText(paused ? QStringLiteral("На паузе") : QStringLiteral("Пауза"));
    pause_->setNormalColour(paused ? PausedRed : colours::Silver);
    pause_->setTextColour(paused ? colours::White : colours::Black);
    // After pausing or resuming, the view moves to the latest rows if followEnd finds a row to
    // show.
    followEnd();
}

void MonitorWindow::clearTable()
{
    session_->clear();
    if (journal_)
        journal_->clearView();
}

void MonitorWindow::openJournal()
{
    // Today, from midnight to the end of the day, until the user chooses another period.
    const qint64 now = toWallMs(services_.now());
    // Days are counted in whole days of wall milliseconds. With now = 129600000 (1.5 days),
    // midnight is 86400000 and the period ends at 172799000, the last whole second of that day.
    const qint64 midnight = now - now % 86400000;
    // The default period is set only while the dialog has no rows and no page has been shown.
    // After that, reopening keeps the period and page the user left.
    if (journalDialog_->page().rows().empty() && journalDialog_->pageNumber() == 0) {
        journalDialog_->setPeriod(midnight, midnight + 86400000 - 1000);
        journalDialog_->showFirstPage();
    }
    journalDialog_->showOver(this);
}

void MonitorWindow::saveLog()
{
    session_->saveLog();
}

void MonitorWindow::openConnectionDialog()
{
    dialog_->showOver(this);
}

void MonitorWindow::showAbout()
{
    about_->showAbout();
}

void MonitorWindow::followEnd()
{
    // When followTopRow returns no row, the view keeps its position.
    if (const std::optional<int> top = followTopRow(table_->rowCount()))
        view_->setTopRow(*top);
}

void MonitorWindow::wheel(int notches)
{
    // Each notch is one call to the wheel rule, starting from the top row the previous step set:
    // -3 makes three wheelDown steps, and +2 makes two wheelUp steps.
    for (; notches < 0; ++notches)
        view_->setTopRow(wheelRule_.wheelDown(table_->rowCount(), view_->topRow()));
    for (; notches > 0; --notches)
        view_->setTopRow(wheelRule_.wheelUp(table_->rowCount(), view_->topRow()));
    showJumpButtons();
    // The hide timer restarts on each move, so the buttons stay visible while the wheel keeps
    // turning.
    if (wheelRule_.upVisible() || wheelRule_.downVisible())
        buttonHide_.start();
}

void MonitorWindow::buttonHideTimerFired()
{
    // hideIfQuiet hides the buttons only once the rule's clock is past the quiet time. The timer
    // is restarted for the rest of that time, never with less than 1.
    if (!wheelRule_.hideIfQuiet()) {
        // Woken before the second of quiet was over (the clock says so): wait for the rest.
        if (wheelRule_.upVisible() || wheelRule_.downVisible()) {
            const auto left = wheelRule_.hideDeadline() - services_.clock.now();
            buttonHide_.start(static_cast<int>(std::max<qint64>(1, left.count())));
        }
    }
    showJumpButtons();
}

void MonitorWindow::showJumpButtons()
{
    up_->setVisible(wheelRule_.upVisible());
    down_->setVisible(wheelRule_.downVisible());
}

void MonitorWindow::jumpUp()
{
    view_->setTopRow(0);
}

void MonitorWindow::jumpDown()
{
    followEnd();
}

} // namespace brisa::monitor
