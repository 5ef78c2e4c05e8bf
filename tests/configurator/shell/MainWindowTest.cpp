/*
 * Drives the configurator's main window through a fully started application built on a manual
 * clock, recorded prompts, fake TCP and serial transports, and a stub register layer. Each test
 * builds a fresh Shell, which installs the stub in the app context before start(). The test then
 * works the window by clicking widgets, triggering actions or calling watchConnection,
 * applyControlLock, updateProgressRow and pollStatusTimers directly, and checks geometry,
 * captions, focus, visibility and the recorded prompts. Timed behaviour moves only when a test
 * advances the clock and then polls, so status and transmission timeouts are deterministic.
 * Widgets are looked up by object name, so renaming one breaks these lookups.
 */
#include "configurator/link/LinkSettingsDialog.h"
#include "configurator/shell/AboutDialog.h"
#include "configurator/ConfiguratorApp.h"
#include "configurator/shell/MainWindow.h"
#include "core/link/FakeTransport.h"
#include "widgets/ControlRegistration.h"
#include "widgets/Dialog.h"
#include "widgets/FlatButton.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace brisa;
using namespace std::chrono_literals;

namespace {

// Register access standing in for the link: a mode and a device type set by the test.
class StubRegisters final : public RegisterAccess {
public:
    // Mode returned to the window. Tests change it between watchConnection calls to act out
    // connecting, dropping to none and reconnecting.
    ConnectionMode currentMode = ConnectionMode::None;
    // Device type reported through deviceType(). Tests set it together with the mode to choose
    // which captions and pages appear.
    int type = 0;
    // Backing image the tests read and write directly. For example, entry 29 set to 1 is expected
    // back at 0 after the window sees mode none.
    RegisterImage regs{};
    ConnectionMode mode() const override { return currentMode; }
    // Writes are accepted without effect and return 1, reads yield 0, and image reloads report
    // success, so no test depends on device data.
    int writeRegister(std::uint8_t, std::uint16_t, bool) override { return 1; }
    std::optional<std::uint16_t> tryReadRegister(std::uint8_t) override { return 0; }
    bool readRegisterImage() override { return true; }
    const RegisterImage& image() const override { return regs; }
    RegisterImage& image() override { return regs; }
    int deviceType() const override { return type; }
};

// One started application per test, with its clock, prompt recorder and URL log. clock, prompts
// and opened are declared before app, so they already exist when app is constructed with them.
struct Shell {
    ManualClock clock;
    RecordingPrompts prompts;
    std::vector<QUrl> opened;
    // The first argument is a path that does not exist. The lambda only appends each URL the app
    // asks to open to opened, which the About test counts.
    ConfiguratorApp app{clock, prompts,
                        {QStringLiteral("/nonexistent/brisa"), [this](const QUrl& u) { opened.push_back(u); },
                         std::make_unique<FakeTcpClient>(), std::make_unique<FakeSerialLine>()}};
    StubRegisters regs;
    Shell()
    {
        // The stub is installed before start(), so the started window already reads mode and
        // device type from it.
        app.context().registers = &regs;
        app.start();
    }
    MainWindow& w() { return app.mainWindow(); }
    // Finds a descendant of the main window by Latin-1 object name and type. It returns null when
    // either does not match, which the loops assert on.
    template <typename T = QWidget>
    T* find(const char* name) { return w().findChild<T*>(QString::fromLatin1(name)); }
};

} // namespace

TEST(MainWindow, FixedSizeCaptionPagesAndStartScreen)
{
    Shell s;
    EXPECT_EQ(s.w().windowTitle(), "Vantor DALI Configurator");
    // 846 wide; below the menu the client area ends with the bottom bar (no strip under it).
    EXPECT_EQ(s.w().width(), 846);
    EXPECT_EQ(s.w().centralWidget()->height(), 580);
    // The status panel's bottom edge plus one must equal the client height: its rect 560 + 20 ends
    // at row 579, and 579 + 1 = 580, so nothing lies below the bottom bar.
    EXPECT_EQ(s.w().centralWidget()->findChild<QWidget*>("pStatusBar")->geometry().bottom() + 1,
              s.w().centralWidget()->height());
    // Equal minimum and maximum sizes keep the window from being resized.
    EXPECT_EQ(s.w().minimumSize(), s.w().maximumSize());
    EXPECT_FALSE(s.w().windowFlags() & Qt::WindowMaximizeButtonHint);

    QTabWidget* pages = s.w().pageControl();
    EXPECT_EQ(pages->geometry(), QRect(0, 0, 843, 581));
    const QStringList captions{"Настройка Vantor-GW", "Конструктор сети", "Датчики Vantor-SEN",
                               "Светильники DALI", "Ferrum", "Датчики Vantor-LUX", "Аварийное освещение"};
    const QStringList names{"pcGW", "TabSheet1", "pcQDS", "pcLEDs", "pcFerrum", "pcPTX", "pcEmergency"};
    ASSERT_EQ(pages->count(), 7);
    // Captions and object names are checked index by index, so reordering tabs or renaming a page
    // fails here.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(pages->tabText(i), captions[i]);
        EXPECT_EQ(pages->widget(i)->objectName(), names[i]);
    }
    // These two pages have tabs but start hidden.
    EXPECT_FALSE(s.w().isWorkPageVisible(WorkPage::Photix));
    EXPECT_FALSE(s.w().isWorkPageVisible(WorkPage::Emergency));

    // Before any connection, the start screen is shown and the page control is hidden.
    EXPECT_TRUE(s.w().startScreenShown());
    EXPECT_TRUE(pages->isHidden());
    auto* conn = s.find<FlatButton>("bConn");
    EXPECT_EQ(conn->text(), "Подключиться");
    EXPECT_EQ(conn->geometry(), QRect(0, 375, 846, 49));
    EXPECT_EQ(s.find<QLabel>("imgSplash")->geometry(), QRect(0, 0, 846, 585));
    EXPECT_EQ(s.find<QLabel>("lProgVer")->text(), "v3.11");

    int requests = 0;
    // A click on bConn only emits connectRequested, counted once per click.
    QObject::connect(&s.w(), &MainWindow::connectRequested, [&] { ++requests; });
    QTest::mouseClick(conn, Qt::LeftButton);
    EXPECT_EQ(requests, 1);

    // A page developer's content lands in the page container.
    auto* content = new QLabel("gateway page");
    // setWorkPage reparents the supplied widget into that page's container, as the parent check
    // shows.
    s.w().setWorkPage(WorkPage::Gateway, content);
    EXPECT_EQ(content->parentWidget(), s.w().workPage(WorkPage::Gateway));
}

TEST(MainWindow, MenusAndShortcuts)
{
    Shell s;
    // Each entry pairs an action's object name with its exact caption and shortcut. An empty
    // QKeySequence means the action must have no shortcut, and the open-profile caption's trailing
    // space is part of the exact match.
    struct Item { const char* name; QString text; QKeySequence key; };
    const Item items[] = {
        {"mOpenProfile", "Открыть профиль сети ", QKeySequence("Ctrl+O")},
        {"mSaveProfile", "Сохранить профиль сети", QKeySequence("Ctrl+S")},
        {"mReport", "Отчет о наладке…", {}},
        {"mExit", "Выход", QKeySequence("Ctrl+X")},
        {"mConnect", "Подключение к шлюзу", QKeySequence("Ctrl+N")},
        {"mNetCompManager", "Менеджер сбора сети", {}},
        {"mCmdManager", "Менеджер команд DALI", QKeySequence("Ctrl+D")},
        {"mMonitor", "Монитор сети DALI", QKeySequence("Ctrl+M")},
        {"mCalc", "Калькулятор яркости DALI", QKeySequence("Ctrl+B")},
        {"mSettings", "Дополнительные настройки", {}},
        {"mDevAbout", "О программаторе", {}},
        {"mAbout", "О программе", {}},
    };
    for (const Item& item : items) {
        auto* action = s.find<QAction>(item.name);
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), item.text);
        EXPECT_EQ(action->shortcut(), item.key) << item.name;
    }
    const auto menus = s.w().menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "Файл");
    EXPECT_EQ(menus[1]->text(), "Инструменты");
    EXPECT_EQ(menus[2]->text(), "?");
    // Order inside "Инструменты", separators included.
    QStringList tools;
    // Separators are recorded as "-", so their positions are compared along with the captions.
    for (QAction* a : menus[1]->menu()->actions())
        tools << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(tools, (QStringList{"Подключение к шлюзу", "-", "Менеджер сбора сети", "-", "Менеджер команд DALI",
                                  "Монитор сети DALI", "Калькулятор яркости DALI", "-", "Дополнительные настройки"}));
    // The device-about item and its separator stay hidden until watchConnection recognises a
    // connection.
    EXPECT_FALSE(s.find<QAction>("mDevAbout")->isVisible());
    EXPECT_FALSE(s.find<QAction>("mSep1")->isVisible());

    // A page installs its handler without touching the window class.
    int opened = 0;
    // The handler is looked up when the action fires, so installing it after start() is enough.
    s.w().setMenuHandler(MenuItem::CommandManager, [&] { ++opened; });
    s.find<QAction>("mCmdManager")->trigger();
    EXPECT_EQ(opened, 1);

    // "Монитор сети DALI": no monitor beside the program -> both failure messages.
    s.find<QAction>("mMonitor")->trigger();
    ASSERT_EQ(s.prompts.messages.size(), 1u);
    // The text, including its "\n\r" pair, must match exactly.
    EXPECT_EQ(s.prompts.messages[0].text, "Не удалось запустить монитор шины DALI.\n\rПопробуйте запустить его вручную.");

    // "О программе": the box, its texts, the site through the injected opener.
    s.find<QAction>("mAbout")->trigger();
    // The dialog is still visible after trigger returns, so it is shown without blocking the test.
    AboutDialog& about = s.app.aboutDialog();
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(about.windowTitle(), "О программе");
    EXPECT_EQ(about.size(), QSize(245, 371));
    EXPECT_EQ(about.findChild<QLabel*>("lProgVer")->text(), "v3.11");
    EXPECT_EQ(about.findChild<QLabel*>("lYear")->text(), "2017 г.");
    // The site label goes through the opener lambda in Shell, so exactly one URL is logged.
    QTest::mouseClick(about.findChild<QLabel*>("lOEMSite"), Qt::LeftButton);
    ASSERT_EQ(s.opened.size(), 1u);
    QTest::mouseClick(about.findChild<FlatButton*>("bOk"), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
}

TEST(MainWindow, BottomBarGeometryAndStatusLine)
{
    Shell s;
    struct Geo { const char* name; QRect rect; };
    // The progress row widgets sit edge to edge (0 + 252 = 252, 252 + 101 = 353, 353 + 89 = 442)
    // and together span 442, the same width as the status panel.
    const Geo geos[] = {
        {"bReset", {9, 560, 110, 20}},         {"pStatusBar", {128, 560, 442, 20}},
        {"pTCPConStatus", {570, 560, 52, 20}}, {"pRTUConStatus", {632, 560, 52, 20}},
        {"pUSBConStatus", {694, 560, 52, 20}}, {"pEditorConStatus", {752, 560, 69, 20}},
        {"pTransmInd", {842, 560, 3, 20}},     {"pProcName", {0, 560, 252, 20}},
        {"pbProcStatus", {252, 560, 101, 20}}, {"bProcCancel", {353, 560, 89, 20}},
    };
    for (const Geo& g : geos) {
        QWidget* w = s.find(g.name);
        ASSERT_NE(w, nullptr) << g.name;
        EXPECT_EQ(w->geometry(), g.rect) << g.name;
    }
    EXPECT_TRUE(s.find("bReset")->isHidden());
    EXPECT_EQ(s.find<ColourPanel>("pEditorConStatus")->text(), "Редактор");
    EXPECT_EQ(s.find<ColourPanel>("pTCPConStatus")->colour(), colours::WindowFrame);
    // setModeIndicator with true switches the TCP panel from the frame colour to the connected
    // colour.
    s.w().setModeIndicator(ConnectionMode::Tcp, true);
    EXPECT_EQ(s.find<ColourPanel>("pTCPConStatus")->colour(), colours::Connected);

    // The status line draws the model: a failure stays until the next message, and each message
    // gets its full 2 s.
    auto* status = s.find<ColourPanel>("pStatusBar");
    EXPECT_EQ(status->toolTip(), "Строка состояния. Щелкните, чтобы увидеть последнее событие");
    // An error-coloured message does not expire: after 3000 ms and a poll, it is still shown.
    s.app.context().status.showStatus("Ошибка", colours::Error);
    EXPECT_EQ(status->text(), "Ошибка");
    EXPECT_EQ(status->colour(), colours::Error);
    s.clock.advance(3000ms);
    s.w().pollStatusTimers();
    EXPECT_EQ(status->text(), "Ошибка");
    // The new message replaces it and gets its own 2 s. At 1000 ms it is still shown; at 2000 ms
    // the panel clears to empty text in the frame colour.
    s.app.context().status.showStatus("Второе");
    s.clock.advance(1000ms);
    s.w().pollStatusTimers();
    EXPECT_EQ(status->text(), "Второе");
    s.clock.advance(1000ms);
    s.w().pollStatusTimers();
    EXPECT_EQ(status->text(), "");
    EXPECT_EQ(status->colour(), colours::WindowFrame);
    // Clicking the cleared panel brings back the last message text, drawn in the frame colour.
    QTest::mouseClick(status, Qt::LeftButton);
    EXPECT_EQ(status->text(), "Второе");
    EXPECT_EQ(status->colour(), colours::WindowFrame);

    // Hints follow SetHintsShown.
    s.w().setHintsShown(false);
    EXPECT_TRUE(status->toolTip().isEmpty());

    // Transmission indicator.
    s.app.context().transmission.flashTransmission();
    EXPECT_EQ(s.find<ColourPanel>("pTransmInd")->colour(), colours::Connected);
    s.clock.advance(100ms);
    s.w().pollStatusTimers();
    EXPECT_EQ(s.find<ColourPanel>("pTransmInd")->colour(), colours::WindowFrame);
}

TEST(MainWindow, ProgressRowCancelAndControlLock)
{
    Shell s;
    ConfiguratorContext& ctx = s.app.context();
    QPushButton search("search");
    // enabler() wraps the button so the lock can disable and re-enable it. This button is not even
    // part of the window.
    ctx.controlLock.addLockable(enabler(&search));

    // Neither the lock nor the progress row reacts to the model by itself, so each tick is called
    // explicitly after the model changes.
    ctx.process.setProcess(true, "Поиск", true);
    ctx.process.setProgress(30);
    s.w().applyControlLock();
    EXPECT_FALSE(search.isEnabled());
    s.w().updateProgressRow();
    EXPECT_FALSE(s.find("pProcName")->isHidden());
    // The process name is shown with a colon and four trailing spaces, compared exactly.
    EXPECT_EQ(s.find<ColourPanel>("pProcName")->text(), "Поиск:    ");
    EXPECT_EQ(s.find<QProgressBar>("pbProcStatus")->value(), 30);
    // Cancel only sets the model's cancelRequested flag.
    QTest::mouseClick(s.find("bProcCancel"), Qt::LeftButton);
    EXPECT_TRUE(ctx.process.cancelRequested());

    ctx.process.setProcess(false, {}, false);
    s.w().applyControlLock();
    s.w().updateProgressRow();
    EXPECT_TRUE(search.isEnabled());
    EXPECT_TRUE(s.find("pProcName")->isHidden());
    // Mode none: the profile items are disabled by the lock tick.
    EXPECT_FALSE(s.find<QAction>("mOpenProfile")->isEnabled());
    s.regs.currentMode = ConnectionMode::Tcp;
    s.w().applyControlLock();
    EXPECT_TRUE(s.find<QAction>("mSaveProfile")->isEnabled());
}

TEST(MainWindow, TheLockKeepsTheFocusOffOtherButtonsAndGivesItBack)
{
    Shell s;
    ConfiguratorContext& ctx = s.app.context();
    // A lockable control on the window, with the focus, and the reboot button after it.
    auto* search = new QPushButton(QStringLiteral("search"), &s.w());
    ctx.controlLock.addLockable(enabler(search));
    s.w().show();
    s.w().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.w()));
    search->show();
    search->setFocus();
    ASSERT_TRUE(search->hasFocus());

    ctx.process.setProcess(true, "Поиск", true);
    s.w().applyControlLock();
    EXPECT_FALSE(search->isEnabled());
    // While locked, focus parks on the window itself rather than moving on to another control such
    // as the reboot button.
    EXPECT_EQ(QApplication::focusWidget(), &s.w()) << "no other control, least of all Перезагрузка";
    ctx.process.setProcess(false, {}, false);
    s.w().applyControlLock();
    // Releasing the lock returns focus to the control that held it.
    EXPECT_TRUE(search->hasFocus());
    s.w().hide();
}

TEST(MainWindow, WatchSwitchesBetweenStartScreenAndPagesByMode)
{
    Shell s;
    int entered = 0, gateway = 0;
    QObject::connect(&s.w(), &MainWindow::workPagesEntered, [&] { ++entered; });
    QObject::connect(&s.w(), &MainWindow::gatewayPagesEntered, [&] { ++gateway; });
    // These settings are read on the next watchConnection, not when they are assigned.
    s.app.context().settings.showGatewayPage = 1;
    s.app.context().settings.showFerrumPage = 0;

    // TCP with a gateway: pages, "О шлюзе", reset shown, gateway page current.
    s.regs.currentMode = ConnectionMode::Tcp;
    s.regs.type = 0x0201;
    // The first watchConnection in a connected mode leaves the start screen and emits each entry
    // signal once.
    s.w().watchConnection();
    EXPECT_FALSE(s.w().startScreenShown());
    EXPECT_EQ(s.find<QAction>("mDevAbout")->text(), "О шлюзе");
    EXPECT_TRUE(s.find<QAction>("mDevAbout")->isVisible());
    EXPECT_TRUE(s.find<QAction>("mSep1")->isVisible());
    EXPECT_FALSE(s.find("bReset")->isHidden());
    EXPECT_FALSE(s.w().isWorkPageVisible(WorkPage::Ferrum));
    EXPECT_EQ(s.w().pageControl()->currentIndex(), 0);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(gateway, 1);
    // A repeat call with the mode unchanged emits nothing, so the signals mark transitions rather
    // than polls.
    s.w().watchConnection();
    EXPECT_EQ(entered, 1);

    // Switching to RTU drops to mode none first: start screen, menu hidden, register 29 cleared.
    s.regs.regs[29] = 1;
    s.regs.currentMode = ConnectionMode::None;
    s.w().watchConnection();
    EXPECT_TRUE(s.w().startScreenShown());
    EXPECT_TRUE(s.find("bReset")->isHidden());
    EXPECT_FALSE(s.find<QAction>("mDevAbout")->isVisible());
    EXPECT_EQ(s.regs.regs[29], 0);
    // Entering RTU after none counts as a new entry, taking both counters to 2.
    s.regs.currentMode = ConnectionMode::Rtu;
    s.w().watchConnection();
    EXPECT_FALSE(s.w().startScreenShown());
    EXPECT_EQ(entered, 2);
    EXPECT_EQ(gateway, 2);

    // Editor: "О программаторе", no reset, no gateway page, Ferrum by the setting.
    s.regs.currentMode = ConnectionMode::None;
    s.w().watchConnection();
    s.regs.currentMode = ConnectionMode::Editor;
    s.regs.type = 61;
    s.app.context().settings.showFerrumPage = 1;
    s.w().watchConnection();
    EXPECT_EQ(s.find<QAction>("mDevAbout")->text(), "О программаторе");
    EXPECT_TRUE(s.find("bReset")->isHidden());
    EXPECT_FALSE(s.w().isWorkPageVisible(WorkPage::Gateway));
    EXPECT_TRUE(s.w().isWorkPageVisible(WorkPage::Ferrum));
    EXPECT_TRUE(s.w().pageControl()->isTabVisible(s.w().pageControl()->currentIndex()));
}

TEST(MainWindow, ClosingAsksThroughPromptsHooks)
{
    Shell s;
    bool saved = false;
    // The first hook reports an unsaved profile. The second one saves, and runs when the user
    // answers yes.
    s.app.context().closing.setUnsavedProfileHook([] { return true; }, [&] { saved = true; });
    // A single yes answer is queued for the one expected question.
    s.prompts.answers = {true};
    s.w().close();
    ASSERT_EQ(s.prompts.questions.size(), 1u);
    EXPECT_EQ(s.prompts.questions[0].caption, "Профиль сети не сохранен");
    EXPECT_TRUE(saved);
}

namespace {

// Item views, line edits, spin boxes and combo boxes are what counts as a starting point for focus
// on a page.
bool isListOrInput(const QWidget* w)
{
    return qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w);
}

} // namespace

TEST(MainWindow, EnteringThePagesFocusesTheFirstListOrFieldAndRebootComesLast)
{
    struct Case {
        const char* label;
        ConnectionMode mode;
        int type;
    };
    const Case cases[] = {
        {"TCP gateway", ConnectionMode::Tcp, 0x0201},
        {"RTU gateway", ConnectionMode::Rtu, 0x0201},
        {"editor", ConnectionMode::Editor, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh Shell for each case, so focus and mode from the previous case do not carry over.
        Shell s;
        s.app.context().settings.showGatewayPage = 1;
        s.w().show();
        s.w().activateWindow();
        // The connect button had the focus on the start screen.
        s.find("bConn")->setFocus();
        s.regs.currentMode = c.mode;
        s.regs.type = c.type;
        s.w().watchConnection();
        // Entering the pages moves focus off bConn onto the first list or field of the current
        // page.
        QWidget* focus = s.w().focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(isListOrInput(focus)) << focus->metaObject()->className() << " " << focus->objectName().toStdString();
        EXPECT_TRUE(s.w().pageControl()->currentWidget()->isAncestorOf(focus));
        // Tab order: "Перезагрузка" is the window's last stop.
        EXPECT_EQ(s.w().previousInFocusChain(), s.find("bReset"));
        // Back to the start screen and in again (as after the editor): the same rule.
        s.regs.currentMode = ConnectionMode::None;
        s.w().watchConnection();
        s.regs.currentMode = c.mode;
        s.w().watchConnection();
        EXPECT_TRUE(isListOrInput(s.w().focusWidget()));
    }
}

TEST(MainWindow, EveryPageHasAListOrFieldToStartOn)
{
    Shell s;
    // Every work page, hidden ones included, must contain a widget that firstListOrInputOf finds.
    for (int i = 0; i < WorkPageCount; ++i) {
        SCOPED_TRACE(i);
        QWidget* page = s.w().workPage(static_cast<WorkPage>(i));
        QWidget* first = firstListOrInputOf(page);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(isListOrInput(first));
    }
}

TEST(MainWindow, RebootQuestionDefaultsToNo)
{
    Shell s;
    s.regs.currentMode = ConnectionMode::Tcp;
    s.regs.type = 0x0201;
    s.w().watchConnection();
    // Emitting the signal directly asks the reboot question, whose default button must be No.
    emit s.w().resetRequested();
    ASSERT_EQ(s.prompts.questions.size(), 1u);
    EXPECT_EQ(s.prompts.questions[0].caption, "Предупреждение");
    EXPECT_TRUE(s.prompts.questions[0].defaultNo);
}

TEST(MainWindow, SettingsNotYetWrittenMakeExitAskAndNoKeepsTheWindow)
{
    // Both answers are tried. No keeps the window and runs no shutdown step; yes closes it and
    // runs the single step once.
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave);
        Shell s;
        std::vector<QString> log;
        s.app.context().closing.setUnwrittenSettingsHook([] { return true; });
        s.app.context().closing.addShutdownStep([&] { log.push_back("shutdown"); });
        s.w().show();
        s.prompts.answers = {leave};
        // close() returns whether the window actually closed, so it must match the answer.
        EXPECT_EQ(s.w().close(), leave);
        ASSERT_EQ(s.prompts.questions.size(), 1u);
        EXPECT_EQ(s.prompts.questions[0],
                  (PromptMessage{"Настройки светильника загружены, но не записаны в устройство.\n\rВыйти без записи?",
                                 "Настройки не записаны", PromptIcon::Warning, true}));
        EXPECT_EQ(s.w().isVisible(), !leave);
        EXPECT_EQ(log.size(), leave ? 1u : 0u);
        // The hook is switched to false so that the final close goes through without another
        // question.
        s.app.context().closing.setUnwrittenSettingsHook([] { return false; });
        s.w().close();
    }
}
