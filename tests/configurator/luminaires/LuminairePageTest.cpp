/*
 * Exercises the luminaire page end to end against an in-memory gateway with three gear: an LED
 * driver at A0, a DC converter at A1 and a dimmer at A2. A small offline store serves editor mode.
 * PageRig wires the page, DALI channel, network subsystem and process record, and runs the device
 * search in its constructor. Its read and store helpers start a readout or a store, fire its start
 * timer and run its steps synchronously. Tests check the widgets the page fills, the frames the
 * gateway logs, the status line, the prompts and the busy flags. Single actions such as locate or
 * device-type reads run in the background and are awaited with waitForSingleActions.
 */
#include "configurator/luminaires/BrightnessCalculator.h"
#include "configurator/luminaires/LedTestPanel.h"
#include "configurator/luminaires/LuminairePage.h"
#include "core/dali/DaliChannel.h"
#include "core/luminaires/BlsFile.h"
#include "core/luminaires/LuminaireTexts.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "widgets/FlatButton.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::luminaires;

namespace {

// An offline store with one LED driver at A4 (editor mode).
class OneGearStore final : public OfflineStore {
public:
    // Only address 4 answers, which gives editor mode its single row. Commands 176 to 191 answer
    // 255, and every other unlisted command answers 100.
    std::optional<int> storeQuery(int address, int command) override
    {
        if (address != 4)
            return std::nullopt;
        switch (command) {
        case 153: return 6;
        case 165: return 0x27;
        case 192: return 0x01;
        case 193: return 0;
        default: return command >= 176 && command <= 191 ? 255 : 100;
        }
    }
    // Every write is kept as address, command and value and reported as Done, so the editor test
    // can count them.
    int storeSetting(int address, int command, int value) override
    {
        settings.push_back({address, command, value});
        return Done;
    }
    std::vector<std::array<int, 3>> settings;
};

// On A0 only scene 0 is set, so the other scene fields read 255. Each later gear carries just the
// values its device-type page reads.
const QByteArray Line = R"({"devices": [
    {"kind": "gear", "deviceType": 6, "shortAddress": 0, "groups": [0, 3], "scenes": {"0": 254}, "minLevel": 20,
     "maxLevel": 200, "physicalMinLevel": 5, "fadeTime": 4, "fadeRate": 15, "actualLevel": 100,
     "firmware": "2.7", "memory": {"0": {"255": 60}}},
    {"kind": "gear", "deviceType": 5, "shortAddress": 1, "dimmingCurve": 1},
    {"kind": "gear", "deviceType": 4, "shortAddress": 2, "loadRating": 3, "rmsLoadCurrent": 101}]})";

struct PageRig {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    OneGearStore offline;
    ChannelFlags flags;
    DaliChannel channel{gateway, prompts, offline, [] { return 3; }, flags};
    ProcessRecord process{flags};
    network::NetworkSubsystem net{{gateway, channel, process, clock, prompts, status, [] { return 3; }}};
    // The lambda reads this flag each time it is called, so a test can switch the offer off after
    // the page is built.
    bool offerCalculator = true;
    LuminairePage page{{net, channel, process, clock, prompts, status, [this] { return gateway.mode(); },
                        [] { return 3; }, [this] { return offerCalculator; }}};

    // The defaults give the three-gear line over TCP. The editor test passes an empty line and
    // Editor mode instead.
    explicit PageRig(const QByteArray& json = Line, ConnectionMode mode = ConnectionMode::Tcp)
        : gateway(sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(json), &clock))
    {
        gateway.setMode(mode);
        page.resize(840, 520);
        net.search.start();
        // The search runs to its end here, so the list holds one row per gear before any test
        // reads.
        net.search.runToEnd();
    }

    // Selects a row and reads it as the user's "Считать" does.
    void read(int row)
    {
        page.selectRow(row);
        page.startReadout();
        page.fireReadoutTimer();
        page.runSteps();
    }
    void store()
    {
        page.startStore();
        page.fireStoreTimer();
        page.runSteps();
    }
};

} // namespace

TEST(LuminairePage, ReadsAnLedDriver)
{
    PageRig rig;
    // The settings pages stay hidden until a row has been read.
    ASSERT_EQ(rig.page.list()->model()->rowCount(), 3);
    EXPECT_FALSE(rig.page.settingsPages()->isVisibleTo(&rig.page));
    rig.read(0);
    EXPECT_TRUE(rig.page.settingsPages()->isVisibleTo(&rig.page));
    EXPECT_FALSE(rig.page.progressPanel()->isVisibleTo(&rig.page));
    // The process record is released once the readout has ended.
    EXPECT_FALSE(rig.process.busy());
    EXPECT_TRUE(rig.page.tabShown(rig.page.tab("tsCGLED")));
    EXPECT_TRUE(rig.page.tabShown(rig.page.tab("tsCGInfo")));
    EXPECT_FALSE(rig.page.tabShown(rig.page.tab("tsCGDC")));
    EXPECT_EQ(rig.page.label("lLEDMin")->text(), QStringLiteral("20"));
    EXPECT_EQ(rig.page.label("lLEDMax")->text(), QStringLiteral("200"));
    EXPECT_EQ(rig.page.slider(Level::Min)->minimum(), 5);
    EXPECT_EQ(rig.page.label("lCGPhMin")->text(), QStringLiteral("Ph.min: 5"));
    // The scenario's fadeTime 4 and fadeRate 15 show as these texts.
    EXPECT_EQ(rig.page.fadeTimeBox()->currentText(), QStringLiteral("2,0с"));
    EXPECT_EQ(rig.page.fadeRateBox()->currentText(), QStringLiteral("2,8 steps/s"));
    EXPECT_TRUE(rig.page.groupBox(0)->isChecked());
    EXPECT_TRUE(rig.page.groupBox(3)->isChecked());
    EXPECT_FALSE(rig.page.groupBox(1)->isChecked());
    EXPECT_EQ(rig.page.sceneField(0)->text(), QStringLiteral("254"));
    EXPECT_EQ(rig.page.sceneField(1)->text(), QStringLiteral("255"));
    // A scene left at 255 is drawn grey, and a set scene black.
    EXPECT_EQ(rig.page.sceneField(1)->palette().color(QPalette::Text), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(rig.page.sceneField(0)->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(rig.page.label("lCurBr")->text(), QStringLiteral("100"));
    EXPECT_EQ(rig.page.currentLevelBar()->value(), 100);
    // The firmware "2.7" of the scenario appears in this label after the product name.
    EXPECT_EQ(rig.page.label("lCG_FWver")->text(), QStringLiteral("Solvane Arclet v2.7"));
    EXPECT_EQ(rig.page.label("lCG_dev_type1")->text(), QStringLiteral("LED-светильник"));
    EXPECT_EQ(rig.page.label("lCGStat_lamp_dap_on")->text(), QStringLiteral("Вкл."));
    EXPECT_EQ(rig.page.label("lCGStat_lamp_fail")->text(), QStringLiteral("Ok"));
    // The shortcut stays hidden until a user moves a level slider, as SliderCouplingOnUserMoves
    // shows.
    EXPECT_FALSE(rig.page.calculatorShortcut()->isVisibleTo(&rig.page));
}

TEST(LuminairePage, AReadoutStartsFromAnEmptyPane)
{
    PageRig rig;
    rig.read(0);
    ASSERT_EQ(rig.page.label("lLEDMax")->text(), QStringLiteral("200"));
    ASSERT_EQ(rig.page.slider(Level::Min)->minimum(), 5);

    // The next luminaire's readout has begun but nothing has answered yet: none of A0's values
    // stays in the pane, and A0's physical minimum bounds nothing.
    rig.page.selectRow(1);
    rig.page.startReadout();
    rig.page.fireReadoutTimer();
    // A0's physical minimum of 5 no longer bounds the minimum slider, and the label shows the
    // unknown mark.
    EXPECT_EQ(rig.page.label("lCGPhMin")->text(), QStringLiteral("Ph.min: ") + QString::fromUtf8(texts::Unknown));
    EXPECT_NE(rig.page.label("lLEDMax")->text(), QStringLiteral("200"));
    EXPECT_TRUE(rig.page.sceneField(0)->text().isEmpty());
    EXPECT_EQ(rig.page.groupBox(0)->checkState(), Qt::PartiallyChecked) << "undecided, not A0's membership";
    EXPECT_NE(rig.page.label("lCG_FWver")->text(), QStringLiteral("Solvane Arclet v2.7"));
    EXPECT_LT(rig.page.slider(Level::Min)->minimum(), 5);
    // Finishing the readout leaves the rig with no job running.
    rig.page.runSteps();
}

TEST(LuminairePage, LastReadRowRule)
{
    PageRig rig;
    rig.read(0);
    // A click on the row read last starts no new readout.
    rig.page.clickRow(0);
    EXPECT_FALSE(rig.page.readoutTimer().isActive()); // the luminaire read last
    // Any change of the selection reads the new row, not only a click.
    rig.page.selectRow(1);
    EXPECT_TRUE(rig.page.readoutTimer().isActive());
    // The click starts nothing new. Firing the timer begins the readout of row 1, which is what
    // lastReadRow reports.
    rig.page.clickRow(1);
    rig.page.fireReadoutTimer();
    EXPECT_EQ(rig.page.lastReadRow(), 1);
    // While the readout runs, another selection waits for its end.
    rig.page.selectRow(2);
    rig.page.clickRow(2);
    // While a readout runs, the new selection does not arm the timer; it waits for the running
    // readout to end.
    EXPECT_FALSE(rig.page.readoutTimer().isActive());
    rig.page.runSteps();
    ASSERT_TRUE(rig.page.reading());
    EXPECT_EQ(rig.page.reading()->address, 1);
    EXPECT_TRUE(rig.page.tabShown(rig.page.tab("tsCGDC")));
    EXPECT_TRUE(rig.page.readoutTimer().isActive()) << "then the row selected meanwhile is read";
    // Another row chosen while the readout waits for its start is the one read.
    rig.page.selectRow(0);
    rig.page.clickRow(0);
    rig.page.fireReadoutTimer();
    rig.page.runSteps();
    EXPECT_EQ(rig.page.lastReadRow(), 0);
    EXPECT_EQ(rig.page.reading()->address, 0);
    EXPECT_EQ(rig.page.label("lCG_dev_type1")->text(), QStringLiteral("LED-светильник"));
    rig.page.startReadout(); // "Считать" always reads the selected row
    EXPECT_TRUE(rig.page.readoutTimer().isActive());
    rig.page.fireReadoutTimer();
    rig.page.runSteps();
}

TEST(LuminairePage, StoreEndToEnd)
{
    PageRig rig;
    rig.read(0);
    // 180 is below the read maximum of 200.
    rig.page.slider(Level::Max)->setValue(180);
    // Leaving group 0 and joining 7 turns groups 0 and 3 into 3 and 7, that is (1 << 3) | (1 << 7)
    // = 136.
    rig.page.groupBox(0)->click();  // leave group 0
    rig.page.groupBox(7)->click();  // join group 7
    QTest::keyClicks(rig.page.sceneField(2), QStringLiteral("0")); // "2550" -> message, "254"
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.prompts.messages[0].text, QString::fromUtf8(texts::SceneRange));
    EXPECT_EQ(rig.page.sceneField(2)->text(), QStringLiteral("254"));
    rig.page.sceneField(5)->setFocus();
    rig.page.sceneField(5)->selectAll();
    QTest::keyClicks(rig.page.sceneField(5), QStringLiteral("77"));
    rig.store();
    // The busy flag is released once the store and its read-back have ended.
    EXPECT_FALSE(rig.flags.busy.load());
    const auto& g = rig.gateway.gearAt(0)->settings();
    EXPECT_EQ(g.maxLevel, 180);
    EXPECT_EQ(g.groups, (1 << 3) | (1 << 7));
    EXPECT_EQ(g.scenes[2], 254);
    EXPECT_EQ(g.scenes[5], 77);
    EXPECT_EQ(rig.status.entries.back(),
              (RecordingStatusLine::Entry{QStringLiteral("Настройки записаны в светильник A0"), 0}))
        << "read back as written";
    rig.read(0);
    EXPECT_EQ(rig.page.label("lLEDMax")->text(), QStringLiteral("180"));
    EXPECT_TRUE(rig.page.groupBox(7)->isChecked());
}

TEST(LuminairePage, StoreReadsBackAndNamesTheValuesThatDiffer)
{
    PageRig rig;
    rig.read(0); // minimum 20, maximum 200
    // Meanwhile the gear's minimum went up to 200: a maximum below it is not taken.
    ASSERT_FALSE(rig.channel.StoreValue(0, 43, 200).failed());
    rig.page.slider(Level::Max)->setValue(180);
    rig.store();
    // The gear keeps its maximum of 200. The read-back differs from the 180 sent, so the status
    // names Max_level in the error colour.
    EXPECT_EQ(rig.gateway.gearAt(0)->settings().maxLevel, 200);
    EXPECT_EQ(rig.status.entries.back(),
              (RecordingStatusLine::Entry{QStringLiteral("Устройство A0: записано не так: Max_level"), colours::Error}));
    EXPECT_FALSE(rig.flags.busy.load());
    EXPECT_FALSE(rig.page.progressPanel()->isVisibleTo(&rig.page));
}

TEST(LuminairePage, StoreSaysWhichValuesDidNotAnswerTheReadBack)
{
    PageRig rig;
    rig.read(0);
    ASSERT_TRUE(rig.gateway.gateway().line().removeDevice(0)); // gone after the readout
    rig.store();
    const RecordingStatusLine::Entry said = rig.status.entries.back();
    EXPECT_EQ(said.colour, colours::Error);
    // Every value that did not answer the read-back is named, from Fade_time first to Scene_15
    // last.
    EXPECT_TRUE(said.text.startsWith(QStringLiteral("Устройство A0: нет ответа при проверке: Fade_time, Fade_rate, Max_level")))
        << said.text.toStdString();
    EXPECT_TRUE(said.text.endsWith(QStringLiteral("Scene_15")));
    EXPECT_FALSE(rig.flags.busy.load());
}

TEST(LuminairePage, CancelDuringTheReadBackSaysSo)
{
    PageRig rig;
    rig.read(0);
    rig.page.startStore();
    rig.page.fireStoreTimer();
    // These 38 steps stay inside the store. The next step ends it and starts the read-back, and
    // the one after that is a read-back step, so the cancel lands during the read-back.
    for (int i = 0; i < 38; ++i)
        ASSERT_TRUE(rig.page.step());
    ASSERT_TRUE(rig.page.step()); // the store's end starts the read-back
    ASSERT_TRUE(rig.page.step());
    rig.page.cancelRunning();
    rig.page.runSteps();
    EXPECT_EQ(rig.status.entries.back(),
              (RecordingStatusLine::Entry{QStringLiteral("Устройство A0: записано, проверка прервана"), colours::Error}));
    EXPECT_FALSE(rig.flags.busy.load());
}

TEST(LuminairePage, StoreWithABadSceneFieldSendsNothing)
{
    PageRig rig;
    rig.read(0);
    rig.page.sceneField(4)->selectAll();
    // An empty scene field is invalid, so the store sends nothing and the message names Сцена 4.
    QTest::keyClick(rig.page.sceneField(4), Qt::Key_Backspace);
    EXPECT_TRUE(rig.page.sceneField(4)->text().isEmpty());
    rig.gateway.clearLog();
    rig.store();
    EXPECT_TRUE(rig.gateway.writtenValues(25).empty());
    ASSERT_FALSE(rig.prompts.messages.empty());
    EXPECT_TRUE(rig.prompts.messages.back().text.contains(QStringLiteral("Сцена 4")));
}

TEST(LuminairePage, SliderCouplingOnUserMoves)
{
    PageRig rig;
    rig.read(0);
    // A minimum of 201, above the read maximum of 200, becomes 255 and is shown as MASK.
    rig.page.slider(Level::Min)->setValue(201);
    EXPECT_EQ(rig.page.slider(Level::Min)->value(), 255);
    EXPECT_EQ(rig.page.label("lLEDMin")->text(), QStringLiteral("MASK"));
    rig.page.slider(Level::Max)->setValue(100);
    // The move to 100 does not stick either; the maximum ends at 254.
    EXPECT_EQ(rig.page.slider(Level::Max)->value(), 254);
    EXPECT_TRUE(rig.page.calculatorShortcut()->isVisibleTo(&rig.page));
    // The shortcut's position depends on the page size of 840 by 520 set in PageRig.
    EXPECT_EQ(rig.page.calculatorShortcut()->pos(), QPoint(621, 248));
}

TEST(LuminairePage, CalculatorShortcutOnlyWhenOffered)
{
    PageRig rig;
    // The flag is switched off before the readout, so no slider move can bring the shortcut up.
    rig.offerCalculator = false;
    rig.read(0);
    rig.page.slider(Level::PowerOn)->setValue(100);
    EXPECT_FALSE(rig.page.calculatorShortcut()->isVisibleTo(&rig.page));
}

TEST(LuminairePage, ContextMenuPasteEntriesFollowTheClipboard)
{
    QTemporaryDir dir;
    PageRig rig;
    // With no row selected, the context menu is the update menu.
    EXPECT_EQ(rig.page.contextMenu(), rig.page.updateMenu()); // no row selected
    rig.read(0);
    ASSERT_EQ(rig.page.contextMenu(), rig.page.luminaireMenu());
    QAction* pasteAll = rig.page.menuAction(QStringLiteral("Все настройки светильника"));
    ASSERT_NE(pasteAll, nullptr);
    // Paste stays disabled until settings have been copied.
    EXPECT_FALSE(pasteAll->isEnabled());
    rig.page.menuAction(QStringLiteral("Скопировать настройки "))->trigger();
    // contextMenu() is called to refresh the entries' enabled state before the check.
    rig.page.contextMenu();
    EXPECT_TRUE(pasteAll->isEnabled());
    // The queued file name answers the save dialog, and the page appends .bls to it.
    rig.prompts.files.push_back(dir.filePath(QStringLiteral("a")));
    rig.page.menuAction(QStringLiteral("Сохранить настройки в файл"))->trigger();
    rig.page.contextMenu();
    // Saving the settings to a file turns the paste entry off again.
    EXPECT_FALSE(pasteAll->isEnabled());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("a.bls"))));
}

TEST(LuminairePage, PasteMarksFadeAfterOneSecond)
{
    PageRig rig;
    rig.read(0);
    rig.page.copySettings();
    rig.page.pasteSettings(SettingsPart::Groups);
    // Pasted fields are marked pink, and the mark timer turns them back to white.
    EXPECT_EQ(rig.page.groupBox(0)->palette().color(QPalette::Base), QColor(0xFF, 0xDD, 0xDD));
    EXPECT_TRUE(rig.page.markTimer().isActive());
    rig.page.fireMarkTimer();
    EXPECT_EQ(rig.page.groupBox(0)->palette().color(QPalette::Base), QColor(Qt::white));
}

TEST(LuminairePage, PaneFilledByPasteFileOrFactoryIsMarkedUntilStoredOrReadAgain)
{
    QTemporaryDir dir;
    struct Case {
        const char* fill;
        const char* clear; // "store" or "read"
    };
    // The four cases cover paste, a file and the factory values as fills, each cleared by a store
    // or by a new readout.
    const Case cases[] = {{"paste", "store"}, {"file", "read"}, {"factory", "store"}, {"paste", "read"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fill) + " then " + c.clear);
        PageRig rig;
        rig.page.show();
        rig.read(0);
        EXPECT_FALSE(rig.page.unwritten());
        EXPECT_FALSE(rig.page.unwrittenMark()->isVisible());
        const QString file = dir.filePath(QStringLiteral("s.bls"));
        // The file holds the factory settings with minLevel 1, so it differs from what A0
        // answered.
        GearSettings inFile = GearSettings::factory();
        inFile.minLevel = 1;
        ASSERT_TRUE(bls::save(file, inFile).isEmpty());
        // Copying first gives the paste case a source. The other cases do the same, so each starts
        // alike.
        rig.page.copySettings();
        const std::string fill = c.fill;
        if (fill == "paste") {
            rig.page.pasteSettings(SettingsPart::All);
        } else if (fill == "file") {
            rig.prompts.files.push_back(file);
            rig.page.loadSettingsFile(SettingsPart::Basic);
        } else {
            rig.page.factorySettings();
        }
        // Factory settings report the same status text as a copy.
        const char* said = fill == "file" ? texts::Loaded : fill == "paste" ? texts::Pasted : texts::Copied;
        EXPECT_EQ(rig.status.lastText(), QString::fromUtf8(said));
        // The mark stays after the one-second field marks have faded.
        rig.page.fireMarkTimer();
        EXPECT_TRUE(rig.page.unwritten());
        EXPECT_TRUE(rig.page.unwrittenMark()->isVisible());
        EXPECT_EQ(rig.page.unwrittenMark()->text(), QStringLiteral("Не записано в светильник"));
        if (std::string(c.clear) == "store") {
            rig.store();
            EXPECT_EQ(rig.status.lastText(), QStringLiteral("Настройки записаны в светильник A0"));
        } else {
            rig.read(0);
            EXPECT_EQ(rig.status.lastText(), QStringLiteral("Настройки светильника A0 считаны"));
        }
        EXPECT_FALSE(rig.page.unwritten());
        EXPECT_FALSE(rig.page.unwrittenMark()->isVisible());
    }
}

TEST(LuminairePage, ACancelledStoreLeavesTheMark)
{
    PageRig rig;
    rig.read(0);
    // Filling the pane with factory settings sets the not-written mark.
    rig.page.factorySettings();
    rig.page.startStore();
    rig.page.fireStoreTimer();
    // Cancelling after a single step leaves the gear partly written, so the mark stays.
    rig.page.step();
    rig.page.cancelRunning();
    rig.page.runSteps();
    EXPECT_TRUE(rig.page.unwritten());
    EXPECT_EQ(rig.status.lastText(), QString::fromUtf8(texts::StoreCancelled));
}

TEST(LuminairePage, AnUnansweredReadoutNamesTheLuminaireAndTheValues)
{
    PageRig rig;
    ASSERT_TRUE(rig.gateway.gateway().line().removeDevice(0)); // A0 leaves the line after the search
    rig.read(0);
    const QString said = rig.status.lastText();
    // The status names the luminaire and lists every value that did not answer, from the fade
    // values to Сцена 15.
    EXPECT_TRUE(said.startsWith(QStringLiteral("Светильник A0 не ответил: FADE TIME/FADE RATE, MAX Level"))) << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("Сцена 15")));
}

TEST(LuminairePage, EnterOnARowReadsItAsAClickDoes)
{
    PageRig rig;
    const QModelIndex second = rig.page.list()->model()->index(1, 0);
    rig.page.list()->setCurrentIndex(second);
    // Return on the current row arms the readout timer just as a click does.
    QTest::keyClick(rig.page.list(), Qt::Key_Return);
    EXPECT_TRUE(rig.page.readoutTimer().isActive());
}

TEST(LuminairePage, TheMenuKeyOpensTheListMenuSoPasteIsReachedByKeyboard)
{
    PageRig rig;
    rig.read(0);
    rig.page.menuAction(QStringLiteral("Скопировать настройки "))->trigger();
    // Both the Menu key and Shift+F10 open the luminaire menu, so paste can be reached without a
    // mouse.
    QTest::keyClick(rig.page.list(), Qt::Key_Menu);
    QMenu* menu = rig.page.luminaireMenu();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_TRUE(rig.page.menuAction(QStringLiteral("Все настройки светильника"))->isEnabled());
    menu->close();
    QTest::keyClick(rig.page.list(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(menu->isVisible());
    menu->close();
}

TEST(LuminairePage, FactorySettingsWriteNothing)
{
    PageRig rig;
    rig.read(0);
    rig.gateway.clearLog();
    rig.page.factorySettings();
    // Factory values show a fade time of 2,0с, a rate of 45 steps/s, a maximum of 254 and a
    // minimum of 5.
    EXPECT_EQ(rig.page.fadeTimeBox()->currentText(), QStringLiteral("2,0с"));
    EXPECT_EQ(rig.page.fadeRateBox()->currentText(), QStringLiteral("45 steps/s"));
    EXPECT_EQ(rig.page.slider(Level::Max)->value(), 254);
    EXPECT_EQ(rig.page.slider(Level::Min)->value(), 5);
    // Factory settings only fill the pane, so the cleared log stays empty.
    EXPECT_TRUE(rig.gateway.writtenValues(25).empty());
}

TEST(LuminairePage, WriteToAllFiveLuminaires)
{
    // "count": 5 creates five gear, starting from short address 0.
    PageRig rig(R"({"devices": [{"kind": "gear", "shortAddress": 0, "count": 5}]})");
    rig.read(0);
    rig.page.groupBox(9)->click();
    // The queued true answers the page's confirmation question.
    rig.prompts.answers.push_back(true);
    rig.page.writeToAll();
    ASSERT_EQ(rig.prompts.questions.size(), 1u);
    EXPECT_EQ(rig.prompts.questions[0].text, QString::fromUtf8(texts::WriteAllQuestion));
    EXPECT_EQ(rig.prompts.okCancelQuestions.size(), 1u); // OK and Cancel, not Yes and No
    // The write to all five starts when its timer fires, and holds the busy flag until the last
    // step.
    rig.page.fireStoreAllTimer();
    EXPECT_TRUE(rig.flags.busy.load());
    std::vector<int> bar;
    // Only changes of the bar are kept. With five gear the bar moves in fifths of 100: 20, 40, 60,
    // 80, 100.
    while (rig.page.step())
        if (bar.empty() || bar.back() != rig.page.progressBar()->value())
            bar.push_back(rig.page.progressBar()->value());
    EXPECT_EQ(bar, (std::vector<int>{20, 40, 60, 80, 100}));
    EXPECT_FALSE(rig.flags.busy.load());
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Настройки записаны во все светильники (5)"));
    // The question defaults to No, so a careless Enter does not write to every gear.
    EXPECT_TRUE(rig.prompts.questions[0].defaultNo);
    for (int a = 0; a < 5; ++a)
        EXPECT_EQ(rig.gateway.gearAt(a)->settings().groups, 1 << 9);
}

TEST(LuminairePage, CancelStopsAStore)
{
    PageRig rig;
    rig.read(0);
    rig.gateway.clearLog();
    rig.page.startStore();
    rig.page.fireStoreTimer();
    rig.page.step();
    rig.page.cancelRunning();
    rig.page.runSteps();
    EXPECT_FALSE(rig.flags.busy.load());
    EXPECT_EQ(rig.status.entries.back().colour, colours::Error);
    // The cancel after one step stops the store well short of its full set of writes.
    EXPECT_LT(rig.gateway.writtenValues(25).size(), 10u);
}

TEST(LuminairePage, DeviceTypePagesAndSettings)
{
    PageRig rig;
    rig.read(1); // DC converter, linear curve
    rig.page.settingsPages()->setCurrentWidget(rig.page.tab("tsCGDC"));
    // Read in the background, under the operation lock.
    EXPECT_TRUE(rig.process.busy());
    rig.page.waitForSingleActions();
    EXPECT_FALSE(rig.process.busy());
    // The scenario's dimmingCurve 1 shows as the linear curve, and the log radio below writes 0.
    EXPECT_TRUE(rig.page.radio("rbCGDimCrvLin_dcc")->isChecked());
    EXPECT_FALSE(rig.page.radio("rbCG_OR010")->isChecked());
    rig.page.radio("rbCG_OR010")->click();
    rig.page.radio("rbCGDimCrvLog_dcc")->click();
    rig.page.waitForSingleActions();
    EXPECT_EQ(rig.gateway.gearAt(1)->settings().outputRange, 0);
    EXPECT_EQ(rig.gateway.gearAt(1)->settings().dimmingCurve, 0);

    rig.read(2); // dimmer
    rig.page.settingsPages()->setCurrentWidget(rig.page.tab("tsCGDim"));
    rig.page.waitForSingleActions();
    // The scenario's loadRating 3 and rmsLoadCurrent 101 show as 450mA and 50%.
    EXPECT_EQ(rig.page.label("lCGDim_load_cur")->text(), QStringLiteral("450mA"));
    EXPECT_EQ(rig.page.label("lCGDim_rms_cur")->text(), QStringLiteral("50%"));

    // Another luminaire's readout empties the device-type pages as well.
    rig.read(0);
    EXPECT_EQ(rig.page.label("lCGDim_load_cur")->text(), QStringLiteral("--"));
    rig.read(2);
    rig.page.settingsPages()->setCurrentWidget(rig.page.tab("tsCGDim"));
    rig.page.waitForSingleActions();
    EXPECT_EQ(rig.page.label("lCGDim_load_cur")->text(), QStringLiteral("450mA"));

    // Shown again without answers: the values read before go at the start and do not come back.
    rig.page.settingsPages()->setCurrentIndex(0);
    // Reads fail from here, so showing the page again empties its values at the start and refills
    // nothing.
    rig.gateway.setReadsFail(true);
    rig.page.settingsPages()->setCurrentWidget(rig.page.tab("tsCGDim"));
    EXPECT_EQ(rig.page.label("lCGDim_load_cur")->text(), QStringLiteral("--"));
    EXPECT_FALSE(rig.page.radio("rbCGDimCrvLin_dimmer")->isChecked());
    EXPECT_FALSE(rig.page.radio("rbCGDimCrvLog_dimmer")->isChecked());
    rig.page.waitForSingleActions();
    rig.gateway.setReadsFail(false);
    EXPECT_EQ(rig.page.label("lCGDim_load_cur")->text(), QStringLiteral("--"));
    EXPECT_EQ(rig.page.label("lCGDim_rms_cur")->text(), QStringLiteral("--"));
    // The status names A2 and all three values that did not answer.
    EXPECT_EQ(rig.status.lastText(), QString::fromUtf8("Светильник A2 не ответил: кривая, нагрузка, ток"));

    // A device-type page that does not answer marks no curve (not the last luminaire's) and says
    // which values of which luminaire are missing.
    rig.page.settingsPages()->setCurrentIndex(0);
    rig.read(1);
    rig.gateway.setReadsFail(true);
    rig.page.settingsPages()->setCurrentWidget(rig.page.tab("tsCGDC"));
    rig.page.waitForSingleActions();
    rig.gateway.setReadsFail(false);
    EXPECT_FALSE(rig.page.radio("rbCGDimCrvLin_dcc")->isChecked());
    EXPECT_FALSE(rig.page.radio("rbCGDimCrvLog_dcc")->isChecked());
    EXPECT_EQ(rig.status.lastText(), QString::fromUtf8("Светильник A1 не ответил: кривая"));
}

TEST(LuminairePage, EditorModeShowsGeneralOnlyAndStoresOffline)
{
    // The gateway line is empty. The list's single row comes from OneGearStore's address 4.
    PageRig rig(R"({"devices": []})", ConnectionMode::Editor);
    ASSERT_EQ(rig.page.list()->model()->rowCount(), 1);
    rig.read(0);
    EXPECT_TRUE(rig.page.tabShown(rig.page.tab("tsCGGeneral")));
    EXPECT_FALSE(rig.page.tabShown(rig.page.tab("tsCGLED")));
    EXPECT_FALSE(rig.page.tabShown(rig.page.tab("tsCGInfo")));
    // The fade time index comes from the offline store's answers, not from the gateway.
    EXPECT_EQ(rig.page.fadeTimeBox()->currentIndex(), 2);
    rig.store();
    // The store goes to the offline store, 38 writes, and nothing goes to the gateway.
    EXPECT_EQ(rig.offline.settings.size(), 38u);
    rig.page.locate();
    rig.page.openTestPanel();
    // Locate and the test panel are both refused in editor mode, one message each.
    ASSERT_EQ(rig.prompts.messages.size(), 2u);
    EXPECT_EQ(rig.prompts.messages[0].text, QString::fromUtf8(texts::EditorUnavailable));
    EXPECT_TRUE(rig.gateway.writtenValues(25).empty());
}

TEST(LuminairePage, LocateSendsBroadcastMinThenMax)
{
    PageRig rig;
    rig.read(1);
    rig.gateway.clearLog();
    rig.page.locate();
    rig.page.waitForSingleActions();
    // Locate logs exactly two frames, in this order.
    EXPECT_EQ(rig.gateway.writtenValues(25), (std::vector<std::uint16_t>{0xFF06, 0x0305}));
}

TEST(LedTestPanel, LevelControlsAndFrames)
{
    PageRig rig;
    // The panel shares the page's single actions, so the page's wait covers its frames too.
    LedTestPanel panel(rig.page.singleActions());
    panel.openFor(0, 100);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Тест светильника DALI (A0)"));
    EXPECT_EQ(panel.levelField()->text(), QStringLiteral("100"));
    // The slider runs inverted, 254 minus the level: 100 gives 154, and 254 gives 0.
    EXPECT_EQ(panel.slider()->value(), 154);
    EXPECT_EQ(panel.percentLabel()->text(), QStringLiteral("1%"));
    panel.levelField()->setText(QStringLiteral("300"));
    // 300 is clamped to 254, and the slider follows to 0.
    EXPECT_EQ(panel.levelField()->text(), QStringLiteral("254"));
    EXPECT_EQ(panel.slider()->value(), 0);
    rig.gateway.clearLog();
    QTest::mouseClick(panel.button("bOn"), Qt::LeftButton);
    QTest::mouseClick(panel.button("bMax"), Qt::LeftButton);
    panel.levelField()->setText(QStringLiteral("0"));
    QTest::mouseClick(panel.button("bSetBr"), Qt::LeftButton);
    rig.page.waitForSingleActions();
    // The three buttons give three frames, and the final level of 0 leaves the gear at 0.
    EXPECT_EQ(rig.gateway.writtenValues(25), (std::vector<std::uint16_t>{0x0105, 0x0105, 0x0000}));
    EXPECT_EQ(rig.gateway.gearAt(0)->actualLevel(), 0);

    // Levels asked for while one is on its way: only the newest waits, nothing queues up.
    rig.gateway.clearLog();
    for (const char* level : {"10", "20", "30"}) {
        panel.levelField()->setText(QString::fromLatin1(level));
        QTest::mouseClick(panel.button("bSetBr"), Qt::LeftButton);
    }
    EXPECT_TRUE(rig.flags.busy.load());
    rig.page.waitForSingleActions();
    EXPECT_FALSE(rig.flags.busy.load());
    // The first level goes out at once. 20 is replaced by 30 before it can start, so only two
    // frames are logged and the gear ends at 30.
    EXPECT_EQ(rig.gateway.writtenValues(25), (std::vector<std::uint16_t>{0x000A, 0x001E}));
    EXPECT_EQ(rig.gateway.gearAt(0)->actualLevel(), 30);
}

TEST(LuminairePage, SingleActionsRunInTheBackgroundAndAJobWaitsForThem)
{
    PageRig rig;
    rig.read(0);
    // The readout took the scenario's actualLevel of 100.
    EXPECT_EQ(rig.page.currentLevel(), 100);

    // The level bar's read shows what this luminaire answers now; a failed read leaves it.
    rig.gateway.gearAt(0)->setState("actualLevel", "60");
    rig.page.refreshCurrentLevel();
    EXPECT_TRUE(rig.process.busy());
    rig.page.waitForSingleActions();
    EXPECT_FALSE(rig.process.busy());
    EXPECT_EQ(rig.page.currentLevel(), 60);
    rig.gateway.gearAt(0)->setState("actualLevel", "70");
    rig.gateway.setReadsFail(true);
    rig.page.refreshCurrentLevel();
    rig.page.waitForSingleActions();
    rig.gateway.setReadsFail(false);
    // The failed read keeps 60 on the bar, although the gear is now at 70.
    EXPECT_EQ(rig.page.currentLevel(), 60);

    // A readout asked for while single actions hold the bus waits; the actions not yet started
    // are dropped for it.
    rig.gateway.clearLog();
    rig.page.locate();
    rig.page.refreshCurrentLevel();
    rig.page.startReadout();
    rig.page.fireReadoutTimer();
    // The readout cannot start while single actions hold the bus, so its timer stays armed.
    EXPECT_TRUE(rig.page.readoutTimer().isActive());
    rig.page.waitForSingleActions();
    EXPECT_FALSE(rig.process.busy());
    // Only two frames went out before the readout took over; the actions not yet started were
    // dropped.
    EXPECT_EQ(rig.gateway.writtenValues(25), (std::vector<std::uint16_t>{0xFF06, 0x0105}));
    // With the single actions done, firing the timer again starts the readout.
    rig.page.fireReadoutTimer();
    rig.page.runSteps();
    EXPECT_FALSE(rig.page.running());
    EXPECT_EQ(rig.status.lastText(), QString::fromUtf8("Настройки светильника A0 считаны"));

    // A click on another row right after a single action is not lost: its readout waits.
    rig.page.locate();
    rig.page.selectRow(1);
    rig.page.clickRow(1);
    // The click right after locate still arms the readout timer, so the readout waits instead of
    // being lost.
    EXPECT_TRUE(rig.page.readoutTimer().isActive());
    rig.page.waitForSingleActions();
    rig.page.fireReadoutTimer();
    rig.page.runSteps();
    EXPECT_EQ(rig.status.lastText(), QString::fromUtf8("Настройки светильника A1 считаны"));
}

TEST(BrightnessCalculator, SlidersSettle)
{
    BrightnessCalculator calc;
    // A chosen value settles onto another one: level 150 shows 144 at 5 percent, level 50 shows 15
    // at 0 percent, and 50 percent gives 229.
    calc.chooseLevel(150);
    EXPECT_EQ(calc.levelLabel()->text(), QStringLiteral("144"));
    EXPECT_EQ(calc.percentLabel()->text(), QStringLiteral("5"));
    calc.chooseLevel(50);
    EXPECT_EQ(calc.levelLabel()->text(), QStringLiteral("15"));
    EXPECT_EQ(calc.percentLabel()->text(), QStringLiteral("0"));
    calc.choosePercent(50);
    EXPECT_EQ(calc.levelLabel()->text(), QStringLiteral("229"));
}
