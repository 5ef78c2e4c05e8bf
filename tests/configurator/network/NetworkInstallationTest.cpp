/*
 * Checks that wiring the network installation into the configurator places its page on the network
 * constructor work page and opens the compilation manager from the main menu. It also checks that
 * a running search disables the search button and that a finished search shows the luminaires work
 * page. The app, the simulated gateway, the DALI channel and the installation share one manual
 * clock and one prompt recorder, and the gateway is set as the context's registers before the
 * channel is built on it.
 */
#include "configurator/network/NetworkDialogs.h"
#include "configurator/network/NetworkInstallation.h"
#include "configurator/network/NetworkPage.h"
#include "configurator/ConfiguratorApp.h"
#include "configurator/shell/MainWindow.h"
#include "core/dali/DaliChannel.h"
#include "core/link/FakeTransport.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "widgets/FlatButton.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace brisa;

namespace {

TEST(NetworkInstallation, PageMenuLockAndPageVisibility)
{
    ManualClock clock;
    RecordingPrompts prompts;
    ConfiguratorApp app{clock, prompts,
                        {QStringLiteral("/nonexistent/brisa"), [](const QUrl&) {},
                         std::make_unique<FakeTcpClient>(), std::make_unique<FakeSerialLine>()}};
    sim::Scenario scenario = sim::Scenario::withControlGear(2, 6);
    auto gateway = sim::InMemoryGatewayAccess::fromScenario(scenario, &clock);
    app.context().registers = &gateway;
    EmptyOfflineStore store;
    DaliChannel channel(gateway, prompts, store, [] { return 3; }, app.context().mainChannel);
    NetworkInstallation install(app.context(), app.mainWindow(), channel, gateway);
    // The step is added before start() so that firstShow() runs as part of the first show.
    app.addFirstShowStep([&] { install.firstShow(); });
    app.start();

    MainWindow& w = app.mainWindow();
    EXPECT_EQ(install.page().parentWidget(), w.workPage(WorkPage::NetworkConstructor));
    w.menuAction(MenuItem::NetCompManager)->trigger();
    EXPECT_TRUE(install.page().compilationManager()->isVisible());

    EXPECT_FALSE(w.isWorkPageVisible(WorkPage::Luminaires));
    install.network().search.start();
    // The lock is applied again after the search state changes, because the button state is only
    // re-evaluated when applyControlLock() runs.
    w.applyControlLock();
    EXPECT_FALSE(install.page().searchButton()->isEnabled()); // locked while searching
    install.network().search.runToEnd();
    w.applyControlLock();
    EXPECT_TRUE(install.page().searchButton()->isEnabled());
    EXPECT_TRUE(w.isWorkPageVisible(WorkPage::Luminaires));
    EXPECT_FALSE(w.isWorkPageVisible(WorkPage::Photix));
    EXPECT_FALSE(install.network().model.useDefaultNames());
    // Before this hook the search result leaves the model off default names; marking the list for
    // a new search switches it back to them.
    app.context().connectionHooks.markDeviceListForSearch();
    EXPECT_TRUE(install.network().model.useDefaultNames());
}

} // namespace
