/*
 * Tests the colour temperature tab of the luminaire page against an in-memory gateway whose line
 * holds one gear with colour temperature and two gear without it. TcPageRig wires the page to a
 * DALI channel and a network subsystem over that gateway, then runs the device search to its end,
 * so the list has rows before any test reads one. read and store drive a readout or a store the
 * way the page does: they start it, fire its start timer and run its steps. tc then reaches into
 * the simulated gear at address 0 to check what was written. Values travel as mirek and are shown
 * in kelvin, 1000000 divided by mirek and rounded, so 250 mirek shows as 4000 K.
 */
#include "configurator/luminaires/ColourTemperaturePage.h"
#include "configurator/luminaires/LuminairePage.h"
#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "widgets/FlatButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::luminaires;

namespace {

// The third gear reports several types, but only type 6, so it must not get the colour tab either.
const QByteArray TunableLine = R"({"devices": [
    {"kind": "gear", "deviceType": 8, "shortAddress": 0, "powerOnLevel": 200, "scenes": {"1": 120},
     "colourTemperature": {"physicalCoolest": 143, "physicalWarmest": 455, "coolest": 167, "warmest": 400, "current": 250}},
    {"kind": "gear", "deviceType": 6, "shortAddress": 1},
    {"kind": "gear", "deviceType": 255, "types": [6], "shortAddress": 2}]})";

struct TcPageRig {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    EmptyOfflineStore offline;
    ChannelFlags flags;
    DaliChannel channel{gateway, prompts, offline, [] { return 3; }, flags};
    ProcessRecord process{flags};
    network::NetworkSubsystem net{{gateway, channel, process, clock, prompts, status, [] { return 3; }}};
    LuminairePage page{{net, channel, process, clock, prompts, status, [this] { return gateway.mode(); },
                        [] { return 3; }, [] { return false; }}};

    // The gateway is built from the scenario and the rig's clock, and the members declared after
    // it are built with it.
    TcPageRig() : gateway(sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(TunableLine), &clock))
    {
        gateway.setMode(ConnectionMode::Tcp);
        page.resize(900, 640);
        // The search runs to its end here, so the three rows exist before any test selects one.
        net.search.start();
        net.search.runToEnd();
    }
    void read(int row)
    {
        page.selectRow(row);
        page.startReadout();
        // Firing the timer stands in for its interval, and runSteps carries the readout through to
        // its end.
        page.fireReadoutTimer();
        page.runSteps();
    }
    void store()
    {
        page.startStore();
        page.fireStoreTimer();
        page.runSteps();
    }
    const sim::ControlGearSettings::ColourTemperature& tc()
    {
        // The static_cast holds because device 0 of TunableLine is the tunable gear.
        return static_cast<sim::ControlGear&>(gateway.gateway().line().device(0)).settings().colour;
    }
};

bool colourTabShown(TcPageRig& rig) { return rig.page.tabShown(rig.page.colourPage()); }

} // namespace

TEST(ColourTemperaturePage, TunableGearGetsThePageWithItsValues)
{
    TcPageRig rig;
    ASSERT_EQ(rig.page.list()->model()->rowCount(), 3);
    rig.read(0);
    ASSERT_TRUE(colourTabShown(rig));
    QTabWidget* pages = rig.page.settingsPages();
    EXPECT_EQ(pages->tabText(pages->indexOf(rig.page.colourPage())), QStringLiteral("Цветовая температура"));
    const ColourTemperaturePage* p = rig.page.colourPage();
    // The scenario's current value of 250 mirek shows as 1000000 / 250 = 4000 K.
    EXPECT_EQ(p->currentLabel()->text(), QStringLiteral("4000 K"));
    EXPECT_EQ(p->kelvinField()->value(), 4000);
    EXPECT_EQ(p->slider()->minimum(), 2500);
    // The slider spans the set range: warmest 400 gives 2500 K and coolest 167 gives about 5988 K.
    // The physical limits of 455 and 143 give 2198 and 6993 K.
    EXPECT_EQ(p->slider()->maximum(), 5988);
    EXPECT_EQ(p->slider()->value(), 4000);
    EXPECT_EQ(p->physicalRangeLabel()->text(), QStringLiteral("2198..6993 K"));
    EXPECT_EQ(p->setRangeLabel()->text(), QStringLiteral("2500..5988 K"));
    // The scenario sets no power-on colour, so the field is empty and shows its placeholder.
    EXPECT_EQ(p->powerOnField()->text(), QString()) << "not set";
    EXPECT_EQ(p->powerOnField()->placeholderText(), QStringLiteral("не задана"));
    EXPECT_TRUE(rig.prompts.messages.empty());

    // gear without colour temperature: no such page, also a multi-type gear without type 8
    for (int row : {1, 2}) {
        rig.read(row);
        EXPECT_FALSE(colourTabShown(rig)) << row;
    }
}

TEST(ColourTemperaturePage, SaveWritesTheColoursAndReadsThemBack)
{
    TcPageRig rig;
    rig.read(0);
    ColourTemperaturePage* p = rig.page.colourPage();
    // Moving the slider updates the kelvin field at once, before anything is stored.
    p->slider()->setValue(3000);
    EXPECT_EQ(p->kelvinField()->value(), 3000);
    p->powerOnField()->setText(QStringLiteral("2700"));
    p->sceneField(1)->setText(QStringLiteral("5000"));
    rig.store();
    // 3000 K is stored as 333 mirek, 2700 K as 370 and 5000 K as 200. Read back, 1000000 / 333
    // gives 3003 and 1000000 / 370 gives 2703, so the labels differ from what was typed.
    EXPECT_EQ(rig.tc().current, 333);
    EXPECT_EQ(rig.tc().powerOn, 370);
    EXPECT_EQ(rig.tc().scenes[1], 200);
    EXPECT_EQ(rig.tc().systemFailure, 0xFFFF) << "an empty field is not written";
    EXPECT_EQ(p->currentLabel()->text(), QStringLiteral("3003 K")) << "read back";
    EXPECT_EQ(p->powerOnField()->text(), QStringLiteral("2703"));

    // a colour outside the range: the message, nothing is stored
    p->sceneField(3)->setText(QStringLiteral("9000"));
    rig.gateway.clearLog();
    rig.store();
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.prompts.messages[0].text, QStringLiteral("Введите цветовую температуру от 2500 до 5988 K"));
    // The log was cleared just before the store, so an empty list means no value went out.
    EXPECT_TRUE(rig.gateway.writtenValues(25).empty());
}

TEST(ColourTemperaturePage, CoolerAndWarmerStepTheGear)
{
    TcPageRig rig;
    rig.read(0);
    ColourTemperaturePage* p = rig.page.colourPage();
    p->coolerButton()->click();
    rig.page.waitForSingleActions();
    // One Cooler click lowers the mirek by one, from 250 to 249, which shows as 1000000 / 249 =
    // 4016 K.
    EXPECT_EQ(rig.tc().current, 249);
    EXPECT_EQ(p->currentLabel()->text(), QStringLiteral("4016 K"));
    // Two clicks while the first step is on its way: both steps go, one after the other.
    p->warmerButton()->click();
    p->warmerButton()->click();
    rig.page.waitForSingleActions();
    // Two Warmer steps from 249 end at 251.
    EXPECT_EQ(rig.tc().current, 251);
}

TEST(ColourTemperaturePage, UnansweredValuesShowDashesAndAreNotWritten)
{
    // The page is tested on its own, without a rig, by handing it a TcReading directly.
    ColourTemperaturePage page;
    TcReading r;
    r.capable = true;
    r.coolest = 153;
    r.warmest = 370;
    r.powerOn = 250;
    // MirekMask marks a scene with no colour set. Its field stays empty, while scenes that did not
    // answer show dashes.
    r.scenes[2] = MirekMask;
    page.show(r); // current, system failure and most scenes did not answer
    EXPECT_EQ(page.currentLabel()->text(), QStringLiteral("--"));
    EXPECT_FALSE(page.kelvinField()->isEnabled());
    EXPECT_FALSE(page.coolerButton()->isEnabled());
    EXPECT_EQ(page.systemFailureField()->text(), QStringLiteral("--"));
    EXPECT_EQ(page.sceneField(0)->text(), QStringLiteral("--"));
    EXPECT_EQ(page.sceneField(2)->text(), QString());
    EXPECT_EQ(page.physicalRangeLabel()->text(), QStringLiteral("--"));
    // The set range comes from 370 and 153: 1000000 / 370 is about 2703 and 1000000 / 153 is about
    // 6536.
    EXPECT_EQ(page.setRangeLabel()->text(), QStringLiteral("2703..6536 K"));
    const auto targets = page.targets();
    ASSERT_TRUE(std::holds_alternative<TcTargets>(targets));
    const TcTargets& t = std::get<TcTargets>(targets);
    // Values that did not answer become nullopt, so a store skips them; the answered power-on
    // value of 250 is kept.
    EXPECT_EQ(t.current, std::nullopt);
    EXPECT_EQ(t.systemFailure, std::nullopt);
    EXPECT_EQ(t.scenes[0], std::nullopt);
    EXPECT_EQ(t.powerOn, 250);

    // no range at all: nothing can be chosen or written
    TcReading none;
    none.capable = true;
    page.show(none);
    // Without coolest and warmest there is no range, so no target survives.
    EXPECT_TRUE(std::get<TcTargets>(page.targets()).empty());
    EXPECT_EQ(page.setRangeLabel()->text(), QStringLiteral("--"));

    // The screenshot is taken only when the environment variable names a folder.
    if (const QByteArray dir = qgetenv("BRISA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        TcPageRig rig;
        rig.read(0);
        rig.page.settingsPages()->setCurrentWidget(rig.page.colourPage());
        rig.page.show();
        rig.page.grab().save(QString::fromUtf8(dir) + QStringLiteral("/colour-temperature-page.png"));
    }
}
