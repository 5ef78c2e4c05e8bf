/*
 * Drives the monitor window and its connection dialog with no network peer except a local
 * QTcpServer. Settings are written to and read back from the temporary settings file as raw bytes,
 * and the wall clock is a fixed date-time. Timers are checked for being armed and for their
 * interval, then fired by hand: auto-connect, dialog close, record publishing and button hiding.
 * The manual clock decides whether a hide timer may act yet. Staged records reach the table only
 * through `publishStaged()`, so tests call it before they count rows.
 */
#include "BrisaVersion.h"
#include "core/monitor/MonitorSession.h"
#include "core/monitor/MonitorSettings.h"
#include "core/monitor/MonitorTable.h"
#include "core/monitor/StreamSource.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "monitor/AboutBox.h"
#include "monitor/ConnectionDialog.h"
#include "monitor/MonitorTableView.h"
#include "monitor/MonitorWindow.h"
#include "widgets/FlatButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace brisa::monitor {
namespace {

class MonitorWindowTest : public testing::Test {
protected:
    std::unique_ptr<MonitorWindow> start()
    {
        // The wall clock is the fixed `now` field, so any time and date columns are reproducible.
        auto window = std::make_unique<MonitorWindow>(MonitorServices{
            prompts, clock, [this] { return now; }, opener, settingsFile, [this] { return ports; }});
        window->show();
        return window;
    }
    // Writes the primary settings path only. Called before `start()`, so the window reads these
    // values at startup.
    void storeSettings(const MonitorSettings& s)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(s.toBytes());
    }
    // A missing file gives default settings, so comparing with `MonitorSettings{}` cannot tell
    // "nothing saved" from "defaults saved".
    MonitorSettings stored() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? MonitorSettings::fromBytes(f.readAll()) : MonitorSettings{};
    }
    static MonitorSettings autoTcp(quint16 port)
    {
        MonitorSettings s;
        // Octets are stored starting from field 0, so this sequence is the address 127.0.0.1.
        s.octets = {1, 0, 0, 127};
        s.port = port;
        s.tcpAutoConnect = 1;
        s.tcpReconnect = 1;
        return s;
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const PromptMessage& m : prompts.messages)
            texts.push_back(m.text);
        return texts;
    }

    QTemporaryDir dir;
    QString path = dir.filePath("mconfig.dat");
    MonitorSettingsFile settingsFile{path, dir.filePath("fallback.dat")};
    RecordingPrompts prompts;
    ManualClock clock;
    QDateTime now{QDate(2026, 12, 16), QTime(10, 5, 9)};
    SystemStreamOpener opener;
    QStringList ports;
};

TEST_F(MonitorWindowTest, FirstStartShowsDefaultsAndDoesNotConnect)
{
    auto window = start();
    ConnectionDialog* dialog = window->connectionDialog();
    EXPECT_EQ(window->windowTitle(), "Vantor DALI Monitor");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Подключение к монитору");
    const QString defaultHost = QStringLiteral("10.0.6.1"); // shown only; never connected to here
    // Reading fields 3 down to 0 gives the address in its usual dotted order.
    EXPECT_EQ(dialog->octetField(3)->text() + "." + dialog->octetField(2)->text() + "." + dialog->octetField(1)->text()
                  + "." + dialog->octetField(0)->text(),
              defaultHost);
    EXPECT_EQ(dialog->portField()->text(), "5000");
    EXPECT_FALSE(dialog->tcpAutoConnectBox()->isChecked());
    EXPECT_FALSE(dialog->usbAutoConnectBox()->isChecked());
    // Without a saved auto-connect flag no connect is scheduled.
    EXPECT_FALSE(dialog->autoConnectTimer().isActive());
    EXPECT_TRUE(dialog->tcpGroup()->isVisible());
    EXPECT_FALSE(dialog->usbGroup()->isVisible());
    EXPECT_EQ(window->statusPanel()->text(), "Отключен");
    EXPECT_EQ(stored(), MonitorSettings{});
    // Only row 0, with no Running row, because nothing connected.
    EXPECT_EQ(window->table().rowCount(), 1);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(MonitorWindowTest, AutoConnectAfterSuccessClosesDialogThenFailureClearsFlag)
{
    QTcpServer server;
    // The server only listens. The TCP handshake succeeds without anything accepting or reading,
    // which is enough for the window to count as connected.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    storeSettings(autoTcp(server.serverPort()));
    {
        auto window = start();
        ConnectionDialog* dialog = window->connectionDialog();
        ASSERT_TRUE(dialog->autoConnectTimer().isActive());
        EXPECT_EQ(dialog->autoConnectTimer().interval(), 200);
        // The test fires the 200 ms timer by hand instead of waiting for it.
        dialog->autoConnectTimerFired();
        EXPECT_EQ(window->session().state(), MonitorState::Tcp);
        EXPECT_EQ(window->statusPanel()->text(), "Подключен по TCP (127.0.0.1)");
        EXPECT_EQ(window->statusPanel()->colour(), colours::Connected);
        EXPECT_EQ(dialog->tcpButton()->text(), "Отключиться");
        EXPECT_EQ(dialog->tcpStatus()->text(), "Подключен");
        // After a successful connect the dialog hides itself 500 ms later, through a timer the
        // test fires directly.
        ASSERT_TRUE(dialog->closeTimer().isActive());
        EXPECT_EQ(dialog->closeTimer().interval(), 500);
        dialog->closeTimerFired();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(window->table().command(1), rows::Running);
        // Closing the window also ends the session.
        window->close();
        EXPECT_EQ(window->session().state(), MonitorState::None);
    }
    server.close();   // the next start finds nobody listening
    {
        auto window = start();
        ASSERT_TRUE(window->connectionDialog()->autoConnectTimer().isActive());
        window->connectionDialog()->autoConnectTimerFired();
        // A refused connect leaves the button ready to connect again and schedules no dialog
        // close.
        EXPECT_EQ(window->session().state(), MonitorState::None);
        EXPECT_EQ(window->connectionDialog()->tcpButton()->text(), "Подключиться");
        EXPECT_FALSE(window->connectionDialog()->closeTimer().isActive());
    }
    // The failure cleared only the reconnect flag. With tcpAutoConnect still 1 but tcpReconnect 0,
    // the third start arms no auto-connect timer.
    EXPECT_EQ(stored().tcpReconnect, 0);
    EXPECT_EQ(stored().tcpAutoConnect, 1);
    auto third = start();
    EXPECT_FALSE(third->connectionDialog()->autoConnectTimer().isActive());
}

TEST_F(MonitorWindowTest, FieldChecksAndAutoConnectBoxesSavedAtOnce)
{
    auto window = start();
    ConnectionDialog* dialog = window->connectionDialog();
    // Both typing and `setText` trigger the range check. Each out-of-range octet is clamped to 255
    // with one message, which is why the 0...255 message is counted twice.
    QTest::keyClicks(dialog->octetField(2), "300");   // "0" + "300" typed after it
    dialog->octetField(1)->setText("300");
    EXPECT_EQ(dialog->octetField(1)->text(), "255");
    // An out-of-range port is not clamped to 65535. It returns to 5000, with its own message.
    dialog->portField()->setText("70000");
    EXPECT_EQ(dialog->portField()->text(), "5000");
    EXPECT_EQ(messages().count("Введите корректное значение: 0...255"), 2);
    EXPECT_EQ(messages().count("Введите корректное значение: 0...65535"), 1);
    EXPECT_EQ(dialog->octetField(2)->text(), "255");

    // Ticking either auto-connect box writes the settings file immediately, with no connect
    // needed.
    QTest::mouseClick(dialog->tcpAutoConnectBox(), Qt::LeftButton);
    EXPECT_EQ(stored().tcpAutoConnect, 1);
    dialog->connectionTypeChanged(1);
    EXPECT_TRUE(dialog->usbGroup()->isVisible());
    QTest::mouseClick(dialog->usbAutoConnectBox(), Qt::LeftButton);
    EXPECT_EQ(stored().usbAutoConnect, 1);
}

TEST_F(MonitorWindowTest, EnterInAddressFieldConnects)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    auto window = start();
    ConnectionDialog* dialog = window->connectionDialog();
    dialog->octetField(3)->setText("127");
    dialog->octetField(2)->setText("0");
    dialog->octetField(1)->setText("0");
    dialog->octetField(0)->setText("1");
    dialog->portField()->setText(QString::number(server.serverPort()));
    // Return in the port field connects. A successful connect stores the port and sets
    // tcpReconnect to 1.
    QTest::keyClick(dialog->portField(), Qt::Key_Return);
    EXPECT_EQ(window->session().state(), MonitorState::Tcp);
    EXPECT_EQ(stored().port, server.serverPort());
    EXPECT_EQ(stored().tcpReconnect, 1);
}

TEST_F(MonitorWindowTest, PauseFollowAndWheelRule)
{
    auto window = start();
    window->connectionDialog()->close();
    MonitorSession& session = window->session();
    MonitorTableView* view = window->view();

    // While paused, the button shows its paused text and colour, and ingested records are dropped,
    // not staged.
    window->togglePause();
    EXPECT_EQ(window->pauseButton()->text(), "На паузе");
    EXPECT_EQ(window->pauseButton()->normalColour(), 0x0018C6u);
    session.ingest("DROPPED\r");
    window->togglePause();
    EXPECT_EQ(window->pauseButton()->text(), "Пауза");
    EXPECT_EQ(window->pauseButton()->normalColour(), colours::Silver);
    EXPECT_EQ(window->table().command(1), rows::Paused);
    EXPECT_EQ(window->table().command(2), rows::Running);
    // Three rows are row 0, Paused and Running. The DROPPED record never appears.
    EXPECT_EQ(window->table().rowCount(), 3);

    // Records end at each '\r'. Topping the table up to 25 rows this way and publishing leaves
    // everything visible from row 0.
    for (int i = window->table().rowCount(); i < 25; ++i)
        session.ingest("X\r");
    session.publishStaged();
    EXPECT_EQ(window->table().rowCount(), 25);
    EXPECT_EQ(view->topRow(), 0);
    // A new record is only staged and the publish timer is armed, so the row count stays at 25
    // until publishing.
    session.ingest("Y\r");
    // Records reach the view within 20 ms (one layout for a burst), then the view follows.
    EXPECT_EQ(window->table().rowCount(), 25);
    ASSERT_TRUE(session.publishTimer().isActive());
    EXPECT_EQ(session.publishTimer().interval(), 20);
    session.publishStaged();
    EXPECT_EQ(window->table().rowCount(), 26);
    // Once the view follows the bottom, 25 rows fit on screen, so topRow is rowCount − 25, here 26
    // − 25 = 1.
    EXPECT_EQ(view->topRow(), 1);   // 26 rows: the view starts at row 1

    while (window->table().storedRows() < 60)
        session.ingest("Z\r");
    session.publishStaged();
    window->jumpUp();
    EXPECT_EQ(view->topRow(), 0);
    // A negative wheel step scrolls one row toward the end. After 15 steps from the top no jump
    // button is shown yet.
    for (int i = 0; i < 15; ++i)
        window->wheel(-1);
    EXPECT_FALSE(window->downButton()->isVisible());
    EXPECT_EQ(view->topRow(), 15);
    // The 16th step shows the down button and hides the up button. It also arms the hide timer.
    window->wheel(-1);
    EXPECT_TRUE(window->downButton()->isVisible());
    EXPECT_EQ(window->downButton()->text(), "ВНИЗ");
    EXPECT_FALSE(window->upButton()->isVisible());
    EXPECT_TRUE(window->buttonHideTimer().isActive());
    // Firing the timer hides the button only once the manual clock has moved 1000 ms: at 999 ms it
    // stays, and 1 ms more hides it.
    clock.advance(Milliseconds(999));
    window->buttonHideTimerFired();
    EXPECT_TRUE(window->downButton()->isVisible());
    clock.advance(Milliseconds(1));
    window->buttonHideTimerFired();
    EXPECT_FALSE(window->downButton()->isVisible());
    // Jumping down returns the view to the last page of the stored rows.
    window->jumpDown();
    EXPECT_EQ(view->topRow(), 35);
}

TEST_F(MonitorWindowTest, ClearSaveCancelAboutAndContextMenu)
{
    auto window = start();
    // One ingest can carry several records. Each '\r' ends one, giving two rows plus row 0.
    window->session().ingest("A\rB\r");
    window->session().publishStaged();
    EXPECT_EQ(window->table().rowCount(), 3);
    window->clearTable();
    EXPECT_EQ(window->table().rowCount(), 1);
    window->saveLog();   // the recording prompts cancel the file dialog: the user's choice, no error
    EXPECT_EQ(messages(), QStringList{});

    // The queued file name has no extension. The save writes to that name with ".txt" appended.
    prompts.files.push_back(dir.filePath("bus.log"));
    window->saveLog();
    QFile log(dir.filePath("bus.log.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log uses CRLF line endings.
    EXPECT_TRUE(log.readAll().contains("Общее количество команд: 2\r\n"));

    QStringList contextItems;
    for (QAction* action : window->contextMenu()->actions())
        contextItems.push_back(action->text() + "|" + action->shortcut().toString());
    // Exactly two context actions, in this order. Only Clear has a shortcut.
    EXPECT_EQ(contextItems, (QStringList{"Очистить|Ctrl+N", "Пауза|"}));

    window->showAbout();
    EXPECT_TRUE(window->aboutBox()->isVisible());
    // The version label holds its own fixed text, apart from the package label, which shows the
    // build's BRISA_VERSION and is found by object name.
    EXPECT_EQ(window->aboutBox()->versionLabel()->text(), "2.04");
    const auto* package = window->aboutBox()->findChild<QLabel*>(QStringLiteral("lPackageVer"));
    ASSERT_TRUE(package);
    EXPECT_EQ(package->text(), QStringLiteral("Brisa " BRISA_VERSION));
    EXPECT_EQ(window->aboutBox()->windowTitle(), "О программе");
}

TEST_F(MonitorWindowTest, ConnectionDialogComesOverTheWindowWithTheWholeAddressInsideItsGroup)
{
    auto window = start();
    ConnectionDialog* dialog = window->connectionDialog();
    // Brought in front of the main window once that is on screen, and made active.
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return QGuiApplication::focusWindow() == dialog->windowHandle(); }));
    EXPECT_EQ(QApplication::activeWindow(), dialog);
    EXPECT_EQ(dialog->size(), QSize(250, 265));
    const QRect inside = dialog->tcpGroup()->contentsRect();
    for (int octet = 0; octet < 4; ++octet) {
        QLineEdit* field = dialog->octetField(octet);
        // Each field's rectangle is mapped into group coordinates, so it can be compared with the
        // group's contents rectangle.
        const QRect at(field->mapTo(dialog->tcpGroup(), QPoint(0, 0)), field->size());
        EXPECT_TRUE(inside.contains(at)) << octet;
        // Each field must fit "255" in its own font, with 4 px to spare.
        EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(QStringLiteral("255")) + 4) << octet;
    }
    // Only the dot labels between the octets are checked. Other labels in the group are ignored.
    for (QLabel* dot : dialog->tcpGroup()->findChildren<QLabel*>()) {
        if (dot->text() == QStringLiteral("."))
            EXPECT_TRUE(inside.contains(QRect(dot->mapTo(dialog->tcpGroup(), QPoint(0, 0)), dot->size())));
    }
}

} // namespace
} // namespace brisa::monitor
