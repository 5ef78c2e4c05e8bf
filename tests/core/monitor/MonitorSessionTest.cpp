/*
 * Drives MonitorSession end to end against a real loopback TCP server, a POSIX pseudo-terminal
 * standing in for a COM port, or FailingOpener for open errors a loopback cannot produce. Each
 * test builds the session through the fixture, which wires in recording prompts, a manual clock, a
 * settable wall time and a settings file in a temporary folder, then loads settings before
 * anything else runs. Results are read from three sides: the MonitorTable rows, the prompts the
 * session raised, and the settings file reread from disk. Waits go through QTest::qWaitFor so the
 * session's socket and port events are handled by the event loop.
 */
#include "core/monitor/MonitorSession.h"
#include "core/monitor/MonitorTable.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace brisa::monitor {
namespace {

// Stands in for connections a loopback cannot fail in the wanted way.
class FailingOpener final : public StreamOpener {
public:
    // Each open call returns no stream and the error held here; tests change these fields between
    // calls to walk through error kinds.
    OpenError tcpError = OpenError::TimedOut;
    OpenError serialError = OpenError::CannotOpen;
    OpenResult openTcp(const QString&, quint16, int) override { return {nullptr, tcpError, {}}; }
    OpenResult openSerial(const QString&) override { return {nullptr, serialError, {}}; }
};

// A pseudo-terminal: the test writes to the master, the monitor opens the slave as its COM port.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        // O_NOCTTY keeps the master from becoming the test process's controlling terminal; if any
        // of the three setup steps fails, path_ stays empty.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            path_ = QString::fromLocal8Bit(ptsname(master_));
    }
    ~PseudoTerminal() { close(); }
    const QString& path() const { return path_; }
    // An ASSERT inside a void helper only returns from this function, so a short write fails the
    // test while the caller keeps running.
    void write(const QByteArray& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), bytes.size()); }
    // Closing the master hangs up the slave side, which the session sees as an unplugged port;
    // resetting master_ stops the destructor from closing the descriptor a second time.
    void close()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    QString path_;
};

class MonitorSessionTest : public testing::Test {
protected:
    // Replaces any earlier session, so a test holds one at a time. The time lambda captures this,
    // so moving now later changes the stamps the session writes from then on.
    MonitorSession& session(StreamOpener& opener)
    {
        session_ = std::make_unique<MonitorSession>(
            table, MonitorSession::Services{prompts, clock, [this] { return now; }, opener, file});
        session_->loadSettings();
        return *session_;
    }
    // Lists each row's command text from the top, including the blank row the table starts with.
    QStringList commands() const
    {
        QStringList list;
        for (int row = 0; row < table.rowCount(); ++row)
            list.push_back(table.command(row));
        return list;
    }
    // Reads the file directly rather than through the session, so it shows only what reached disk;
    // a file that cannot be opened reads as default settings.
    MonitorSettings stored() const
    {
        QFile f(dir.filePath("mconfig.dat"));
        return f.open(QIODevice::ReadOnly) ? MonitorSettings::fromBytes(f.readAll()) : MonitorSettings{};
    }

    QTemporaryDir dir;
    // The second path is the fallback used when the first cannot be created.
    MonitorSettingsFile file{dir.filePath("mconfig.dat"), dir.filePath("fallback.dat")};
    RecordingPrompts prompts;
    ManualClock clock;
    QDateTime now{QDate(2026, 12, 16), QTime(10, 5, 9)};
    MonitorTable table;
    SystemStreamOpener system;
    std::unique_ptr<MonitorSession> session_;
};

TEST_F(MonitorSessionTest, TcpRecordInTwoSegmentsThenDroppedConnectionIsShown)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    MonitorSession& s = session(system);
    ASSERT_TRUE(s.connectTcp({1, 0, 0, 127}, server.serverPort()));
    EXPECT_EQ(s.state(), MonitorState::Tcp);
    EXPECT_EQ(s.statusPanel(), (PanelText{"Подключен по TCP (127.0.0.1)", colours::Connected}));
    ASSERT_TRUE(server.waitForNewConnection(3000));
    QTcpSocket* peer = server.nextPendingConnection();
    peer->write("OF");
    peer->flush();
    // After the first segment the partial record waits as pending and adds no row, so the table
    // still holds only the blank row and the running row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.pendingRecord() == "OF"; }, 3000));
    EXPECT_EQ(table.rowCount(), 2);
    peer->write("F\r");
    peer->flush();
    // The carriage return in the second segment completes the record, which is stamped with the
    // fixture's now for both its time and its date.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.recordCount() == 1; }, 3000));
    EXPECT_EQ(commands(), (QStringList{"", "Монитор работает", "OFF"}));
    EXPECT_EQ(table.time(2), formatTime(now));
    EXPECT_EQ(table.date(2), formatDate(now));
    // A successful connect sets the TCP reconnect flag and saves the address at once.
    EXPECT_EQ(stored().tcpReconnect, 1);
    EXPECT_EQ(stored().octets, (std::array<std::int32_t, 4>{1, 0, 0, 127}));

    peer->close();
    // A peer hang-up returns the session to None by itself, adds the lost-connection row and shows
    // no message box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.state() == MonitorState::None; }, 3000));
    EXPECT_EQ(commands().back(), rows::ConnectionLost);
    EXPECT_EQ(s.statusPanel(), (PanelText{"Отключен", colours::Silver}));
    EXPECT_EQ(stored().tcpReconnect, 1);   // the next start reconnects
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(MonitorSessionTest, TcpTimeoutShowsMessageAndClearsFlagRefusalShowsNothing)
{
    FailingOpener failing;
    MonitorSession& s = session(failing);
    s.settings().tcpReconnect = 1;
    // A timeout shows one message and clears the reconnect flag on disk, so the next start does
    // not retry.
    EXPECT_FALSE(s.connectTcp({1, 0, 0, 127}, 5000));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Не удалось подключиться.\r\nПроверьте настройки подклчения к Монитору.");
    EXPECT_EQ(stored().tcpReconnect, 0);
    EXPECT_EQ(s.state(), MonitorState::None);

    // OpenError::Failed, the refused case, adds no further message.
    failing.tcpError = OpenError::Failed;
    EXPECT_FALSE(s.connectTcp({1, 0, 0, 127}, 5000));
    EXPECT_EQ(prompts.messages.size(), 1u);
}

TEST_F(MonitorSessionTest, PortThatCannotBeOpenedGivesUsbErrorBox)
{
    MonitorSession& s = session(system);
    s.settings().usbReconnect = 1;
    // Opening a path that does not exist fails; the session shows an error box with a title,
    // clears the USB reconnect flag and adds no running row, leaving only the blank row.
    EXPECT_FALSE(s.connectUsb(dir.filePath("ttyNone"), 0, true));
    EXPECT_EQ(s.state(), MonitorState::None);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], (PromptMessage{"Не удалось открыть порт! \n\rПожалуйста, проверьте настройки соединения",
                                                  "Ошибка соединения USB", PromptIcon::Error}));
    EXPECT_EQ(stored().usbReconnect, 0);
    EXPECT_EQ(table.rowCount(), 1);
}

TEST_F(MonitorSessionTest, PortSettingErrorsShowTheirCode)
{
    FailingOpener failing;
    MonitorSession& s = session(failing);
    // Each port setup error kind is fed in turn, and the codes 0x01 to 0x04 in the messages follow
    // this order.
    for (OpenError error : {OpenError::ReadSettings, OpenError::WriteSettings, OpenError::Purge, OpenError::Timeouts})
    {
        failing.serialError = error;
        s.connectUsb("COM3", 0, false);
    }
    QStringList texts;
    for (const PromptMessage& m : prompts.messages)
        texts.push_back(m.text);
    EXPECT_EQ(texts, (QStringList{"Ошибка настройки COM-порта (Код: 0x01)", "Ошибка настройки COM-порта (Код: 0x02)",
                                  "Ошибка настройки COM-порта (Код: 0x03)", "Ошибка настройки COM-порта (Код: 0x04)"}));
}

TEST_F(MonitorSessionTest, UsbStreamThenSwitchToTcpDisconnectsUsbFirst)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.path().isEmpty());
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    MonitorSession& s = session(system);
    int portListings = 0;
    QObject::connect(&s, &MonitorSession::portsChanged, [&] { ++portListings; });

    // The third argument true also ticks USB auto-connect, and the index 2 is stored as the COM
    // index.
    ASSERT_TRUE(s.connectUsb(pty.path(), 2, true));
    EXPECT_EQ(s.statusPanel().text, "Подключен по USB (Virtual " + pty.path() + ")");
    EXPECT_EQ(stored().usbReconnect, 1);
    EXPECT_EQ(stored().usbAutoConnect, 1);
    EXPECT_EQ(stored().comIndex, 2);
    pty.write("DAPC 254\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.recordCount() == 1; }, 3000));

    // Connecting TCP while USB is open closes USB first: a Disconnected row comes before the new
    // Running row, the manual clock records one 200 ms sleep, and portsChanged fires once over the
    // whole sequence.
    ASSERT_TRUE(s.connectTcp({1, 0, 0, 127}, server.serverPort()));
    EXPECT_EQ(commands(), (QStringList{"", rows::Running, "DAPC 254", rows::Disconnected, rows::Running}));
    EXPECT_EQ(clock.sleeps(), (std::vector<Milliseconds>{Milliseconds(200)}));
    EXPECT_EQ(portListings, 1);
    EXPECT_EQ(s.state(), MonitorState::Tcp);

    // A user disconnect writes Disconnected rather than ConnectionLost and leaves the reconnect
    // flag set.
    s.disconnectTcp();
    EXPECT_EQ(commands().back(), rows::Disconnected);
    EXPECT_EQ(stored().tcpReconnect, 1);   // a disconnect keeps the flag
}

TEST_F(MonitorSessionTest, UnpluggedPortIsShownAsLost)
{
    PseudoTerminal pty;
    MonitorSession& s = session(system);
    ASSERT_TRUE(s.connectUsb(pty.path(), 0, false));
    pty.write("UP\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.recordCount() == 1; }, 3000));
    // Closing the master acts as the unplug; the session drops to None with a lost-connection row
    // while the USB reconnect flag stays set.
    pty.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.state() == MonitorState::None; }, 3000));
    EXPECT_EQ(commands().back(), rows::ConnectionLost);
    EXPECT_EQ(stored().usbReconnect, 1);
}

TEST_F(MonitorSessionTest, PauseMidRecordAndFollowRule)
{
    MonitorSession& s = session(system);
    // LONG is begun before the pause; everything sent while paused, two whole records included, is
    // dropped, and after resuming the same record goes on, giving the single record LONG RECORD.
    s.ingest("LONG ");
    s.setPaused(true);
    s.ingest("lost\rlost\r");
    s.setPaused(false);
    s.ingest("RECORD\r");
    // Pause and resume each add a status row; with no connection there is no running row before
    // them.
    EXPECT_EQ(commands(), (QStringList{"", rows::Paused, rows::Running, "LONG RECORD"}));
    EXPECT_EQ(s.recordCount(), 1u);

    // followTopRow gives the top row that keeps the last 25 rows in view: 26 rows give 26 - 25 =
    // 1, 1000 rows give 975, and 25 rows need no scrolling.
    EXPECT_EQ(followTopRow(25), std::nullopt);
    EXPECT_EQ(followTopRow(26), 1);
    EXPECT_EQ(followTopRow(1000), 975);
}

TEST_F(MonitorSessionTest, ClearKeepsCounterAndRenewsStartLine)
{
    MonitorSession& s = session(system);
    s.ingest("A\rB\r");
    // Moving now by a minute before clear shows that the start line is rebuilt from the current
    // time.
    now = now.addSecs(60);
    s.clear();
    EXPECT_EQ(table.rowCount(), 1);
    // Clear removes the rows but the record count stays at 2.
    EXPECT_EQ(s.recordCount(), 2u);
    EXPECT_EQ(s.startLine(), "Начало мониторинга: " + formatTime(now) + " " + formatDate(now) + "\n\r");
}

} // namespace
} // namespace brisa::monitor
