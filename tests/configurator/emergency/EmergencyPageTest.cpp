/*
 * Exercises the emergency page and its panel on a simulated line of one device of type 6 and three
 * of type 1, A40 to A42, where A42 reports a battery failure. Rig builds the gateway from that
 * line, then a channel, a network subsystem whose search fills the model, and the panel that reads
 * the model into the page; the constructor runs the search and the first refresh to completion.
 * The panel works in the background, so each action is followed by waitIdle before the page is
 * checked, and tests are followed by polling until no unit is left.
 */
#include "configurator/emergency/EmergencyPage.h"
#include "configurator/emergency/EmergencyPanel.h"
#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"
#include "core/shell/OperationLock.h"
#include "simulator/ControlGear.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "widgets/FlatButton.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::emergency;

namespace {

// Devices keep this order in the simulator: index 0 is A3, 1 is A40, 2 is A41 and 3 is A42, which
// is what gear() indexes.
const QByteArray Line = R"({"devices": [
    {"kind": "gear", "deviceType": 6, "shortAddress": 3, "groups": [4]},
    {"kind": "gear", "deviceType": 1, "shortAddress": 40, "groups": [4]},
    {"kind": "gear", "deviceType": 1, "shortAddress": 41, "groups": [4]},
    {"kind": "gear", "deviceType": 1, "shortAddress": 42, "groups": [4],
     "emergency": {"ratedDurationMinutes": 180, "batteryCharge": 120, "failures": ["battery"]}}]})";

struct Rig {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    EmptyOfflineStore offline;
    ChannelFlags flags;
    // Declared after flags and before process and net, since each later member is built from the
    // earlier ones.
    DaliChannel channel{gateway, prompts, offline, [] { return 3; }, flags};
    ProcessRecord process{flags};
    network::NetworkSubsystem net{{gateway, channel, process, clock, prompts, status, [] { return 3; }}};
    EmergencyPage page;
    EmergencyPanel panel{page, {net.model, channel, status, prompts, [] { return 3; }, [] { return true; }}};

    // The gateway is built in the initializer list from the JSON line; clock is declared before
    // it, so its address is valid here.
    Rig() : gateway(sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(Line), &clock))
    {
        gateway.setMode(ConnectionMode::Tcp);
        net.search.start();
        net.search.runToEnd();
        page.resize(900, 600);
        panel.refresh();
        panel.waitIdle();
    }
    // Indexes the simulator's device list and casts the device to control gear; every device in
    // Line is gear.
    sim::ControlGear& gear(std::size_t i) { return static_cast<sim::ControlGear&>(gateway.gateway().line().device(i)); }
    QString label(const char* name) { return page.valueLabel(name)->text(); }
    void choose(int address)
    {
        panel.choose(address);
        panel.waitIdle();
    }
    void followToEnd()
    {
        // At most ten rounds, so a unit that never finishes cannot hang the test; followedCount()
        // is the number of units still followed.
        for (int i = 0; i < 10 && panel.followedCount() > 0; ++i) {
            panel.pollFollowed();
            panel.waitIdle();
        }
    }
};

} // namespace

TEST(EmergencyPage, ListsTheUnitsAndShowsOne)
{
    Rig rig;
    // Only the three type 1 units are listed; A3 is left out.
    ASSERT_EQ(rig.page.unitList()->count(), 3);
    EXPECT_EQ(rig.page.unitList()->item(0)->text(), QStringLiteral("A40   норма   100 %   исправен"));
    // A42's charge of 120 is shown as 47 %, and its battery failure is shown as text.
    EXPECT_EQ(rig.page.unitList()->item(2)->text(), QStringLiteral("A42   норма   47 %   неисправность батареи"));
    rig.choose(42);
    EXPECT_EQ(rig.page.shownUnit(), 42);
    EXPECT_EQ(rig.label("lEmCharge"), QStringLiteral("47 %"));
    EXPECT_EQ(rig.label("lEmFailures"), QStringLiteral("неисправность батареи"));
    EXPECT_EQ(rig.label("lEmRated"), QStringLiteral("180 мин"));
    EXPECT_EQ(rig.label("lEmNextFunction"), QStringLiteral("через 7 дн"));
    EXPECT_EQ(rig.page.levelField()->value(), 254);

    // a unit that stops answering is "нет ответа", never "исправен"
    rig.gear(2).setState(QStringLiteral("shortAddress"), QStringLiteral("none"));
    // A41 now gives no answer, and the fields show -- instead of old or default values.
    rig.choose(41);
    EXPECT_EQ(rig.label("lEmFailures"), QStringLiteral("нет ответа"));
    EXPECT_EQ(rig.label("lEmCharge"), QStringLiteral("--"));
    EXPECT_EQ(rig.page.levelField()->text(), QStringLiteral("--"));
}

TEST(EmergencyPage, FunctionTestOfAllAsksFirstAndFollowsEachUnit)
{
    Rig rig;
    // Index 2 of the scope chooser means all units.
    rig.page.scopeChooser()->setCurrentIndex(2); // all
    rig.panel.startTest(TestKind::Function);
    ASSERT_EQ(rig.prompts.questions.size(), 1u);
    EXPECT_TRUE(rig.prompts.questions[0].defaultNo);
    EXPECT_TRUE(rig.prompts.questions[0].text.contains(QStringLiteral("все аварийные светильники")));
    // With no answer queued, the question is declined and nothing starts.
    EXPECT_FALSE(rig.panel.busy()) << "\"Нет\": nothing is sent";
    EXPECT_EQ(rig.panel.followedCount(), 0);

    // A queued yes lets the second start send the test to all three units and follow each of them.
    rig.prompts.answers.push_back(true);
    rig.panel.startTest(TestKind::Function);
    rig.panel.waitIdle();
    EXPECT_EQ(rig.panel.followedCount(), 3);
    // Polling runs while units are followed and stops once every one has finished.
    EXPECT_TRUE(rig.panel.pollTimer().isActive());
    rig.followToEnd();
    EXPECT_EQ(rig.panel.followedCount(), 0);
    EXPECT_FALSE(rig.panel.pollTimer().isActive());
    const QString journal = rig.page.journal()->toPlainText();
    EXPECT_TRUE(journal.contains(QStringLiteral("A40 — функциональный тест: пройден"))) << journal.toStdString();
    EXPECT_TRUE(journal.contains(QStringLiteral("A42 — функциональный тест: не пройден: неисправность батареи")));
    const auto records = rig.panel.log().records();
    // One log record per unit; the third is A42, which failed on its battery.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].address, 42);
    EXPECT_TRUE(records[2].failed());
}

TEST(EmergencyPage, DurationTestOfOneUnitAsksAndWritesGoToTheShownUnit)
{
    Rig rig;
    rig.choose(40);
    // the list's selection moves on; the pane still shows A40
    rig.page.unitList()->setCurrentRow(1);
    // A duration test asks even for one unit, and it names the shown unit, not the row now
    // selected.
    rig.panel.startTest(TestKind::Duration);
    ASSERT_EQ(rig.prompts.questions.size(), 1u) << "a duration test asks even for one unit";
    EXPECT_TRUE(rig.prompts.questions[0].text.contains(QStringLiteral("тест продолжительности: A40")));
    EXPECT_TRUE(rig.prompts.questions[0].defaultNo);

    rig.page.levelField()->setValue(180);
    rig.page.functionIntervalField()->setValue(14);
    rig.panel.write();
    rig.panel.waitIdle();
    // Settings go to the shown unit A40, which is gear(1); gear(2), A41, keeps level 254.
    EXPECT_EQ(rig.gear(1).emergency()->settings().emergencyLevel, 180);
    EXPECT_EQ(rig.gear(1).emergency()->settings().functionTestInterval, 14);
    EXPECT_EQ(rig.gear(2).emergency()->settings().emergencyLevel, 254) << "A41 is only selected in the list";
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Настройки записаны в аварийный светильник A40"));

    // nothing shown: nothing written
    EmergencyPage empty;
    // A page with nothing shown gives no unit and no level, so there is nothing to write.
    EXPECT_EQ(empty.shownUnit(), std::nullopt);
    EXPECT_EQ(empty.settings().level, std::nullopt);
}
