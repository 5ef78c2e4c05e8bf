/*
 * The fixed-size main window. It holds a tab control of work pages, a start screen (splash
 * picture, connect button, version), and a bottom bar. The bar carries the reset button, the
 * status line, four connection-mode indicators, a transmission lamp and a progress row laid over
 * its left part. Three repeating timers drive it: every 200 ms the connection watch chooses
 * between the start screen and the work pages, every second the progress row follows the process
 * record, and every 100 ms the control lock is applied. Two single-shot timers are armed to the
 * status and transmission models' deadlines, and menu actions dispatch through a handler table
 * that may be filled at any time.
 */
#include "configurator/shell/MainWindow.h"

#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/ProgramVersion.h"
#include "widgets/ControlRegistration.h"
#include "widgets/Dialog.h"
#include "widgets/FlatButton.h"
#include "widgets/Hints.h"
#include "widgets/Resources.h"
#include "widgets/WinColours.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace brisa {
namespace {

// The object name and tab caption of one work page; pageInfo is indexed by the WorkPage value.
struct PageInfo {
    const char* objectName;
    QString caption;
};

// Built once, on the first call. The entries must stay in WorkPage order, because buildPages uses
// the same index for the tab position and for pages_.
const std::array<PageInfo, WorkPageCount>& pageInfo()
{
    static const std::array<PageInfo, WorkPageCount> info{{
        {"pcGW", QStringLiteral("Настройка ") + QStringLiteral("Vantor-GW")},
        {"TabSheet1", QStringLiteral("Конструктор сети")},
        {"pcQDS", QStringLiteral("Датчики ") + QStringLiteral("Vantor-SEN")},
        {"pcLEDs", QStringLiteral("Светильники DALI")},
        {"pcFerrum", QStringLiteral("Ferrum")},
        {"pcPTX", QStringLiteral("Датчики ") + QStringLiteral("Vantor-LUX")},
        {"pcEmergency", QStringLiteral("Аварийное освещение")},
    }};
    return info;
}

// The slot of a mode in indicators_. None gives -1, which modeIndicator turns into null.
int indicatorIndex(ConnectionMode mode)
{
    switch (mode) {
    case ConnectionMode::Tcp: return 0;
    case ConnectionMode::Rtu: return 1;
    case ConnectionMode::Usb: return 2;
    case ConnectionMode::Editor: return 3;
    case ConnectionMode::None: break;
    }
    return -1;
}

// A colour of 0 from the status model shows the bar in the window-frame colour; any other value is
// used as given.
WinColour statusColour(WinColour colour)
{
    return colour == 0 ? colours::WindowFrame : colour;
}

} // namespace

MainWindow::MainWindow(ConfiguratorContext& context, QWidget* parent) : QMainWindow(parent), ctx_(context)
{
    ensureResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vantor DALI Configurator"));
    // Single border: fixed size, no maximise.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("clientArea"));
    central->setAutoFillBackground(true);
    QPalette palette = central->palette();
    palette.setColor(QPalette::Window, Qt::white);
    central->setPalette(palette);
    setCentralWidget(central);

    // Menus come first because the fixed height depends on the menu bar's size hint. For example,
    // a 21 px menu bar gives a height of 21 + ClientHeight.
    buildMenus();
    // The bottom bar is the window's lower edge: the client area below the menu ends with it.
    setFixedSize(FixedWidth, menuBar()->sizeHint().height() + ClientHeight);
    buildPages();
    buildStartScreen();
    buildBottomBar();

    // Clears the process record so the progress row stays hidden at the first one-second tick.
    ctx_.process.setProcess(false, QString(), false);
    // Each model change redraws its panel and re-arms both single-shot timers to the model's new
    // deadlines.
    connect(&ctx_.status, &StatusLineModel::changed, this, [this] { refreshStatusLine(); armStatusTimers(); });
    connect(&ctx_.transmission, &TransmissionIndicatorModel::changed, this,
            [this] { refreshTransmission(); armStatusTimers(); });

    ctx_.controlLock.addProfileFileItem(enabler(menuAction(MenuItem::OpenProfile)));
    ctx_.controlLock.addProfileFileItem(enabler(menuAction(MenuItem::SaveProfile)));

    // The watch, the progress row and the control lock run on their own repeating timers. The two
    // single-shot timers are not started here, only armed by armStatusTimers.
    conCheck_.setInterval(200);
    connect(&conCheck_, &QTimer::timeout, this, &MainWindow::watchConnection);
    processStat_.setInterval(1000);
    connect(&processStat_, &QTimer::timeout, this, &MainWindow::updateProgressRow);
    buttonBlock_.setInterval(100);
    connect(&buttonBlock_, &QTimer::timeout, this, &MainWindow::applyControlLock);
    statusClear_.setSingleShot(true);
    connect(&statusClear_, &QTimer::timeout, this, &MainWindow::pollStatusTimers);
    transmOff_.setSingleShot(true);
    connect(&transmOff_, &QTimer::timeout, this, &MainWindow::pollStatusTimers);
    conCheck_.start();
    processStat_.start();
    buttonBlock_.start();

    pageControl_->setCurrentIndex(0);
    // Photix and Emergency start hidden. The watch later sets only the Ferrum and Gateway tabs
    // from its decision.
    setWorkPageVisible(WorkPage::Photix, false);
    setWorkPageVisible(WorkPage::Emergency, false);
    showStartScreen();
    refreshStatusLine();
}

MainWindow::~MainWindow() = default;

namespace {
// How far the bottom bar reaches into the page control: it ends at 581, the bar starts at 560,
// and a few pixels of air keep a page's last button clear of it.
constexpr int BottomBarOverlap = 26;
} // namespace

// Each page is an empty container with a vertical layout. setWorkPage later puts a subsystem's
// content into it, and the tab index equals the WorkPage value.
void MainWindow::buildPages()
{
    pageControl_ = new QTabWidget(centralWidget());
    pageControl_->setObjectName(QStringLiteral("PageControl1"));
    pageControl_->setGeometry(0, 0, 843, 581);
    for (int i = 0; i < WorkPageCount; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(pageInfo()[i].objectName));
        auto* layout = new QVBoxLayout(page);
        // The bottom bar (top 560) lies over the page control's lower edge: keep the pages'
        // content above it.
        layout->setContentsMargins(0, 0, 0, BottomBarOverlap);
        pages_[i] = page;
        pageControl_->addTab(page, pageInfo()[i].caption);
    }
}

void MainWindow::buildStartScreen()
{
    splash_ = new QLabel(centralWidget());
    splash_->setObjectName(QStringLiteral("imgSplash"));
    // Covers the full width and the page control's area, over which the start screen is shown.
    splash_->setGeometry(0, 0, FixedWidth, 585);
    splash_->setAlignment(Qt::AlignCenter);
    const QPixmap picture(QStringLiteral(":/images/wp_vantor.png"));
    // A missing image leaves the label empty instead of scaling a null pixmap.
    if (!picture.isNull())
        splash_->setPixmap(picture.scaled(splash_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    connectButton_ = new FlatButton(QStringLiteral("Подключиться"), centralWidget());
    connectButton_->setObjectName(QStringLiteral("bConn"));
    connectButton_->setGeometry(0, 375, FixedWidth, 49);
    connectButton_->setColours(colours::Maroon, colours::GrayText);
    QFont big = connectButton_->font();
    big.setPointSize(14);
    connectButton_->setFont(big);
    connect(connectButton_, &FlatButton::clicked, this, &MainWindow::connectRequested);

    versionLabel_ = new QLabel(programVersionText(), centralWidget());
    versionLabel_->setObjectName(QStringLiteral("lProgVer"));
    versionLabel_->setGeometry(FixedWidth - 90, 532, 80, 22);
    versionLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void MainWindow::buildBottomBar()
{
    QWidget* parent = centralWidget();
    const int top = BottomBarTop;
    const int height = 20;

    resetButton_ = new FlatButton(QStringLiteral("Перезагрузка"), parent);
    resetButton_->setObjectName(QStringLiteral("bReset"));
    resetButton_->setGeometry(9, top, 110, height);
    resetButton_->setColours(colours::Maroon, colours::GrayText);
    connect(resetButton_, &FlatButton::clicked, this, &MainWindow::resetRequested);
    registerHint(resetButton_, QStringLiteral("Перезагрузить шлюз"));

    statusBar_ = new ColourPanel(QString(), parent);
    statusBar_->setObjectName(QStringLiteral("pStatusBar"));
    statusBar_->setGeometry(128, top, 442, height);
    // A raised edge and some room at both ends keep a long message clear of the TCP indicator
    // next to it, which has the same colour.
    statusBar_->setRaised(true);
    statusBar_->setContentsMargins(6, 0, 6, 0);
    statusBar_->setTextColour(colours::White);
    // A click asks the status model to repeat its last message, which comes back through the
    // changed signal.
    connect(statusBar_, &ColourPanel::clicked, this, [this] { ctx_.status.repeatLast(); });
    registerHint(statusBar_, QStringLiteral("Строка состояния. Щелкните, чтобы увидеть последнее событие"));

    struct Indicator { const char* name; const char* text; int x; int width; ConnectionMode mode; };
    const Indicator indicators[] = {
        {"pTCPConStatus", "TCP", 570, 52, ConnectionMode::Tcp},
        {"pRTUConStatus", "RTU", 632, 52, ConnectionMode::Rtu},
        {"pUSBConStatus", "USB", 694, 52, ConnectionMode::Usb},
        {"pEditorConStatus", "Редактор", 752, 69, ConnectionMode::Editor},
    };
    for (const Indicator& ind : indicators) {
        auto* panel = new ColourPanel(QString::fromUtf8(ind.text), parent);
        panel->setObjectName(QString::fromLatin1(ind.name));
        panel->setGeometry(ind.x, top, ind.width, height);
        panel->setColour(colours::WindowFrame); // text: white on the frame colour, black on green
        panel->setRaised(true);
        panel->setCursor(Qt::PointingHandCursor);
        const ConnectionMode mode = ind.mode;
        connect(panel, &ColourPanel::clicked, this, [this, mode] { emit modeIndicatorClicked(mode); });
        // None of the four modes listed is None, so the index is 0–3 here.
        indicators_[indicatorIndex(ind.mode)] = panel;
    }

    transmission_ = new ColourPanel(QString(), parent);
    transmission_->setObjectName(QStringLiteral("pTransmInd"));
    transmission_->setGeometry(842, top, 3, height);
    transmission_->setColour(colours::WindowFrame);

    // The progress row lies over the start of the bar while an operation shows its progress.
    procName_ = new ColourPanel(QStringLiteral("Процесс:  "), parent);
    procName_->setObjectName(QStringLiteral("pProcName"));
    procName_->setGeometry(0, top, 252, height);
    procName_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    procName_->setColour(colours::WindowFrame);
    procName_->setTextColour(colours::White);

    procBar_ = new QProgressBar(parent);
    procBar_->setObjectName(QStringLiteral("pbProcStatus"));
    procBar_->setGeometry(252, top, 101, height);
    procBar_->setRange(0, 100);
    procBar_->setTextVisible(false);

    procCancel_ = new FlatButton(QStringLiteral("Отмена"), parent);
    procCancel_->setObjectName(QStringLiteral("bProcCancel"));
    procCancel_->setGeometry(353, top, 89, height);
    procCancel_->setColours(colours::WindowFrame, colours::Silver, colours::Gray);
    procCancel_->setTextColour(colours::White);
    connect(procCancel_, &FlatButton::clicked, this, [this] { ctx_.process.requestCancel(); });

    procDiv_ = new ColourPanel(QString(), parent);
    procDiv_->setObjectName(QStringLiteral("pProcDiv"));
    procDiv_->setGeometry(442, top, 128, height);
    procDiv_->setColour(colours::WindowFrame);

    // The progress row stays hidden until updateProgressRow shows it. The reset button stays
    // hidden until the watch sets it from resetVisible.
    for (QWidget* w : {static_cast<QWidget*>(procName_), static_cast<QWidget*>(procBar_),
                       static_cast<QWidget*>(procCancel_), static_cast<QWidget*>(procDiv_)})
        w->hide();
    resetButton_->hide();
}

void MainWindow::buildMenus()
{
    // The triggered slot looks up the item's handler when the action fires, so setMenuHandler may
    // run before or after the menus are built. An item with no handler, or an empty one, does
    // nothing. An empty key sets no shortcut.
    auto add = [this](QMenu* menu, MenuItem item, const char* name, const QString& text, const QKeySequence& key) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            action->setShortcut(key);
        connect(action, &QAction::triggered, this, [this, item] {
            for (auto& [i, handler] : handlers_) {
                if (i == item && handler) {
                    handler();
                    return;
                }
            }
        });
        // Recorded so menuAction can find the action again. watchConnection uses menuAction for
        // DeviceAbout and expects it to be non-null.
        actions_.emplace_back(item, action);
        return action;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    file->setObjectName(QStringLiteral("mFile"));
    add(file, MenuItem::OpenProfile, "mOpenProfile", QStringLiteral("Открыть профиль сети "), QKeySequence(Qt::CTRL | Qt::Key_O));
    add(file, MenuItem::SaveProfile, "mSaveProfile", QStringLiteral("Сохранить профиль сети"), QKeySequence(Qt::CTRL | Qt::Key_S));
    add(file, MenuItem::Report, "mReport", QStringLiteral("Отчет о наладке…"), {});
    file->addSeparator();
    add(file, MenuItem::Exit, "mExit", QStringLiteral("Выход"), QKeySequence(Qt::CTRL | Qt::Key_X));

    QMenu* tools = menuBar()->addMenu(QStringLiteral("Инструменты"));
    tools->setObjectName(QStringLiteral("mTools"));
    add(tools, MenuItem::Connect, "mConnect", QStringLiteral("Подключение к шлюзу"), QKeySequence(Qt::CTRL | Qt::Key_N));
    tools->addSeparator();
    add(tools, MenuItem::NetCompManager, "mNetCompManager", QStringLiteral("Менеджер сбора сети"), {});
    tools->addSeparator();
    add(tools, MenuItem::CommandManager, "mCmdManager", QStringLiteral("Менеджер команд DALI"), QKeySequence(Qt::CTRL | Qt::Key_D));
    add(tools, MenuItem::Monitor, "mMonitor", QStringLiteral("Монитор сети DALI"), QKeySequence(Qt::CTRL | Qt::Key_M));
    add(tools, MenuItem::Calculator, "mCalc", QStringLiteral("Калькулятор яркости DALI"), QKeySequence(Qt::CTRL | Qt::Key_B));
    tools->addSeparator();
    add(tools, MenuItem::Settings, "mSettings", QStringLiteral("Дополнительные настройки"), {});

    QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
    help->setObjectName(QStringLiteral("mHelp"));
    QAction* devAbout = add(help, MenuItem::DeviceAbout, "mDevAbout", QStringLiteral("О программаторе"), {});
    sep1_ = help->addSeparator();
    sep1_->setObjectName(QStringLiteral("mSep1"));
    add(help, MenuItem::About, "mAbout", QStringLiteral("О программе"), {});
    // The device item and its separator stay hidden until the watch enters the work pages.
    devAbout->setVisible(false);
    sep1_->setVisible(false);

    // Exit goes through close(), so closeEvent decides whether the window really closes.
    setMenuHandler(MenuItem::Exit, [this] { close(); });
}

// Linear search in order of creation. It returns null for an item never added in buildMenus.
QAction* MainWindow::menuAction(MenuItem item) const
{
    for (const auto& [i, action] : actions_) {
        if (i == item)
            return action;
    }
    return nullptr;
}

// One entry per item: a second call replaces the first handler instead of adding another.
void MainWindow::setMenuHandler(MenuItem item, std::function<void()> handler)
{
    for (auto& [i, h] : handlers_) {
        if (i == item) {
            h = std::move(handler);
            return;
        }
    }
    handlers_.emplace_back(item, std::move(handler));
}

// Removes every item from the page's layout before adding the new content. Old widgets are deleted
// on return to the event loop rather than at once, and the layout reparents the content to the
// container.
void MainWindow::setWorkPage(WorkPage page, QWidget* content)
{
    QWidget* container = pages_[static_cast<int>(page)];
    auto* layout = container->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    layout->addWidget(content);
}

QWidget* MainWindow::workPage(WorkPage page) const
{
    return pages_[static_cast<int>(page)];
}

void MainWindow::setWorkPageVisible(WorkPage page, bool visible)
{
    // The tab widget lays out and repaints all of itself at every call, even one that changes
    // nothing; the connection watch and every list rebuild call this several times a second.
    if (pageControl_->isTabVisible(static_cast<int>(page)) != visible)
        pageControl_->setTabVisible(static_cast<int>(page), visible);
}

bool MainWindow::isWorkPageVisible(WorkPage page) const
{
    return pageControl_->isTabVisible(static_cast<int>(page));
}

// The first visible tab in index order. With no visible tab, the current page is left as it is.
void MainWindow::selectFirstVisiblePage()
{
    for (int i = 0; i < WorkPageCount; ++i) {
        if (pageControl_->isTabVisible(i)) {
            pageControl_->setCurrentIndex(i);
            return;
        }
    }
}

void MainWindow::showStartScreen()
{
    pageControl_->hide();
    splash_->show();
    connectButton_->show();
    versionLabel_->show();
    // Passed to decideWatch at every tick, so the decision knows which screen is up.
    startScreenShown_ = true;
}

void MainWindow::showWorkPages()
{
    pageControl_->show();
    splash_->hide();
    connectButton_->hide();
    versionLabel_->hide();
    startScreenShown_ = false;
    // The bottom bar stays above the page control.
    for (QWidget* w : std::initializer_list<QWidget*>{resetButton_, statusBar_, indicators_[0], indicators_[1],
                                                      indicators_[2], indicators_[3], transmission_, procName_,
                                                      procBar_, procCancel_, procDiv_})
        w->raise();
}

// An unknown mode has no panel and is ignored.
void MainWindow::setModeIndicator(ConnectionMode mode, bool connected)
{
    if (ColourPanel* panel = modeIndicator(mode))
        panel->setColour(connected ? colours::Connected : colours::WindowFrame);
}

ColourPanel* MainWindow::modeIndicator(ConnectionMode mode) const
{
    const int index = indicatorIndex(mode);
    return index < 0 ? nullptr : indicators_[index];
}

void MainWindow::registerHint(QWidget* widget, const QString& hint)
{
    setHint(widget, hint);
}

void MainWindow::setHintsShown(bool shown)
{
    hintsShown_ = shown;
    // Every hint set with setHint in the window, its pages and the dialogs it owns.
    showHints(this, shown);
}

// Does nothing while paused. Otherwise it asks decideWatch what to do, using the mode, the device
// type, the two page settings and the current screen. With no connection, every tick returns to
// the start screen, zeroes element 29 of the register image, and hides the reset button and the
// device item.
void MainWindow::watchConnection()
{
    if (watchPaused_)
        return;
    const WatchDecision d = decideWatch({ctx_.mode(), ctx_.deviceType(), ctx_.settings.showFerrumPage != 0,
                                         ctx_.settings.showGatewayPage != 0, startScreenShown_});
    QAction* devAbout = menuAction(MenuItem::DeviceAbout);
    if (d.noConnection) {
        showStartScreen();
        if (ctx_.registers)
            ctx_.registers->image()[29] = 0;
        resetButton_->hide();
        devAbout->setVisible(false);
        sep1_->setVisible(false);
        return;
    }
    // An empty optional leaves that tab as it is; only a value changes its visibility.
    if (d.ferrumPageVisible)
        setWorkPageVisible(WorkPage::Ferrum, *d.ferrumPageVisible);
    if (d.gatewayPageVisible)
        setWorkPageVisible(WorkPage::Gateway, *d.gatewayPageVisible);
    // While the decision does not ask to enter the work pages, the tick ends after the tab
    // visibilities.
    if (!d.enterWorkPages)
        return;

    showWorkPages();
    devAbout->setText(d.deviceAboutCaption);
    devAbout->setVisible(true);
    sep1_->setVisible(true);
    emit workPagesEntered();
    resetButton_->setVisible(d.resetVisible);
    // Gateway and programmer devices open on the first visible page, and only a gateway emits
    // gatewayPagesEntered. Any other device keeps the current page, unless that page is hidden.
    switch (d.device) {
    case WatchDecision::Device::Gateway:
        selectFirstVisiblePage();
        emit gatewayPagesEntered();
        break;
    case WatchDecision::Device::Programmer:
        selectFirstVisiblePage();
        break;
    case WatchDecision::Device::Other:
        break;
    }
    // Editor mode: the gateway page went away; keep a visible page current.
    if (!pageControl_->isTabVisible(pageControl_->currentIndex()))
        selectFirstVisiblePage();
    focusCurrentPage();
}

void MainWindow::focusCurrentPage()
{
    // The first list or field of the page, never a button or toggle that acts on the hardware;
    // "Перезагрузка" comes last when tabbing.
    moveToEndOfTabOrder(resetButton_);
    if (QWidget* page = pageControl_->currentWidget())
        focusAndSelect(firstListOrInputOf(page));
}

// Runs every second. The four widgets follow the record's visible flag and are raised over the
// status line while shown. Their text and value are only written while the row is visible.
void MainWindow::updateProgressRow()
{
    const ProcessRecord::Row row = ctx_.process.row();
    for (QWidget* w : {static_cast<QWidget*>(procName_), static_cast<QWidget*>(procBar_),
                       static_cast<QWidget*>(procCancel_), static_cast<QWidget*>(procDiv_)}) {
        w->setVisible(row.visible);
        if (row.visible)
            w->raise();
    }
    if (row.visible) {
        procName_->setText(row.text);
        procBar_->setValue(row.value);
    }
}

void MainWindow::applyControlLock()
{
    QWidget* before = QApplication::focusWidget();
    const ConnectionMode mode = ctx_.mode();
    const bool enabled =
        ctx_.controlLock.apply(ctx_.mainChannel, {mode != ConnectionMode::None, mode == ConnectionMode::Editor});
    // Disabling the control with the focus passes the focus on to the next enabled one, often
    // "Перезагрузка": the window takes it instead until the lock lifts.
    if (!enabled && before && before != this && isAncestorOf(before) && !before->isEnabled()) {
        lockedFocus_ = before;
        setFocus(Qt::OtherFocusReason);
    } else if (enabled && lockedFocus_) {
        QWidget* now = QApplication::focusWidget();
        if ((now == this || now == nullptr) && lockedFocus_->isEnabled() && lockedFocus_->isVisible())
            lockedFocus_->setFocus(Qt::OtherFocusReason);
        lockedFocus_ = nullptr;
    }
}

// Both single-shot timers share this slot: each model expires what is due, and the timers are then
// re-armed to the next deadlines.
void MainWindow::pollStatusTimers()
{
    ctx_.status.poll();
    ctx_.transmission.poll();
    armStatusTimers();
}

void MainWindow::armStatusTimers()
{
    const Milliseconds now = ctx_.clock.now();
    // With no deadline the timer stops. A deadline already past gives 0, so the timer fires on the
    // next pass of the event loop. For example, a deadline of now + 2000 gives 2000 ms.
    auto arm = [now](QTimer& timer, std::optional<Milliseconds> deadline) {
        if (!deadline) {
            timer.stop();
            return;
        }
        timer.start(static_cast<int>(std::max<Milliseconds::rep>(0, (*deadline - now).count())));
    };
    arm(statusClear_, ctx_.status.clearDeadline());
    arm(transmOff_, ctx_.transmission.offDeadline());
}

void MainWindow::refreshStatusLine()
{
    statusBar_->setColour(statusColour(ctx_.status.colour()));
    // A long message is shown whole in a smaller font rather than cut off.
    const QString& text = ctx_.status.text();
    QFont font = this->font();
    // Shrinks the window font by 0.5 pt until the text fits the bar's width minus 6 px. If nothing
    // fits, it stops at the last size tried above 6: starting at 9.0, the sizes tried are 9.0,
    // 8.5, …, 6.5, and 6.5 is kept.
    for (qreal size = font.pointSizeF(); size > 6.0; size -= 0.5) {
        font.setPointSizeF(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= statusBar_->width() - 6)
            break;
    }
    statusBar_->setFont(font);
    statusBar_->setText(text);
}

void MainWindow::refreshTransmission()
{
    transmission_->setColour(ctx_.transmission.lit() ? colours::Connected : colours::WindowFrame);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Only the first close asks ClosingSequence: a refusal ignores the event and leaves the window
    // open. Once accepted, the closing sequence runs exactly once, and later close events are
    // accepted without asking again.
    if (!closed_) {
        if (!ctx_.closing.mayClose()) {
            event->ignore();
            return;
        }
        closed_ = true;
        ctx_.closing.run();
    }
    event->accept();
}

} // namespace brisa
