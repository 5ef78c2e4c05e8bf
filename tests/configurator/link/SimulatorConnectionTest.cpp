// The connection dialog against the gateway simulator on 127.0.0.1: the real TCP client and
// serial line, TCP first, then RTU on the simulator's pseudo-terminal.
#include "common/TestSupport.h"
#include "configurator/link/ConnectionDialog.h"
#include "configurator/ConfiguratorApp.h"
#include "configurator/shell/MainWindow.h"
#include "widgets/FlatButton.h"
#include "simulator/SimulatorProcess.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace brisa;

TEST(ConnectionDialogWithSimulator, ConnectsOverTcpThenSwitchesToRtu)
{
    QTemporaryDir dir;
    const QString rtu = dir.filePath("gw-rtu");
    sim::SimulatorProcess simulator(test::binaryPath("brisa-gateway-sim"));
    // No --tcp-port is given, so the port to dial is read from the simulator below.
    ASSERT_TRUE(simulator.start({"--scenario", test::sourcePath("scenarios/small.json"), "--timing", "instant",
                                 "--rtu", rtu, "--no-monitor"}))
        << simulator.errorText().toStdString();

    ManualClock clock; // the switch's 200/500 ms pauses pass at once; exchanges run in real time
    RecordingPrompts prompts;
    // The path does not exist and the URL handler ignores its argument; no fake transport is
    // passed in.
    ConfiguratorApp app(clock, prompts, {QStringLiteral("/nonexistent"), [](const QUrl&) {}, nullptr, nullptr});
    app.start();
    ConnectionDialog& dlg = app.connectionDialog();
    MainWindow& w = app.mainWindow();

    dlg.openFor(ConnectionMode::Tcp);
    const QStringList octets{"127", "0", "0", "1"};
    // The first octet goes into eIP3, so filling the boxes in this order builds the address
    // 127.0.0.1.
    const char* names[] = {"eIP3", "eIP2", "eIP1", "eIP0"};
    for (int i = 0; i < 4; ++i)
        dlg.findChild<QLineEdit*>(names[i])->setText(octets[i]);
    dlg.findChild<QLineEdit*>("EPort_gw")->setText(QString::number(simulator.tcpPort()));
    dlg.clickTcp();
    // On failure, the first prompt's text is printed to show why the connection failed.
    ASSERT_EQ(app.context().mode(), ConnectionMode::Tcp) << (prompts.messages.empty() ? "" : prompts.messages[0].text.toStdString());
    EXPECT_TRUE(isGatewayType(app.context().deviceType()));
    // Once the connection is watched, the start screen gives way to the connected view.
    w.watchConnection();
    EXPECT_FALSE(w.startScreenShown());

    dlg.openFor(ConnectionMode::Rtu);
    auto* com = dlg.findChild<QComboBox*>("cbCOMNum");
    com->setEditText(rtu);
    dlg.findChild<QLineEdit*>("eRTUAddr")->setText("21");
    dlg.findChild<QComboBox*>("cbRTUBaudRate")->setCurrentText("19200");
    dlg.clickRtu();
    EXPECT_TRUE(w.startScreenShown()); // left TCP first
    ASSERT_EQ(app.context().mode(), ConnectionMode::Rtu) << (prompts.messages.empty() ? "" : prompts.messages[0].text.toStdString());
    // Once TCP has been left, its mode indicator returns to the plain window frame colour.
    EXPECT_EQ(w.modeIndicator(ConnectionMode::Tcp)->colour(), colours::WindowFrame);
    w.watchConnection();
    EXPECT_FALSE(w.startScreenShown());
    EXPECT_EQ(w.menuAction(MenuItem::DeviceAbout)->text(), "О шлюзе");
    // A second clickRtu while connected over RTU disconnects.
    dlg.clickRtu();
    EXPECT_EQ(app.context().mode(), ConnectionMode::None);
    EXPECT_EQ(com->currentText(), rtu); // the typed path survives the new port listing
}
