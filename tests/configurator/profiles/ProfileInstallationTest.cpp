/*
 * Runs the configurator with its profile functions over a simulated line of three LED gear and
 * checks saving, change tracking and editor mode from the main window. Save and load run as tasks
 * driven by the event loop, so the tests trigger a menu action, pump events with runEvents() and
 * then read the outcome and the file. The app, the simulated gateway, the DALI channels, the
 * network subsystem and the profile installation share one context, and the gateway is set as its
 * registers before the channels are built on it. Prompt answers and file names are queued on
 * RecordingPrompts before the action that asks for them.
 */
#include "configurator/profiles/ProfileInstallation.h"
#include "configurator/ConfiguratorApp.h"
#include "configurator/shell/MainWindow.h"
#include "core/dali/DaliChannel.h"
#include "core/link/FakeTransport.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/DataFolder.h"
#include "core/profiles/NetworkProfile.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "widgets/FlatButton.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace brisa;

namespace {

// Returns empty bytes when the file cannot be opened, so a missing file fails the byte comparisons
// rather than throwing.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The configurator with its profile functions over the in-process simulated line.
struct Window {
    ManualClock clock;
    RecordingPrompts prompts;
    QTemporaryDir dir;
    ConfiguratorApp app{clock, prompts,
                        {QStringLiteral("/nonexistent/brisa"), [](const QUrl&) {}, std::make_unique<FakeTcpClient>(),
                         std::make_unique<FakeSerialLine>()}};
    // Three LED gear, so a finished search gives a profile of three records.
    sim::InMemoryGatewayAccess gateway{sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::withControlGear(3, 6), &clock)};
    EmptyOfflineStore empty;
    std::unique_ptr<DaliChannels> channels;
    std::unique_ptr<network::NetworkSubsystem> net;
    std::unique_ptr<ProfileInstallation> profiles;

    Window()
    {
        ConfiguratorContext& ctx = app.context();
        // Set first, because the channels and subsystem made below reach the gateway through the
        // context.
        ctx.registers = &gateway;
        channels = std::make_unique<DaliChannels>(gateway, prompts, empty, [] { return 3; }, ctx.mainChannel);
        net = std::make_unique<network::NetworkSubsystem>(network::NetworkSubsystem::Services{
            gateway, channels->main, ctx.process, clock, prompts, ctx.status, [] { return 3; }});
        // Made before start(), so the profile menu actions are in place when the window first
        // shows.
        profiles = std::make_unique<ProfileInstallation>(ctx, app.mainWindow(), *channels, *net);
        app.start();
    }
    MainWindow& w() { return app.mainWindow(); }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    void search()
    {
        net->search.start();
        net->search.runToEnd();
    }
    // Lets the event loop run until the save or load has ended.
    void runEvents()
    {
        // The bound of 100000 turns stop the wait even if a task never ends, so a stuck task fails
        // the checks instead of hanging.
        for (int i = 0; i < 100000 && (profiles->save().running() || profiles->load().running()); ++i)
            QCoreApplication::processEvents();
    }
};

TEST(ProfileWindow, SaveFromTheMenuRunsOnTheEventLoopWithProgressAndCancel)
{
    Window s;
    s.search();
    s.prompts.files.push_back(s.path("site"));
    // The frame count before the trigger shows that the menu handler itself sends nothing.
    const auto framesBefore = s.gateway.writtenValues(25).size();
    s.w().menuAction(MenuItem::SaveProfile)->trigger();
    ASSERT_TRUE(s.profiles->save().running());
    EXPECT_TRUE(s.channels->quadris.IsBusy());
    // The menu handler returned at once: the queries come one per event-loop turn.
    EXPECT_EQ(s.gateway.writtenValues(25).size(), framesBefore);
    QCoreApplication::processEvents();
    // The progress row is refreshed by hand so that the cancel button's visibility reflects the
    // running save.
    s.w().updateProgressRow();
    auto* cancel = s.w().findChild<FlatButton*>(QStringLiteral("bProcCancel"));
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->isVisibleTo(&s.w()));
    s.runEvents();
    EXPECT_EQ(s.profiles->save().outcome(), profiles::ProfileSave::Outcome::Written);
    // The name "site" is saved with the .dnp suffix added, and the file holds one record per gear.
    EXPECT_EQ(profiles::readProfileBytes(readAll(s.path("site.dnp"))).profile->records.size(), 3u);
    EXPECT_FALSE(s.app.context().process.busy());
    EXPECT_FALSE(s.channels->quadris.IsBusy());

    // Cancel from the progress row: no file.
    s.prompts.files.push_back(s.path("cancelled"));
    s.w().menuAction(MenuItem::SaveProfile)->trigger();
    QCoreApplication::processEvents();
    QTest::mouseClick(cancel, Qt::LeftButton);
    s.runEvents();
    EXPECT_EQ(s.profiles->save().outcome(), profiles::ProfileSave::Outcome::Cancelled);
    EXPECT_FALSE(QFile::exists(s.path("cancelled.dnp")));
}

TEST(ProfileWindow, RenameMarksTheProfileAndClosingSavesIt)
{
    Window s;
    s.search();
    // A fresh search leaves the profile unmodified; only the group rename marks it.
    EXPECT_FALSE(s.profiles->changes().modified());
    s.net->constructor.renameGroup(2, QStringLiteral("Холл"));
    EXPECT_TRUE(s.profiles->changes().modified());
    // The true answers the save-before-exit question; the queued file name is then used by the
    // save dialog.
    s.prompts.answers = {true};
    s.prompts.files.push_back(s.path("on-exit"));
    // Closing the window asks exactly one question and saves before closing, which clears the
    // modified mark.
    s.w().close();
    ASSERT_EQ(s.prompts.questions.size(), 1u);
    EXPECT_EQ(s.prompts.questions[0],
              (PromptMessage{QStringLiteral("Профиль сети изменен. Сохранить профиль сети перед выходом?"),
                             QStringLiteral("Профиль сети не сохранен"), PromptIcon::Warning}));
    const auto reading = profiles::readProfileBytes(readAll(s.path("on-exit.dnp")));
    ASSERT_TRUE(reading);
    EXPECT_EQ((*reading.profile->groupNames)[2], QStringLiteral("Холл"));
    EXPECT_FALSE(s.profiles->changes().modified());
}

TEST(ProfileWindow, EditorModeResetsTheStoreAndTakesProfilesAndRenames)
{
    Window s;
    s.search();
    s.prompts.files.push_back(s.path("site"));
    s.profiles->startSave();
    s.runEvents();
    ASSERT_TRUE(QFile::exists(s.path("site.dnp")));

    // In editor mode, loading the offline store resets it to the data folder's bckp.tmp with an
    // empty device list, which empties the model's present addresses.
    s.gateway.setMode(ConnectionMode::Editor);
    s.app.context().connectionHooks.loadOfflineStore();
    EXPECT_EQ(s.profiles->store().path(), dataFilePath(QStringLiteral("bckp.tmp")));
    EXPECT_EQ(readAll(s.profiles->store().path()), QByteArray("\xEF\xBB\xBF{\"DALI Devices\":[]}\r\n"));
    EXPECT_TRUE(s.net->model.presentAddresses().empty());
    EXPECT_TRUE(s.net->model.useDefaultNames());

    // Opening a profile in editor mode copies it byte for byte into the store, and the three
    // addresses it holds become present.
    s.prompts.files.push_back(s.path("site.dnp"));
    s.w().menuAction(MenuItem::OpenProfile)->trigger();
    EXPECT_EQ(s.profiles->load().outcome(), profiles::ProfileLoad::Outcome::Loaded);
    EXPECT_EQ(readAll(s.profiles->store().path()), readAll(s.path("site.dnp")));
    EXPECT_EQ(s.net->model.presentAddresses(), (std::vector<int>{0, 1, 2}));

    // The rename is written into the store file at once, so reading the store shows the new name
    // without a save.
    s.net->constructor.renameDevice(1, QStringLiteral("Склад"));
    const auto reading = profiles::readProfileBytes(readAll(s.profiles->store().path()));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading.profile->recordAt(1)->name, QStringLiteral("Склад"));
    EXPECT_EQ(s.channels->main.QueryWithRetry(2, 153).value(), 6); // the channels ask the store
}

} // namespace
