/*
 * Builds the whole configurator with a manual clock, recording prompts and fake TCP and serial
 * clients, then checks what the DALI installation adds to it: the gateway page, three channels,
 * the command manager menu action, the gateway page hook and the flashing reset button. Only the
 * main channel follows the program's main busy flag.
 */
#include "configurator/dali/CommandManagerWindow.h"
#include "configurator/dali/DaliInstallation.h"
#include "configurator/gateway/GatewayPage.h"
#include "configurator/ConfiguratorApp.h"
#include "configurator/shell/MainWindow.h"
#include "core/link/FakeTransport.h"
#include "widgets/FlatButton.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace brisa;

TEST(DaliInstallation, PlugsThePageMenusAndChannelsIntoTheConfigurator)
{
    ManualClock clock;
    RecordingPrompts prompts;
    // A data path that does not exist and a URL opener that does nothing keep the app away from
    // real files.
    ConfiguratorApp app{clock, prompts,
                        {QStringLiteral("/nonexistent"), [](const QUrl&) {}, std::make_unique<FakeTcpClient>(),
                         std::make_unique<FakeSerialLine>()}};
    auto& dali = app.dali();
    EXPECT_NE(app.mainWindow().workPage(WorkPage::Gateway)->findChild<GatewayPage*>(), nullptr);

    // The main channel runs on the program's operation lock flags.
    app.context().mainChannel.busy = true;
    EXPECT_TRUE(dali.channels().main.IsBusy());
    EXPECT_FALSE(dali.channels().quadris.IsBusy());
    app.context().mainChannel.busy = false;
    // The pages name the device that did not answer; the channels' own nameless box is off.
    for (const DaliChannel* channel : {&dali.channels().main, &dali.channels().quadris, &dali.channels().photix})
        EXPECT_FALSE(channel->noAnswerMessage());

    app.mainWindow().menuAction(MenuItem::CommandManager)->trigger();
    EXPECT_TRUE(dali.commandManager().isVisible());
    EXPECT_TRUE(static_cast<bool>(app.context().connectionHooks.fillGatewayPage));

    auto* reset = app.mainWindow().findChild<FlatButton*>(QStringLiteral("bReset"));
    ASSERT_NE(reset, nullptr);
    EXPECT_NE(reset->normalColour(), colours::Error);
    // Emitting the page's signal directly turns the reset button to the error colour and starts a
    // 2000 ms timer.
    emit dali.page().resetButtonFlashRequested();
    EXPECT_EQ(reset->normalColour(), colours::Error);
    EXPECT_EQ(dali.resetFlashTimer().interval(), 2000);
    EXPECT_TRUE(dali.resetFlashTimer().isActive());
}
