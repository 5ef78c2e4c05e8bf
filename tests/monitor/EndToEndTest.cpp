// The monitor against the gateway simulator: frames written to register 25 over Modbus appear
// as rows, over the gateway's monitor port (TCP) and the programmer's monitor port (serial).
#include "common/TestSupport.h"
#include "core/monitor/MonitorSession.h"
#include "core/monitor/MonitorSettings.h"
#include "core/monitor/MonitorTable.h"
#include "core/monitor/StreamSource.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "monitor/ConnectionDialog.h"
#include "monitor/MonitorWindow.h"
#include "simulator/SimulatorProcess.h"
#include "widgets/FlatButton.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <modbus.h>

namespace brisa::monitor {
namespace {

// Writes forward frames into register 25 the way the configurator does.
bool writeFrames(modbus_t* ctx, std::initializer_list<int> frames)
{
    // A null context or a failed connect returns false at once. After a successful connect the
    // helper closes and frees the context itself, so each call needs a freshly created context
    // that the caller does not touch afterwards.
    if (ctx == nullptr || modbus_connect(ctx) != 0)
        return false;
    // Unit id 1 with a two-second response timeout, so a gateway that stops answering fails the
    // write instead of hanging the test.
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 2, 0);
    bool ok = true;
    // Because of the short-circuit, once one write fails no further frames are sent and the result
    // stays false.
    for (int frame : frames)
        ok = ok && modbus_write_register(ctx, 25, frame) == 1;
    modbus_close(ctx);
    modbus_free(ctx);
    return ok;
}

// Each test gets its own temporary directory for the settings files, prompts that record instead
// of showing dialogs, a hand-driven clock, the real stream opener and one simulator process.
class MonitorEndToEnd : public testing::Test {
protected:
    std::unique_ptr<MonitorWindow> start()
    {
        // Wall time comes from the system here. The port list is a lambda over the field, so a
        // test must set `ports` before `start()` for the dialog to offer it.
        auto window = std::make_unique<MonitorWindow>(MonitorServices{
            prompts, clock, systemLocalNow(), opener, settingsFile, [this] { return ports; }});
        window->show();
        return window;
    }
    QStringList records(MonitorWindow& window) const
    {
        QStringList list;
        // Row 0 exists even in an empty table, so records begin at row 1.
        for (int row = 1; row < window.table().rowCount(); ++row)
            list.push_back(window.table().command(row));
        return list;
    }

    QTemporaryDir dir;
    MonitorSettingsFile settingsFile{dir.filePath("mconfig.dat"), dir.filePath("fallback.dat")};
    RecordingPrompts prompts;
    ManualClock clock;
    SystemStreamOpener opener;
    QStringList ports;
    sim::SimulatorProcess sim{test::binaryPath("brisa-gateway-sim")};
};

TEST_F(MonitorEndToEnd, GatewayMonitorPortOverTcp)
{
    ASSERT_TRUE(sim.start({"--timing", "instant"})) << sim.errorText().toStdString();
    auto window = start();
    ConnectionDialog* dialog = window->connectionDialog();
    // The fields are filled from index 0 upward with 1, 0, 0, 127, so field 3 holds the first
    // octet and the dialog reads 127.0.0.1.
    for (int i = 0; i < 4; ++i)
        dialog->octetField(i)->setText(QString::number(std::array{1, 0, 0, 127}[static_cast<size_t>(i)]));
    dialog->portField()->setText(QString::number(sim.monitorPort()));
    // The TCP connect completes inside the click handler, which is why the state can be asserted
    // at once with no wait.
    dialog->tcpButtonClicked();
    ASSERT_EQ(window->session().state(), MonitorState::Tcp);
    // The simulator takes the monitor client on its own thread; frames written before that
    // reach nobody, so wait until it has the client.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.monitorClients() == 1; }, 5000));

    ASSERT_TRUE(writeFrames(modbus_new_tcp("127.0.0.1", sim.tcpPort()), {0x0A80, 0xFF05}));
    // Four rows are row 0, the Running row and one row per written frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->table().rowCount() >= 4; }, 5000));
    const QStringList rows = records(*window);
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0], rows::Running);
    EXPECT_TRUE(rows[1].contains("DAPC")) << rows[1].toStdString();
    // Row 2 is the second record, here the row for the second frame.
    EXPECT_FALSE(window->table().time(2).isEmpty());
    EXPECT_FALSE(window->table().date(2).isEmpty());

    // Stopping the simulator closes the monitor socket. The window notices this asynchronously,
    // hence the wait for state None.
    EXPECT_EQ(sim.stop(), 0);   // the gateway goes away: the window says so
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->session().state() == MonitorState::None; }, 5000));
    EXPECT_EQ(window->statusPanel()->text(), "Отключен");
    EXPECT_EQ(records(*window).back(), rows::ConnectionLost);
}

TEST_F(MonitorEndToEnd, ProgrammerMonitorPortOverSerial)
{
    const QString rtu = dir.filePath("usb");
    // The RTU device the frames are written to and the monitor pseudo-terminal the window reads
    // are two separate paths in the temporary directory.
    ASSERT_TRUE(sim.start({"--programmer", "--rtu", rtu, "--monitor-pty", dir.filePath("usb-monitor"), "--timing",
                           "instant"}))
        << sim.errorText().toStdString();
    // An empty monitor path means the simulator reported no pseudo-terminal. Its ready line is
    // printed to show why.
    ASSERT_FALSE(sim.monitorPath().isEmpty()) << sim.readyLine().toStdString();
    ports = {sim.monitorPath()};
    auto window = start();
    ConnectionDialog* dialog = window->connectionDialog();
    // Type 1 switches the dialog to its USB group. The port combo then preselects the only listed
    // port.
    dialog->connectionTypeChanged(1);
    EXPECT_EQ(dialog->comPorts()->currentText(), sim.monitorPath());
    dialog->usbButtonClicked();
    // On failure the count of recorded prompts shows whether the connect raised an error message.
    ASSERT_EQ(window->session().state(), MonitorState::Usb) << prompts.messages.size();
    EXPECT_EQ(window->statusPanel()->text(), "Подключен по USB (Virtual " + sim.monitorPath() + ")");

    // The frame goes over RTU at 115200 baud, 8N1, and comes back out on the monitor port.
    ASSERT_TRUE(writeFrames(modbus_new_rtu(sim.rtuPath().toLocal8Bit().constData(), 115200, 'N', 8, 1), {0x0A80}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->table().rowCount() >= 3; }, 5000));
    EXPECT_TRUE(records(*window)[1].contains("DAPC")) << records(*window)[1].toStdString();

    // A second click on the same button disconnects at once and adds a Disconnected row.
    dialog->usbButtonClicked();
    EXPECT_EQ(window->session().state(), MonitorState::None);
    EXPECT_EQ(records(*window).back(), rows::Disconnected);
}

} // namespace
} // namespace brisa::monitor
