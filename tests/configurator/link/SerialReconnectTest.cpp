// The configurator over the simulator's pseudo-terminal: a typed device path, the gateway page
// read over RTU, and the automatic connection of the next start reopening the same device.
#include "common/TestSupport.h"
#include "configurator/dali/DaliInstallation.h"
#include "configurator/gateway/GatewayPage.h"
#include "configurator/link/ConnectionDialog.h"
#include "configurator/ConfiguratorApp.h"
#include "core/link/LinkSettings.h"
#include "core/platform/DataFolder.h"
#include "simulator/SimulatorProcess.h"

#include "TimerFiring.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace brisa;

namespace {

// The Options carry a path that does not exist and a URL handler that ignores its argument. Unlike
// the dialog tests, no fake transport is passed in.
ConfiguratorApp::Options realTransports()
{
    return {QStringLiteral("/nonexistent"), [](const QUrl&) {}, nullptr, nullptr};
}

// A missing field yields a placeholder instead of a null dereference, so the comparison fails with
// output that can be read.
QString field(ConfiguratorApp& app, const char* name)
{
    auto* edit = app.dali().page().findChild<QLineEdit*>(QString::fromLatin1(name));
    return edit ? edit->text() : QStringLiteral("<no field>");
}

} // namespace

TEST(SerialConnectionWithSimulator, PageIsReadOverRtuAndTheTypedDeviceIsReopenedAtTheNextStart)
{
    // With both files gone, the first app starts with no saved device path and no automatic
    // connection.
    QFile::remove(dataFilePath(QStringLiteral("config.dat")));
    QFile::remove(dataFilePath(QString::fromLatin1(SerialDevicePaths::FileName)));
    QTemporaryDir dir;
    const QString rtu = dir.filePath("gw-rtu");
    sim::SimulatorProcess simulator(test::binaryPath("brisa-gateway-sim"));
    // The port the simulator really uses is read back from simulator.tcpPort() below.
    ASSERT_TRUE(simulator.start({"--scenario", test::sourcePath("scenarios/small.json"), "--timing", "instant",
                                 "--tcp-port", "0", "--rtu", rtu, "--no-monitor"}))
        << simulator.errorText().toStdString();
    const QString tcpPort = QString::number(simulator.tcpPort());
    // The port checks below can tell a value read from the gateway apart from 502 only when the
    // simulator's port differs from 502.
    ASSERT_NE(tcpPort, "502");

    ManualClock clock;
    {
        RecordingPrompts prompts;
        ConfiguratorApp app(clock, prompts, realTransports());
        app.start();
        ConnectionDialog& dlg = app.connectionDialog();
        dlg.openFor(ConnectionMode::Rtu);
        dlg.findChild<QComboBox*>("cbCOMNum")->setEditText(rtu);
        dlg.findChild<QLineEdit*>("eRTUAddr")->setText("21");
        // The click turns automatic connection on, so the next start connects without the dialog.
        dlg.findChild<QCheckBox*>("cbRTUAutoConnect")->click();
        dlg.clickRtu();
        ASSERT_EQ(app.context().mode(), ConnectionMode::Rtu)
            << (prompts.messages.empty() ? "" : prompts.messages[0].text.toStdString());
        // The page shows the gateway's settings, read over the serial line, not its defaults.
        app.dali().page().waitForOperations();
        EXPECT_EQ(field(app, "eGWPort"), tcpPort);
        EXPECT_EQ(field(app, "eNewIP3"), "127");
        EXPECT_EQ(app.dali().page().findChild<QLabel*>("lGWPort")->text(), tcpPort);
        // A second clickRtu while on RTU disconnects.
        dlg.clickRtu();
        ASSERT_EQ(app.context().mode(), ConnectionMode::None);
    }

    // config.dat is the 112-byte record; the path lives beside it.
    QFile config(dataFilePath(QStringLiteral("config.dat")));
    EXPECT_EQ(config.size(), 112);

    RecordingPrompts prompts;
    ConfiguratorApp next(clock, prompts, realTransports());
    next.start();
    // The next app does not connect at once. It arms a timer, which is fired here instead of
    // waiting for its interval.
    ASSERT_TRUE(next.autoConnectTimer().isActive());
    test::fire(next.autoConnectTimer());
    ASSERT_EQ(next.context().mode(), ConnectionMode::Rtu)
        << (prompts.messages.empty() ? "" : prompts.messages[0].text.toStdString());
    next.dali().page().waitForOperations();
    EXPECT_EQ(field(next, "eGWPort"), tcpPort);
    // The device path typed in the first session is shown again in the combo box.
    EXPECT_EQ(next.connectionDialog().findChild<QComboBox*>("cbCOMNum")->currentText(), rtu);
}
