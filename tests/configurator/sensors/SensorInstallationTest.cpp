// The sensor page in the configurator: its tab, shown while the network holds a Quadris channel,
// and the closing question about sensors left in setup mode.
#include "configurator/network/NetworkInstallation.h"
#include "configurator/sensors/SensorInstallation.h"
#include "configurator/sensors/SensorPage.h"
#include "configurator/ConfiguratorApp.h"
#include "configurator/shell/MainWindow.h"
#include "core/link/FakeTransport.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "simulator/QuadrisSensor.h"

#include <QTabWidget>

#include <gtest/gtest.h>

using namespace brisa;

namespace {

TEST(SensorInstallation, TabFollowsTheNetworkAndClosingAsksToRestoreSetupMode)
{
    ManualClock clock;
    RecordingPrompts prompts;
    ConfiguratorApp app{clock, prompts,
                        {QStringLiteral("/nonexistent/brisa"), [](const QUrl&) {},
                         std::make_unique<FakeTcpClient>(), std::make_unique<FakeSerialLine>()}};
    auto gateway = sim::InMemoryGatewayAccess::fromScenario(
        sim::Scenario::fromJson(R"({"devices": [{"kind": "quadris", "motionAddress": 20, "lightAddress": 21}]})"), &clock);
    app.context().registers = &gateway;
    app.start();

    MainWindow& w = app.mainWindow();
    SensorInstallation& sensors = app.sensors();
    EXPECT_EQ(sensors.page().parentWidget(), w.workPage(WorkPage::Sensors));
    EXPECT_EQ(w.pageControl()->tabText(static_cast<int>(WorkPage::Sensors)), QStringLiteral("Датчики Vantor-SEN"));
    EXPECT_FALSE(w.isWorkPageVisible(WorkPage::Sensors));

    // The installation's channels are built over the link; the network search here runs over the
    // in-memory gateway through the same main channel.
    auto& net = app.network().network();
    net.model.setPresent(20, 126, QStringLiteral("PIR"));
    net.model.rebuildNetworkViews();
    EXPECT_TRUE(w.isWorkPageVisible(WorkPage::Sensors));

    sensors.setupMode().resume({{20, true}});
    prompts.answers.push_back(true);
    app.context().closing.run();
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0],
              (PromptMessage{QString::fromUtf8("Датчики в режиме настройки. Активировать их перед выходом?"),
                             QString::fromUtf8("Датчики отключены"), PromptIcon::Warning, true}));
    EXPECT_FALSE(sensors.setupMode().active());
}

} // namespace
