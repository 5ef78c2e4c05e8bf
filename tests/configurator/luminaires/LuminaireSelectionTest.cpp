// The luminaire page writes only to the luminaire its pane shows: every way the selection can
// change (mouse, keys, type-ahead, the program, a new list, a profile load) against every write
// of the page, checked on the frames the simulated gateway received.
#include "configurator/luminaires/LuminairePage.h"
#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"
#include "core/profiles/OfflineDeviceStore.h"
#include "core/profiles/ProfileTasks.h"
#include "core/shell/OperationLock.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace brisa;
using namespace brisa::luminaires;

namespace {

// A15 plain gear (device type 0), A17 tunable white,
// A18 an LED driver. Rows: 0 = A15, 1 = A17, 2 = A18.
const QByteArray Line = R"({"devices": [
    {"kind": "gear", "deviceType": 0, "shortAddress": 15, "maxLevel": 230},
    {"kind": "gear", "deviceType": 8, "shortAddress": 17, "powerOnLevel": 200, "scenes": {"1": 120}, "maxLevel": 250,
     "colourTemperature": {"physicalCoolest": 143, "physicalWarmest": 455, "coolest": 167, "warmest": 400,
                           "current": 250}},
    {"kind": "gear", "deviceType": 6, "shortAddress": 18, "maxLevel": 240}]})";

// The short addresses that the frames sent address one by one (group, broadcast and special
// commands name no single device).
std::set<int> addressed(const std::vector<std::uint16_t>& frames)
{
    std::set<int> out;
    for (std::uint16_t f : frames)
        if ((f >> 8) < 0x80)
            out.insert((f >> 8) >> 1);
    return out;
}

struct Rig {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    QTemporaryDir dir;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    profiles::OfflineDeviceStore offline{&status, {dir.filePath("bckp.tmp"), dir.filePath("ntinf.tmp")}};
    ChannelFlags flags;
    DaliChannel channel{gateway, prompts, offline, [] { return 3; }, flags};
    DaliChannel quadris{gateway, prompts, offline, [] { return 3; }};
    ProcessRecord process{flags};
    network::NetworkSubsystem net{{gateway, channel, process, clock, prompts, status, [] { return 3; }}};
    LuminairePage page{{net, channel, process, clock, prompts, status, [this] { return gateway.mode(); },
                        [] { return 3; }, [] { return false; }}};
    std::optional<int> testPanelAddress;

    Rig() : gateway(sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(Line), &clock))
    {
        gateway.setMode(ConnectionMode::Tcp);
        page.resize(900, 640);
        page.show();
        QObject::connect(&page, &LuminairePage::testPanelRequested,
                         [this](int address, std::optional<int>) { testPanelAddress = address; });
        search();
    }
    void search()
    {
        net.search.start();
        net.search.runToEnd();
    }
    QListView* list() { return page.list(); }
    QModelIndex index(int row) { return list()->model()->index(row, 0); }
    // Runs a readout the selection started (the readout timer's work).
    void settle()
    {
        if (page.readoutTimer().isActive()) {
            page.fireReadoutTimer();
            page.runSteps();
        }
    }
    void read(int row)
    {
        page.selectRow(row);
        page.startReadout();
        settle();
    }
    void click(int row)
    {
        list()->doItemsLayout();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(index(row)).center());
    }
    std::optional<int> shown() const
    {
        return page.reading() ? std::optional<int>(page.reading()->address) : std::nullopt;
    }
    // A profile saved from the network as it is and loaded again (no write-back).
    void loadProfile()
    {
        profiles::ProfileChanges changes;
        profiles::ProfileServices services{net.model, quadris, process, prompts, status, offline, changes};
        profiles::ProfileSave save{services};
        const QString file = dir.filePath("net.dnp");
        prompts.files.push_back(file);
        ASSERT_TRUE(save.start());
        save.runToEnd();
        profiles::ProfileLoad load{services};
        prompts.files.push_back(file);
        prompts.answers.push_back(false); // no write-back
        ASSERT_FALSE(load.start()); // loaded, nothing runs
        ASSERT_EQ(load.outcome(), profiles::ProfileLoad::Outcome::Loaded);
    }
};

enum class Write { Store, Locate, DeviceSetting, ColourStep, TestPanel };
const Write AllWrites[] = {Write::Store, Write::Locate, Write::DeviceSetting, Write::ColourStep, Write::TestPanel};

const char* name(Write w)
{
    switch (w) {
    case Write::Store: return "store";
    case Write::Locate: return "locate";
    case Write::DeviceSetting: return "device-type setting";
    case Write::ColourStep: return "colour step";
    case Write::TestPanel: return "LED test panel";
    }
    return "";
}

// Runs one write of the page as the user starts it, to its end. Returns the addresses the
// frames went to one by one (the test panel: the address it was opened for).
std::set<int> perform(Rig& rig, Write w)
{
    rig.gateway.clearLog();
    rig.testPanelAddress.reset();
    switch (w) {
    case Write::Store:
        rig.page.startStore();
        if (rig.page.storeTimer().isActive()) {
            rig.page.fireStoreTimer();
            rig.page.runSteps();
        }
        break;
    case Write::Locate: rig.page.locate(); break;
    case Write::DeviceSetting: rig.page.writeDeviceSetting(DeviceSetting::LedCurveLinear); break;
    case Write::ColourStep: rig.page.stepColour(true); break;
    case Write::TestPanel:
        rig.page.openTestPanel();
        if (rig.testPanelAddress)
            return {*rig.testPanelAddress};
        return {};
    }
    rig.page.waitForSingleActions();
    return addressed(rig.gateway.writtenValues(25));
}

// Whether the write sends frames to this luminaire at all (colours only to tunable white).
bool reaches(Write w, int address) { return w != Write::ColourStep || address == 17; }

struct Move {
    const char* way;
    int from; // the row read first
    int to;   // the row selected after the move
    std::function<void(Rig&)> move;
};

std::vector<Move> moves()
{
    const auto key = [](Qt::Key k) { return [k](Rig& rig) { QTest::keyClick(rig.list(), k); }; };
    return {
        {"mouse click", 1, 0, [](Rig& rig) { rig.click(0); }},
        {"arrow up", 1, 0, key(Qt::Key_Up)},
        {"arrow down", 1, 2, key(Qt::Key_Down)},
        {"Home", 2, 0, key(Qt::Key_Home)},
        {"End", 0, 2, key(Qt::Key_End)},
        {"Page Up", 2, 0, key(Qt::Key_PageUp)},
        {"Page Down", 0, 2, key(Qt::Key_PageDown)},
        {"type-ahead", 1, 2, [](Rig& rig) { QTest::keyClicks(rig.list(), QStringLiteral("[A18")); }},
        {"set by the program", 1, 0, [](Rig& rig) { rig.page.selectRow(0); }},
    };
}

const int RowAddress[] = {15, 17, 18};

} // namespace

// Read a luminaire, move the selection, write: at once, the frames go to the luminaire the pane
// shows (or nowhere while the new one is read); once the selection is read, as a click would,
// only to the newly selected luminaire.
TEST(LuminaireSelection, EveryWriteGoesToTheLuminaireThePaneShows)
{
    for (const Move& m : moves()) {
        for (Write w : AllWrites) {
            SCOPED_TRACE(std::string(m.way) + ", " + name(w));
            Rig rig;
            rig.read(m.from);
            ASSERT_EQ(rig.shown(), RowAddress[m.from]);
            rig.list()->setFocus();
            m.move(rig);
            ASSERT_EQ(rig.list()->currentIndex().row(), m.to);

            const std::optional<int> before = rig.shown();
            const std::set<int> early = perform(rig, w);
            if (before) {
                EXPECT_TRUE(early.empty() || early == std::set<int>{*before});
            } else {
                EXPECT_TRUE(early.empty());
            }

            // The keyboard and the program read the new row as a click does.
            rig.settle();
            const int target = RowAddress[m.to];
            ASSERT_EQ(rig.shown(), target);
            EXPECT_EQ(rig.page.lastReadRow(), m.to);
            const std::set<int> frames = perform(rig, w);
            if (reaches(w, target)) {
                EXPECT_EQ(frames, std::set<int>{target});
            } else {
                EXPECT_TRUE(frames.empty());
            }
        }
    }
}

// The store of the report: A17 (tunable white) read, the Up arrow to A15 (device type 0),
// "Сохранить". Nothing of A17's colours goes anywhere, and A17 keeps its levels.
TEST(LuminaireSelection, AStoreAfterTheArrowKeyWritesNoSecondLuminaire)
{
    Rig rig;
    rig.read(1);
    rig.list()->setFocus();
    QTest::keyClick(rig.list(), Qt::Key_Up);
    EXPECT_TRUE(rig.page.readoutTimer().isActive()) << "the key reads A15 as a click does";
    EXPECT_TRUE(perform(rig, Write::Store).empty()) << "no store while A15 is being read";
    rig.settle();
    EXPECT_EQ(rig.page.label("lCG_dev_type1")->text(), QString::fromUtf8("Флуор.лампа"));
    EXPECT_EQ(perform(rig, Write::Store), std::set<int>{15});
    EXPECT_EQ(rig.gateway.gearAt(17)->settings().maxLevel, 250);
    EXPECT_EQ(rig.gateway.gearAt(15)->settings().maxLevel, 230);
}

// A new list and a profile load clear the pane and its reading: nothing is written until a
// luminaire is read again, and the row read last is read again even at the same index.
TEST(LuminaireSelection, ANewListClearsThePaneAndTheRowIsReadAgain)
{
    struct Case {
        const char* way;
        int row;       // read before, and clicked after
        int readAfter; // the luminaire at that row in the new list
        std::function<void(Rig&)> renew;
    };
    const Case cases[] = {
        // A15 leaves the line: row 0 is A17 in the new list.
        {"search", 0, 17,
         [](Rig& rig) {
             rig.gateway.gateway().line().removeDevice(0);
             rig.search();
         }},
        {"profile load", 1, 17, [](Rig& rig) { rig.loadProfile(); }},
    };
    for (const Case& c : cases) {
        for (Write w : AllWrites) {
            SCOPED_TRACE(std::string(c.way) + ", " + name(w));
            Rig rig;
            rig.read(c.row);
            c.renew(rig);
            EXPECT_FALSE(rig.page.reading().has_value());
            EXPECT_FALSE(rig.page.settingsPages()->isVisibleTo(&rig.page));
            EXPECT_TRUE(perform(rig, w).empty()) << "a pane with no reading writes nothing";

            rig.click(c.row);
            EXPECT_TRUE(rig.page.readoutTimer().isActive()) << "the row read last before the new list";
            rig.settle();
            ASSERT_EQ(rig.shown(), c.readAfter);
            const std::set<int> frames = perform(rig, w);
            if (reaches(w, c.readAfter)) {
                EXPECT_EQ(frames, std::set<int>{c.readAfter});
            } else {
                EXPECT_TRUE(frames.empty());
            }
        }
    }
}
