/*
 * Runs the configurator's commissioning report from the main menu over a simulated line of three
 * luminaires and checks each way it can end. ModeAccess passes every access to the simulated
 * gateway but reports the connection mode the test sets, which selects a pass over the line, a
 * profile file when there is no line, or the editor's store. The report task runs on the event
 * loop, so each test triggers the menu and then pumps events with runEvents() before reading the
 * outcome, the written file, the status text and the prompts. Site name answers come from a queue
 * read by a hook that also records every proposal.
 */
#include "configurator/report/ReportInstallation.h"
#include "configurator/ConfiguratorApp.h"
#include "configurator/shell/MainWindow.h"
#include "common/TestSupport.h"
#include "core/dali/DaliChannel.h"
#include "core/link/FakeTransport.h"
#include "core/network/NetworkSubsystem.h"
#include "core/profiles/OfflineDeviceStore.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QAction>
#include <deque>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisa;
using Outcome = report::ReportTask::Outcome;

namespace {

// Returns empty bytes when the file cannot be opened, so a missing file fails the checks.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The gateway's registers with the connection mode the test sets.
class ModeAccess final : public RegisterAccess {
public:
    explicit ModeAccess(RegisterAccess& inner) : inner_(inner) {}
    // The mode comes from mode_ alone and not from the wrapped gateway, so a test can switch it
    // with no change to the line.
    ConnectionMode mode() const override { return mode_; }
    int writeRegister(std::uint8_t reg, std::uint16_t value, bool verify) override
    {
        return inner_.writeRegister(reg, value, verify);
    }
    std::optional<std::uint16_t> tryReadRegister(std::uint8_t reg) override { return inner_.tryReadRegister(reg); }
    bool readRegisterImage() override { return inner_.readRegisterImage(); }
    const RegisterImage& image() const override { return inner_.image(); }
    RegisterImage& image() override { return inner_.image(); }
    int deviceType() const override { return inner_.deviceType(); }

    // Public so that a case can set it before triggering the report.
    ConnectionMode mode_ = ConnectionMode::Tcp;

private:
    RegisterAccess& inner_;
};

// The configurator with its report over the in-process simulated line of three luminaires.
struct Window {
    ManualClock clock;
    RecordingPrompts prompts;
    QTemporaryDir dir;
    ConfiguratorApp app{clock, prompts,
                        {QStringLiteral("/nonexistent/brisa"), [](const QUrl&) {}, std::make_unique<FakeTcpClient>(),
                         std::make_unique<FakeSerialLine>()}};
    sim::InMemoryGatewayAccess gateway{sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::withControlGear(3, 6), &clock)};
    ModeAccess access{gateway};
    EmptyOfflineStore empty;
    // The store lives in the temporary folder, so resetting it in editor mode leaves the real data
    // folder untouched.
    profiles::OfflineDeviceStore store{nullptr, {dir.filePath(QStringLiteral("bckp.tmp")), QString()}};
    std::unique_ptr<DaliChannels> channels;
    std::unique_ptr<network::NetworkSubsystem> net;
    std::unique_ptr<ReportInstallation> reports;
    // The site's name: what was proposed, and the answers (the proposal when none is left).
    QStringList siteProposals;
    std::deque<std::optional<QString>> siteAnswers;

    Window()
    {
        ConfiguratorContext& ctx = app.context();
        ctx.registers = &access;
        channels = std::make_unique<DaliChannels>(access, prompts, empty, [] { return 3; }, ctx.mainChannel);
        net = std::make_unique<network::NetworkSubsystem>(network::NetworkSubsystem::Services{
            access, channels->main, ctx.process, clock, prompts, ctx.status, [] { return 3; }});
        reports = std::make_unique<ReportInstallation>(ctx, app.mainWindow(), *channels, *net, store);
        // Records each proposal. An empty queue answers with the proposal itself, and a queued
        // nullopt answers as if the name were cancelled.
        reports->setSiteQuestion([this](const QString& proposed) -> std::optional<QString> {
            siteProposals.push_back(proposed);
            if (siteAnswers.empty())
                return proposed;
            auto answer = siteAnswers.front();
            siteAnswers.pop_front();
            return answer;
        });
        // The search runs after start() so that the report pass finds the three devices present.
        app.start();
        net->search.start();
        net->search.runToEnd();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    report::ReportTask& task() { return reports->task(); }
    void trigger() { app.mainWindow().menuAction(MenuItem::Report)->trigger(); }
    void runEvents()
    {
        // Bounded by 100000 turns, so a task that never ends fails the checks instead of hanging.
        for (int i = 0; i < 100000 && task().running(); ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

TEST(ReportWindow, MenuRunsThePassOnTheEventLoopAndSavesThePdf)
{
    Window s;
    s.siteAnswers.push_back(QStringLiteral("Школа №5"));
    s.prompts.files.push_back(s.path("site"));
    s.trigger();
    ASSERT_TRUE(s.task().running());
    // On the first report the proposal is an empty name.
    EXPECT_EQ(s.siteProposals, QStringList{QString()}); // the site's name is asked, as brisa-cli's --site
    EXPECT_TRUE(s.channels->quadris.IsBusy());
    EXPECT_TRUE(s.app.context().process.busy());
    EXPECT_EQ(s.app.context().process.name(), QStringLiteral("Отчет о наладке"));
    s.runEvents();
    ASSERT_EQ(s.task().outcome(), Outcome::Written);
    EXPECT_FALSE(s.channels->quadris.IsBusy());
    EXPECT_TRUE(s.prompts.questions.empty()); // every value answered
    ASSERT_EQ(s.prompts.fileDialogs.size(), 1u);
    EXPECT_EQ(s.prompts.fileDialogs[0].proposedName,
              report::ReportTask::proposedName(QDate::currentDate()));
    EXPECT_TRUE(s.prompts.fileDialogs[0].proposedName.startsWith(QStringLiteral("report-")));
    EXPECT_EQ(s.task().writtenPath(), s.path("site.pdf"));
    EXPECT_TRUE(readAll(s.path("site.pdf")).startsWith("%PDF"));
    EXPECT_EQ(s.task().report().devices.size(), 3u);
    EXPECT_EQ(s.task().report().site, QStringLiteral("Школа №5"));
    EXPECT_EQ(s.app.context().status.text(), QStringLiteral("Отчет о наладке сохранен: site.pdf"));

    // The next report proposes the same site; cancelling the name cancels the report, and says so.
    s.siteAnswers.push_back(std::nullopt);
    s.trigger();
    // The second report proposes the name given to the first one.
    EXPECT_EQ(s.siteProposals.back(), QStringLiteral("Школа №5"));
    EXPECT_FALSE(s.task().running());
    EXPECT_EQ(s.task().outcome(), Outcome::Cancelled);
    // Cancelling the name ends the report before any save dialog, so the count of dialogs stays at
    // one.
    EXPECT_EQ(s.prompts.fileDialogs.size(), 1u);
    EXPECT_EQ(s.app.context().status.text(), QStringLiteral("Отчет о наладке отменен: файл не записан"));
}

TEST(ReportWindow, CancelOnTheProgressRowStopsThePass)
{
    Window s;
    s.trigger();
    ASSERT_TRUE(s.task().running());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // A few turns have run first, so the cancel lands in the middle of the pass and the line is
    // left only partly queried.
    s.app.context().process.requestCancel();
    s.runEvents();
    EXPECT_EQ(s.task().outcome(), Outcome::Cancelled);
    EXPECT_FALSE(s.channels->quadris.IsBusy());
    EXPECT_TRUE(s.prompts.fileDialogs.empty());
    EXPECT_EQ(s.app.context().status.text(),
              QStringLiteral("Отчет о наладке прерван: линия опрошена не полностью, файл не записан"));
}

TEST(ReportWindow, WithoutTheLine)
{
    struct Case {
        const char* name;
        ConnectionMode mode;
        std::optional<QString> openFile;
        std::optional<QString> saveFile;
        Outcome outcome;
        int devices;
    };
    // Each case builds a new window and sets its mode before the trigger. In None mode a file to
    // open is queued, where nullopt stands for a cancelled open dialog.
    const QString plan = test::sourcePath("tests/core/report/data/plan.dnp");
    const std::vector<Case> cases = {
        {"a profile file, saved as CSV", ConnectionMode::None, plan, QStringLiteral("out.csv"), Outcome::Written, 2},
        {"no profile chosen", ConnectionMode::None, std::nullopt, std::nullopt, Outcome::NoFileChosen, 0},
        {"a file that is no profile", ConnectionMode::None, test::sourcePath("README.md"), std::nullopt,
         Outcome::Refused, 0},
        {"the editor's empty store", ConnectionMode::Editor, std::nullopt, QStringLiteral("editor"), Outcome::Written, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window s;
        s.access.mode_ = c.mode;
        // The editor case empties the store first, so the report is written with no devices.
        if (c.mode == ConnectionMode::Editor)
            s.store.resetStore();
        if (c.mode == ConnectionMode::None)
            s.prompts.files.push_back(c.openFile);
        // Cases without a save file queue no second dialog, since they end before the save.
        if (c.saveFile)
            s.prompts.files.push_back(s.path(c.saveFile->toUtf8().constData()));
        // A17's missing max level is asked about: Yes saves with "--".
        s.prompts.answers.push_back(true);
        s.trigger();
        s.runEvents(); // no DALI traffic; a PDF is written off the window thread
        EXPECT_FALSE(s.task().running());
        EXPECT_EQ(s.task().outcome(), c.outcome);
        EXPECT_EQ(static_cast<int>(s.task().report().devices.size()), c.devices);
        // Both Written cases set saveFile, so the dereference only runs when it holds a value.
        if (c.outcome == Outcome::Written && c.saveFile->endsWith(QLatin1String(".csv")))
            EXPECT_TRUE(readAll(s.task().writtenPath()).startsWith("\xEF\xBB\xBF"));
        if (c.outcome == Outcome::Written && !c.saveFile->endsWith(QLatin1String(".csv")))
            EXPECT_TRUE(s.task().writtenPath().endsWith(QLatin1String("editor.pdf")));
        // A file that is not a profile is refused with exactly one message.
        if (c.outcome == Outcome::Refused)
            EXPECT_EQ(s.prompts.messages.size(), 1u);
    }
}

TEST(ReportWindow, UnansweredValuesAreAskedAboutAndNoSaysNothingIsWritten)
{
    Window s;
    s.access.mode_ = ConnectionMode::None;
    s.prompts.files.push_back(test::sourcePath("tests/core/report/data/plan.dnp"));
    // False answers the question about unanswered values, so the report ends as Declined before
    // any save dialog.
    s.prompts.answers.push_back(false);
    s.trigger();
    EXPECT_EQ(s.task().outcome(), Outcome::Declined);
    ASSERT_EQ(s.prompts.questions.size(), 1u);
    EXPECT_TRUE(s.prompts.questions[0].text.startsWith(QStringLiteral("Не ответили значения: 1.")));
    EXPECT_EQ(s.prompts.fileDialogs.size(), 1u); // the open dialog only
}
