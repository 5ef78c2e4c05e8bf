/*
 * Tests the connection dialog through a full ConfiguratorApp built on fake TCP and serial
 * transports and a manual clock. Each Fixture deletes the stored link settings file, optionally
 * writes a given record, makes both fakes answer the device-type request with deviceType, supplies
 * a fixed port list, and starts the app. Tests drive the dialog and main window widgets and check
 * the connection mode, status panels, mode indicators, prompts and the settings file read back
 * through storedSettings. Timers are stopped and fired by hand with fire(), so no test waits on
 * real time.
 */
#include "configurator/link/ConnectionDialog.h"
#include "configurator/link/LinkSettingsDialog.h"
#include "configurator/link/TimerFiring.h"
#include "configurator/ConfiguratorApp.h"
#include "configurator/shell/MainWindow.h"
#include "core/link/FakeTransport.h"
#include "core/link/ModbusFrames.h"
#include "core/platform/DataFolder.h"
#include "widgets/FlatButton.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

using namespace brisa;

using brisa::test::fire;
using namespace std::chrono_literals;

namespace {


// Reads the stored record from config.dat, taking at most ByteSize bytes. When the file cannot be
// opened, the record is returned as default-constructed.
LinkSettingsRecord storedSettings()
{
    QFile file(dataFilePath("config.dat"));
    LinkSettingsRecord r;
    if (file.open(QIODevice::ReadOnly))
        r.assignFromBytes(file.read(LinkSettingsRecord::ByteSize));
    return r;
}

void writeSettings(const LinkSettingsRecord& r)
{
    // The data folder may not exist yet, so it is created first. An ASSERT failure here returns
    // only from this helper, not from the calling test.
    QDir().mkpath(QFileInfo(dataFilePath("config.dat")).path());
    QFile file(dataFilePath("config.dat"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(r.toBytes());
}

struct Fixture {
    ManualClock clock;
    RecordingPrompts prompts;
    // These pointers are taken before the unique_ptrs are moved into the app's options, because
    // after the move t and s are empty.
    FakeTcpClient* tcp = nullptr;
    FakeSerialLine* serial = nullptr;
    std::unique_ptr<ConfiguratorApp> app;
    // The respond lambdas read deviceType through this on every request, so a test can change it
    // before connecting.
    std::uint16_t deviceType = 0x0201;
    QStringList ports{"/dev/ttyS0", "/dev/ttyUSB0"};

    explicit Fixture(const LinkSettingsRecord* settings = nullptr)
    {
        // Removing the file makes each Fixture start from the defaults of a new settings file
        // unless a record is given.
        QFile::remove(dataFilePath("config.dat"));
        if (settings)
            writeSettings(*settings);
        auto t = std::make_unique<FakeTcpClient>();
        auto s = std::make_unique<FakeSerialLine>();
        tcp = t.get();
        serial = s.get();
        tcp->peer.respond = [this](const QByteArray& r) { return tcpDeviceTypeAnswer(r, deviceType); };
        serial->peer.respond = [this](const QByteArray& r) { return rtuDeviceTypeAnswer(r, deviceType); };
        app = std::make_unique<ConfiguratorApp>(clock, prompts,
                                                ConfiguratorApp::Options{"/nonexistent", [](const QUrl&) {},
                                                                         std::move(t), std::move(s)});
        // Returns the fixture's current list on each enumeration, so clearing f.ports after
        // construction changes what the dialog sees.
        app->context().connections->enumeratePorts = [this] { return ports; };
        app->start();
    }
    ConnectionDialog& dlg() { return app->connectionDialog(); }
    MainWindow& w() { return app->mainWindow(); }
    template <typename T = QWidget>
    T* find(const char* name) { return dlg().findChild<T*>(QString::fromLatin1(name)); }
    void setBox(const char* name, const QString& text) { find<QLineEdit>(name)->setText(text); }
};

} // namespace

TEST(ConnectionDialog, LayoutGroupsAndOpening)
{
    Fixture f;
    // Emits the button's clicked signal directly, which opens the dialog just as a click would.
    f.w().findChild<FlatButton*>("bConn")->clicked();
    EXPECT_TRUE(f.dlg().isVisible());
    EXPECT_EQ(f.dlg().windowTitle(), "Подключение ");
    EXPECT_EQ(f.dlg().size(), QSize(256, 389));
    auto* type = f.find<QComboBox>("cbConnType");
    QStringList items;
    for (int i = 0; i < type->count(); ++i)
        items << type->itemText(i);
    EXPECT_EQ(items, (QStringList{"Vantor-GW: Modbus-TCP", "Vantor-GW: Modbus-RTU", "DALI-USB", "Редактор профилей"}));
    // All four groups sit at the same spot, and only the one for the chosen type is visible.
    for (const char* g : {"gbTCP", "gbRTU", "gbUSB", "gbEditor"})
        EXPECT_EQ(f.find(g)->pos(), QPoint(0, 80)) << g;
    EXPECT_TRUE(f.find("gbTCP")->isVisible());
    EXPECT_FALSE(f.find("gbRTU")->isVisible());
    EXPECT_EQ(f.find<ColourPanel>("pTCPConStatus")->text(), "Отключен");
    // Defaults of a new settings file.
    EXPECT_EQ(f.find<QLineEdit>("eIP3")->text(), "10");
    EXPECT_EQ(f.find<QLineEdit>("eIP0")->text(), "1");
    EXPECT_EQ(f.find<QLineEdit>("EPort_gw")->text(), "502");
    EXPECT_EQ(f.find<QComboBox>("cbRTUBaudRate")->currentText(), "19200");

    // An indicator opens its own group.
    f.w().modeIndicatorClicked(ConnectionMode::Usb);
    EXPECT_TRUE(f.find("gbUSB")->isVisible());
    EXPECT_FALSE(f.find("gbTCP")->isVisible());
    EXPECT_EQ(type->currentIndex(), 2);
}

TEST(ConnectionDialog, FieldChecksCorrectTheBoxAndShowTheMessage)
{
    Fixture f;
    // IP octets are cut to 255. The port and the slave ID instead fall back to 502 and 1, and each
    // wrong entry gives exactly one message.
    struct Case { const char* box; const char* typed; const char* corrected; const char* message; };
    const Case cases[] = {
        {"eIP3", "256", "255", "Введите корректное значение: 0...255"},
        {"eIP0", "300", "255", "Введите корректное значение: 0...255"},
        {"EPort_gw", "65536", "502", "Введите корректное значение: 0...65535"},
        {"eSlaveID", "64", "1", "Введите корректное значение: 0...63"},
    };
    for (const Case& c : cases) {
        f.prompts.messages.clear();
        f.setBox(c.box, c.typed);
        EXPECT_EQ(f.find<QLineEdit>(c.box)->text(), c.corrected) << c.box;
        ASSERT_EQ(f.prompts.messages.size(), 1u) << c.box;
        EXPECT_EQ(f.prompts.messages[0].text, c.message);
    }
    f.prompts.messages.clear();
    // The top values, 65535 and 63, are accepted with no message.
    f.setBox("EPort_gw", "65535");
    f.setBox("eSlaveID", "63");
    EXPECT_TRUE(f.prompts.messages.empty());
    // Digits only.
    auto* port = f.find<QLineEdit>("EPort_gw");
    port->clear();
    // Non-digit keys are dropped, so typing "5a0-2" leaves "502".
    QTest::keyClicks(port, "5a0-2");
    EXPECT_EQ(port->text(), "502");
}

TEST(ConnectionDialog, ClickIntoTcpBoxClearsSuccessFlagAndAutoBoxesSaveAtOnce)
{
    LinkSettingsRecord r = LinkSettingsRecord::defaults();
    r.tcpSuccess = 1;
    Fixture f(&r);
    f.dlg().openFor(ConnectionMode::Tcp);
    // A click into an IP box clears the stored success flag in the file at once, before any
    // connection attempt.
    QTest::mouseClick(f.find("eIP2"), Qt::LeftButton);
    EXPECT_EQ(storedSettings().tcpSuccess, 0);

    // The auto-connect boxes write the settings file on each click rather than waiting for a
    // connection.
    f.find<QCheckBox>("cbTCPAutoConnect")->click();
    EXPECT_EQ(storedSettings().tcpAutoConnect, 1);
    f.w().modeIndicatorClicked(ConnectionMode::Editor);
    f.find<QCheckBox>("cbEditorAutoConnect")->click();
    EXPECT_EQ(storedSettings().editorAutoStart, 1);
}

TEST(ConnectionDialog, EnterConnectsOverTcpThenClosesAndWatchShowsPages)
{
    Fixture f;
    f.dlg().openFor(ConnectionMode::Tcp);
    f.setBox("eIP3", "127");
    f.setBox("eIP2", "0");
    f.setBox("eIP1", "0");
    f.setBox("eIP0", "1");
    f.setBox("EPort_gw", "1502");
    // Return in the slave ID box connects with the typed host and port.
    QTest::keyClick(f.find("eSlaveID"), Qt::Key_Return);
    EXPECT_EQ(f.tcp->connects, 1);
    EXPECT_EQ(f.tcp->host, "127.0.0.1");
    EXPECT_EQ(f.tcp->port, 1502);
    EXPECT_EQ(f.app->context().mode(), ConnectionMode::Tcp);
    EXPECT_EQ(f.find<ColourPanel>("pTCPConStatus")->text(), "Подключен");
    EXPECT_EQ(f.find<ColourPanel>("pTCPConStatus")->colour(), colours::Connected);
    EXPECT_EQ(f.find<FlatButton>("bGWConn")->text(), "Отключиться");
    EXPECT_EQ(f.w().modeIndicator(ConnectionMode::Tcp)->colour(), colours::Connected);
    // A successful connect starts a 500 ms close timer. The test stops it and fires it by hand, so
    // the dialog hides at once.
    EXPECT_TRUE(f.dlg().closeTimer().isActive());
    EXPECT_EQ(f.dlg().closeTimer().interval(), 500);
    f.dlg().closeTimer().stop();
    fire(f.dlg().closeTimer());
    EXPECT_FALSE(f.dlg().isVisible());

    // The watch leaves the start screen once the connection is up, and the success flag is stored
    // as 1.
    f.w().watchConnection();
    EXPECT_FALSE(f.w().startScreenShown());
    EXPECT_EQ(storedSettings().tcpSuccess, 1);

    // The toggle disconnects; the watch goes back to the start screen.
    f.dlg().clickTcp();
    EXPECT_EQ(f.app->context().mode(), ConnectionMode::None);
    EXPECT_EQ(f.w().modeIndicator(ConnectionMode::Tcp)->colour(), colours::WindowFrame);
    f.w().watchConnection();
    EXPECT_TRUE(f.w().startScreenShown());
}

TEST(ConnectionDialog, SwitchingTcpToRtuPassesThroughStartScreen)
{
    Fixture f;
    f.dlg().openFor(ConnectionMode::Tcp);
    f.dlg().clickTcp();
    f.w().watchConnection();
    ASSERT_FALSE(f.w().startScreenShown());

    f.w().modeIndicatorClicked(ConnectionMode::Rtu);
    f.find<QComboBox>("cbCOMNum")->setCurrentIndex(1);
    f.setBox("eRTUAddr", "21");
    bool startScreenDuringSwitch = false;
    // The sample is taken inside the RTU request, proving that the start screen is already up when
    // the serial link is being opened.
    f.serial->peer.respond = [&](const QByteArray& r) {
        startScreenDuringSwitch = f.w().startScreenShown();
        return rtuDeviceTypeAnswer(r, 0x0202);
    };
    f.dlg().clickRtu();
    EXPECT_TRUE(startScreenDuringSwitch);
    // Port index 1 is the second enumerated port. The TCP link is closed, and the start screen
    // stays until watchConnection runs.
    EXPECT_EQ(f.serial->portName, "/dev/ttyUSB0");
    EXPECT_EQ(f.app->context().mode(), ConnectionMode::Rtu);
    EXPECT_FALSE(f.tcp->open_);
    EXPECT_EQ(f.w().modeIndicator(ConnectionMode::Tcp)->colour(), colours::WindowFrame);
    EXPECT_EQ(f.w().modeIndicator(ConnectionMode::Rtu)->colour(), colours::Connected);
    EXPECT_TRUE(f.w().startScreenShown());
    f.w().watchConnection();
    EXPECT_FALSE(f.w().startScreenShown());
    EXPECT_EQ(f.w().menuAction(MenuItem::DeviceAbout)->text(), "О шлюзе");
}

TEST(ConnectionDialog, NoPortsHidesRtuButtonButKeepsUsbButton)
{
    Fixture f;
    // Clearing the list after start takes effect because the enumeration hook reads it on each
    // call.
    f.ports.clear();
    f.w().modeIndicatorClicked(ConnectionMode::Rtu);
    EXPECT_TRUE(f.find("bRTUConn")->isHidden());
    EXPECT_FALSE(f.find("pRTUPortsBusy")->isHidden());
    EXPECT_FALSE(f.find("bUSBConn")->isHidden());
#ifndef Q_OS_WIN
    // A typed device path brings the button back.
    f.find<QComboBox>("cbCOMNum")->setEditText("/dev/pts/7");
    EXPECT_FALSE(f.find("bRTUConn")->isHidden());
#endif
}

TEST(ConnectionDialog, AutoConnectAtStartUpFollowsStoredFlags)
{
    LinkSettingsRecord r = LinkSettingsRecord::defaults();
    r.tcpOctet3 = 127; r.tcpOctet2 = 0; r.tcpOctet1 = 0; r.tcpOctet0 = 1;
    r.tcpAutoConnect = 1;
    r.tcpSuccess = 1;
    // Auto-connect needs both the auto flag and the success flag. The timer is started either way,
    // but with the success flag clear, firing it makes no connect.
    Fixture f(&r);
    EXPECT_EQ(f.find<QLineEdit>("eIP3")->text(), "127");
    ASSERT_TRUE(f.app->autoConnectTimer().isActive());
    // Stopped first so the app's own firing cannot add a second connect after the manual fire.
    f.app->autoConnectTimer().stop();
    fire(f.app->autoConnectTimer());
    EXPECT_EQ(f.tcp->host, "127.0.0.1");
    EXPECT_EQ(f.app->context().mode(), ConnectionMode::Tcp);
    EXPECT_EQ(f.w().modeIndicator(ConnectionMode::Tcp)->colour(), colours::Connected);

    LinkSettingsRecord off = LinkSettingsRecord::defaults();
    off.tcpAutoConnect = 1; // success flag clear: no automatic connection
    Fixture g(&off);
    EXPECT_TRUE(g.app->autoConnectTimer().isActive());
    fire(g.app->autoConnectTimer());
    EXPECT_EQ(g.tcp->connects, 0);
}

TEST(ConnectionDialog, EditorStartsAndStopsWithItsToggle)
{
    Fixture f;
    f.w().modeIndicatorClicked(ConnectionMode::Editor);
    // The editor needs no transport. Its toggle only switches the mode, and the watch shows no
    // gateway page.
    f.dlg().clickEditor();
    EXPECT_EQ(f.app->context().mode(), ConnectionMode::Editor);
    EXPECT_EQ(f.find<FlatButton>("bEditorCon")->text(), "Закрыть");
    EXPECT_EQ(f.find<ColourPanel>("pEditorConStatus")->text(), "Запущен");
    EXPECT_EQ(f.w().modeIndicator(ConnectionMode::Editor)->colour(), colours::Connected);
    f.w().watchConnection();
    EXPECT_FALSE(f.w().startScreenShown());
    EXPECT_FALSE(f.w().isWorkPageVisible(WorkPage::Gateway));
    EXPECT_EQ(f.w().menuAction(MenuItem::DeviceAbout)->text(), "О программаторе");
    f.dlg().clickEditor();
    EXPECT_EQ(f.app->context().mode(), ConnectionMode::None);
    EXPECT_EQ(f.find<FlatButton>("bEditorCon")->text(), "Запустить");
    EXPECT_EQ(f.w().modeIndicator(ConnectionMode::Editor)->colour(), colours::WindowFrame);
}

TEST(ConnectionDialog, RefusedTcpConnectFailsWithItsMessageAndClearsTheFlag)
{
    Fixture f;
    f.dlg().openFor(ConnectionMode::Tcp);
    // A timed-out connect leaves the mode at None, prompts with the TCP caption, starts no close
    // timer and keeps the stored success flag at 0.
    f.tcp->outcome = ConnectOutcome::TimedOut;
    f.dlg().clickTcp();
    EXPECT_EQ(f.app->context().mode(), ConnectionMode::None);
    ASSERT_FALSE(f.prompts.messages.empty());
    EXPECT_EQ(f.prompts.messages.back().caption, "Ошибка соединения TCP");
    EXPECT_EQ(f.find<ColourPanel>("pTCPConStatus")->text(), "Отключен");
    EXPECT_FALSE(f.dlg().closeTimer().isActive());
    EXPECT_EQ(storedSettings().tcpSuccess, 0);
}

TEST(ConnectionDialog, AttemptShowsWaitCursorAndStatusAtOnceAndFailureBoxHasNormalPointer)
{
    Fixture f;
    f.dlg().openFor(ConnectionMode::Tcp);
    auto* panel = f.find<ColourPanel>("pTCPConStatus");
    std::optional<Qt::CursorShape> cursorDuring;
    QString panelDuring;
    // Samples the override cursor and the panel text during the request, which is while the
    // attempt is in progress.
    f.tcp->peer.respond = [&](const QByteArray& request) {
        cursorDuring = QApplication::overrideCursor() ? std::optional(QApplication::overrideCursor()->shape())
                                                      : std::nullopt;
        panelDuring = panel->text();
        return tcpDeviceTypeAnswer(request, 0x0201);
    };
    f.dlg().clickTcp();
    EXPECT_EQ(cursorDuring, Qt::WaitCursor);
    EXPECT_EQ(panelDuring, "Подключение...");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(panel->text(), "Подключен");

    // A failed attempt: the panel goes back to "Отключен", no wait cursor is left behind.
    f.dlg().clickTcp();
    f.tcp->outcome = ConnectOutcome::TimedOut;
    f.dlg().clickTcp();
    EXPECT_EQ(panel->text(), "Отключен");
    EXPECT_EQ(panel->colour(), colours::Silver);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Enter in the type list connects the group it shows: Modbus-RTU chosen with the keys and Enter
// opens the serial port and never starts a TCP connection.
TEST(ConnectionDialog, EnterInTheTypeListConnectsTheShownGroup)
{
    Fixture f;
    f.dlg().openFor(ConnectionMode::Tcp);
    auto* type = f.find<QComboBox>("cbConnType");
    type->setFocus();
    // Key_Down moves the type list from TCP at index 0 to Modbus-RTU at index 1, which shows the
    // RTU group.
    QTest::keyClick(type, Qt::Key_Down);
    ASSERT_EQ(type->currentIndex(), 1);
    ASSERT_TRUE(f.find("gbRTU")->isVisible());
    QTest::keyClick(type, Qt::Key_Return);
    // Return in the list follows the shown group: one serial open and no TCP connect.
    EXPECT_EQ(f.tcp->connects, 0);
    EXPECT_EQ(f.serial->opens, 1);
}
