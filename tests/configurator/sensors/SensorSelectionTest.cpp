// The Quadris and Photix pages write only to the device their pane shows: every way the selection
// can change (mouse, keys, type-ahead, the program, a new list) against every write of the page,
// checked on the frames the simulated gateway received.
#include "integration/network/SimulatedNetwork.h"

#include "configurator/sensors/PhotixPage.h"
#include "configurator/sensors/SensorPage.h"
#include "core/sensors/QuadrisSensor.h"
#include "core/sensors/SetupMode.h"
#include "simulator/QuadrisSensor.h"
#include "widgets/FlatButton.h"

#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace brisa;

namespace {

// The short addresses that the frames sent address one by one (group, broadcast and special
// commands name no single device).
std::set<int> addressed(const std::vector<std::uint16_t>& frames)
{
    // Collects each address once, so a write that sends several frames to the same device still
    // yields a one-element set. For example, a frame 0x2B10 has high byte 0x2B (43), which is
    // below 0x80, so it counts as address 43 >> 1 = 21. Frames whose high byte has the top bit set
    // are not collected.
    std::set<int> out;
    for (std::uint16_t f : frames)
        if ((f >> 8) < 0x80)
            out.insert((f >> 8) >> 1);
    return out;
}

// Frames go only where the pane allows. With nothing shown, any frame fails the check. With a
// device shown, either nothing was sent or every frame went to that one address: {21} passes for a
// shown 21, while {20, 21} or {20} fails.
bool within(const std::set<int>& frames, std::optional<int> shown)
{
    if (!shown)
        return frames.empty();
    return frames.empty() || frames == std::set<int>{*shown};
}

void click(QListView* list, int row)
{
    // Lays out the items first so that visualRect returns the row's real position even when the
    // view has not painted yet; otherwise the click could land outside any row.
    list->doItemsLayout();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
}

// A way to change a list's selection, from the row read first to another.
struct Move {
    // Names the way in the trace message, so a failure shows which kind of selection change caused
    // it.
    const char* way;
    // The row read and shown before the move; each move's from row is chosen so that its key
    // really changes the current row (Home starts from the last row, End from the first).
    int from;
    int to;
    std::function<void(QListView*)> move; // the program's selection: empty (the page's selectRow)
};

// Sends the key to the list itself, which the test focuses beforehand, so it goes through the
// view's own keyboard handling as a user's key press would.
std::function<void(QListView*)> key(Qt::Key k)
{
    return [k](QListView* list) { QTest::keyClick(list, k); };
}

// ---- the Quadris page -------------------------------------------------------------------------

// Two sensors: motion A20 / light A21, motion A22 / light A23. Rows 0..3 = A20..A23.
struct QuadrisRig : test::SimulatedNetwork {
    QuadrisRig()
        : SimulatedNetwork([](ManualClock& c) {
            return sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(R"({"devices": [
                {"kind": "quadris", "motionAddress": 20, "lightAddress": 21, "groups": [3], "lightGroups": [3]},
                {"kind": "quadris", "motionAddress": 22, "lightAddress": 23, "groups": [4], "lightGroups": [4]}]})"),
                                                            &c);
        })
    {
        // A fixed size gives the list room to lay out its rows, so mouse clicks and Page Up/Down
        // land on predictable rows.
        page.resize(846, 560);
        page.show();
        page.stateTimer().stop(); // the 2 s state queries are not the writes looked at here
        // Runs the whole search before any test starts, so the sensor list already holds the four
        // channels when the constructor returns.
        net.search.start();
        net.search.runToEnd();
    }
    QListView* list() { return page.sensorList(); }
    void settle()
    {
        // Does something only when the page has a readout pending. It fires the refresh by hand
        // and waits for the readout, so after settle() the pane shows whatever the current
        // selection asked for. With no refresh pending it changes nothing.
        if (page.refreshTimer().isActive()) {
            page.refreshTimer().stop();
            page.runReadout();
            page.waitForReadout();
        }
    }
    void read(int row)
    {
        // Selects the row the way the program does and then completes the readout at once, so the
        // pane shows that row's channel afterwards.
        page.selectRow(row);
        settle();
    }
    std::optional<int> shown() const
    {
        // nullopt means the pane has no reading. The tests compare this value against the frames'
        // addresses.
        return page.reading() ? std::optional<int>(page.reading()->address) : std::nullopt;
    }
    template <class T = FlatButton>
    T* control(const char* name)
    {
        // Looks the widget up by its object name. Most controls are FlatButtons, so that is the
        // default; check boxes, line edits and labels pass their own type.
        return page.findChild<T*>(QString::fromLatin1(name));
    }

    // A separate channel object that the QuadrisSensor below uses for its exchanges, apart from
    // the rig's own channel that the page and SetupMode receive.
    DaliChannel quadrisChannel{gateway, prompts, store, [] { return 3; }};
    sensors::QuadrisSensor quadris{quadrisChannel, process};
    sensors::SetupMode setup{channel};
    SensorPage page{{net, channel, quadris, setup, process, prompts, status, [this] { return gateway.mode(); },
                     [] { return true; }}};
};

struct QuadrisWrite {
    const char* control;
    // The test requires frames only when the target channel's kind equals this value. A write
    // marked 0 is checked only for where its frames go, never for whether any were sent.
    int kind; // the channel kind it belongs to (126 motion, 127 light), 0 both
    // Runs before the gateway log is cleared, so whatever it does is not counted as part of the
    // write.
    std::function<void(QuadrisRig&)> prepare;
};

const int QuadrisAddress[] = {20, 21, 22, 23};

std::vector<QuadrisWrite> quadrisWrites()
{
    // Builds a prepare step that fills a line edit, so a write that reads its value from the pane
    // has one to send.
    const auto edit = [](const char* name, const char* value) {
        return [name, value](QuadrisRig& rig) { rig.control<QLineEdit>(name)->setText(QString::fromLatin1(value)); };
    };
    const auto nothing = [](QuadrisRig&) {};
    return {
        {"bLocate", 0, nothing},
        {"bSnsOnOff", 0, nothing},
        {"bSetGroup", 0, nothing},
        {"cbQDSSoundEnable", 0, nothing},
        {"bQDSModeCL", 127, nothing},
        {"bQDSModeThr", 127, nothing},
        {"bSetLx", 127, edit("eLxVal", "200")},
        {"bCorrRate", 127, nothing},
        {"bPIRSns", 126, edit("ePIRThr", "40")},
        {"bPIRBrightness", 126, nothing},
        {"bPIRSetOrientLvl", 126, nothing},
        {"bPIROrientingTimeSet", 126, nothing},
        {"bPIRPeriod", 126, nothing},
        {"bPIRTune", 126, nothing},
        {"bPIRTest", 126, nothing},
    };
}

// Runs one write of the page (and, with readBack, the readout it asks for after it); the addresses
// its frames went to.
std::set<int> perform(QuadrisRig& rig, const QuadrisWrite& w, bool readBack = true)
{
    // Prepares first and clears the log afterwards, so the address set holds only frames caused by
    // the click and the readout that follows it.
    w.prepare(rig);
    rig.gateway.clearLog();
    // A check box is clicked for real, so its checked state changes as it would for a user.
    // Buttons get their clicked signal emitted directly instead.
    if (auto* box = rig.control<QCheckBox>(w.control))
        box->click();
    else
        emit rig.control(w.control)->clicked();
    // Lets the write's exchange finish before the log is read.
    rig.page.waitForReadout();
    if (readBack)
        rig.settle(); // the refresh after a write reads the same channel
    // Only frames logged under 25 are examined.
    return addressed(rig.gateway.writtenValues(25));
}

std::vector<Move> quadrisMoves()
{
    // Page Down starts from row 1 and lands on row 3, and the type-ahead text names A22, so that
    // move ends on row 2.
    return {
        {"mouse click", 0, 1, [](QListView* l) { click(l, 1); }},
        {"arrow down", 0, 1, key(Qt::Key_Down)},
        {"arrow up", 1, 0, key(Qt::Key_Up)},
        {"Home", 3, 0, key(Qt::Key_Home)},
        {"End", 0, 3, key(Qt::Key_End)},
        {"Page Up", 3, 0, key(Qt::Key_PageUp)},
        {"Page Down", 1, 3, key(Qt::Key_PageDown)},
        {"type-ahead", 0, 2, [](QListView* l) { QTest::keyClicks(l, QStringLiteral("[A22")); }},
        {"set by the program", 0, 1, {}},
    };
}

} // namespace

// Read a channel, move the selection, write: at once nothing goes to the newly selected channel
// (the pane is empty until it is read); once read, as a click would, the write goes only to it.
TEST(SensorSelection, QuadrisWritesGoToTheChannelThePaneShows)
{
    // Each pair of move and write gets a fresh rig, so frames, timers and the pane state of one
    // case cannot leak into the next.
    for (const Move& m : quadrisMoves()) {
        for (const QuadrisWrite& w : quadrisWrites()) {
            SCOPED_TRACE(std::string(m.way) + ", " + w.control);
            QuadrisRig rig;
            rig.read(m.from);
            ASSERT_EQ(rig.shown(), QuadrisAddress[m.from]);
            rig.list()->setFocus();
            // An empty move stands for a selection made by the program through selectRow, with no
            // input event at all.
            if (m.move)
                m.move(rig.list());
            else
                rig.page.selectRow(m.to);
            ASSERT_EQ(rig.list()->currentIndex().row(), m.to);

            // Taken right after the move and before any readout, so it is what the pane shows in
            // between; the test's comment says the pane is then empty.
            const std::optional<int> before = rig.shown();
            // Without the read-back, the settle below stays the first readout of the new row, so
            // the step after it shows that the move alone caused the read.
            EXPECT_TRUE(within(perform(rig, w, false), before));

            rig.settle();
            const int target = QuadrisAddress[m.to];
            ASSERT_EQ(rig.shown(), target) << "a keyboard selection reads like a click";
            EXPECT_EQ(rig.control<QLabel>("lSnsAddr")->text(), QStringLiteral("A%1").arg(target));
            const std::set<int> frames = perform(rig, w);
            EXPECT_TRUE(within(frames, target));
            // Rows 0..3 hold A20..A23 and motion channels have even addresses. For example, a move
            // to row 1 gives target 21, kind 127, so a light write such as bSetLx must send at
            // least one frame to 21.
            const int kind = target % 2 == 0 ? 126 : 127;
            if (w.kind == kind) {
                EXPECT_FALSE(frames.empty());
            }
        }
    }
}

// The report's case: A20 (motion) clicked, Down to A21 (light), a threshold of 40 set. The
// light channel's power-on level (its lux setpoint) stays.
TEST(SensorSelection, ThresholdAfterTheArrowKeyLeavesTheLightChannel)
{
    QuadrisRig rig;
    rig.read(0);
    // Reads the light channel's power-on level straight from the first simulated device, the one
    // with addresses 20 and 21, so the check does not depend on what the page shows.
    const auto light = [&rig] {
        return static_cast<sim::QuadrisSensor&>(rig.gateway.gateway().line().device(0))
            .state()[QLatin1String("light")]
            .toObject()[QLatin1String("powerOnLevel")]
            .toInt();
    };
    // Recorded before the key press, so the comparison at the end catches any change caused by the
    // threshold write.
    const int setpoint = light();
    rig.list()->setFocus();
    QTest::keyClick(rig.list(), Qt::Key_Down);
    EXPECT_TRUE(rig.page.refreshTimer().isActive()) << "the key reads A21 as a click does";
    EXPECT_EQ(rig.control<QLineEdit>("ePIRThr")->text(), QString()) << "nothing of A20 stays in the pane";
    rig.control<QLineEdit>("ePIRThr")->setText(QStringLiteral("40"));
    emit rig.control("bPIRSns")->clicked();
    rig.page.waitForReadout();
    // Completes the readout the key asked for, so the pane can be checked as showing A21.
    rig.settle();
    EXPECT_EQ(light(), setpoint);
    EXPECT_EQ(rig.shown(), 21);
    EXPECT_TRUE(rig.control<QWidget>("gbLight")->isVisible());
    EXPECT_FALSE(rig.control<QWidget>("gbPIR")->isVisible());
}

// A new list clears the pane and its reading; the row read before is read again on a click.
TEST(SensorSelection, ANewListClearsTheQuadrisPane)
{
    QuadrisRig rig;
    rig.read(1);
    // A second search produces a new list while row 1 is still shown.
    rig.net.search.start();
    rig.net.search.runToEnd();
    EXPECT_FALSE(rig.page.reading().has_value());
    EXPECT_FALSE(rig.control<QWidget>("gbLight")->isVisibleTo(&rig.page));
    for (const QuadrisWrite& w : quadrisWrites()) {
        SCOPED_TRACE(w.control);
        // No prepare step runs here, so line edits keep whatever the cleared pane holds; even so,
        // no write may send frames.
        EXPECT_TRUE(perform(rig, w, false).empty()) << "a pane with no reading writes nothing";
    }
    // Clicks the same row that was read before the new list, to show that the click reads it
    // again.
    click(rig.list(), 1);
    EXPECT_TRUE(rig.page.refreshTimer().isActive());
    rig.settle();
    EXPECT_EQ(rig.shown(), 21);
}

// ---- the Photix page --------------------------------------------------------------------------

namespace {

// Two Photix devices, A7 and A9 (rows 0 and 1), and a third at A11 (row 2).
struct PhotixRig : test::SimulatedNetwork {
    PhotixRig()
        : SimulatedNetwork([](ManualClock& c) {
            return sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(R"({"devices": [
                {"kind": "photix", "shortAddress": 7, "groups": [4], "setpoint": 1000, "lowLevel": 150, "highLevel": 40},
                {"kind": "photix", "shortAddress": 9, "groups": [5], "setpoint": 600, "lowLevel": 100, "highLevel": 30},
                {"kind": "photix", "shortAddress": 11, "groups": [6], "setpoint": 500}]})"),
                                                            &c);
        })
    {
        page.resize(846, 560);
        page.show();
        page.stateTimer().stop();
        net.search.start();
        net.search.runToEnd();
    }
    QListView* list() { return page.list(); }
    void settle()
    {
        // Fires the pending update and finishes its sequence, so the pane reflects the current
        // selection. Nothing happens when no update is pending.
        if (page.updateTimer().isActive()) {
            page.runUpdateTimer();
            page.finishSequence();
        }
    }
    void read(int row)
    {
        page.selectRow(row);
        settle();
    }
    std::optional<int> shown() const
    {
        return page.reading() ? std::optional<int>(page.reading()->address) : std::nullopt;
    }

    // Unlike the Quadris rig, the page talks only to this separate channel.
    DaliChannel photixChannel{gateway, prompts, store, [] { return 3; }};
    PhotixPage page{{net, photixChannel, process, status, prompts, [this] { return gateway.mode(); }}};
};

const int PhotixAddress[] = {7, 9, 11};

struct PhotixWrite {
    const char* name;
    std::function<void(PhotixPage&)> act;
};

std::vector<PhotixWrite> photixWrites()
{
    return {
        {"on/off", [](PhotixPage& p) { p.toggleWorking(); }},
        {"locate", [](PhotixPage& p) { p.locate(); }},
        {"group", [](PhotixPage& p) { p.setGroup(); }},
        {"sound", [](PhotixPage& p) { p.soundClicked(); }},
        {"constant light", [](PhotixPage& p) { p.setMode(true); }},
        {"fade time", [](PhotixPage& p) { p.setFadeTime(); }},
        {"correction rate", [](PhotixPage& p) { p.setCorrectionRate(); }},
        {"setpoint", [](PhotixPage& p) {
             // The setpoint and level writes read their value from a line edit, so it is filled
             // first.
             p.edit("ePtxThr")->setText(QStringLiteral("800"));
             p.setSetpointEntered();
         }},
        {"setpoint measured", [](PhotixPage& p) { p.setSetpointMeasured(); }},
        {"low level", [](PhotixPage& p) {
             p.edit("ePtxLowLvl")->setText(QStringLiteral("120"));
             p.setLowLevel();
         }},
        {"high level", [](PhotixPage& p) {
             p.edit("ePtxHighLvl")->setText(QStringLiteral("20"));
             p.setHighLevel();
         }},
        {"scenes", [](PhotixPage& p) { p.saveScenes(); }},
        {"calibration", [](PhotixPage& p) { p.startCalibration(); }},
    };
}

std::set<int> perform(PhotixRig& rig, const PhotixWrite& w)
{
    // Unlike the Quadris perform, this clears the log before the action, because each action fills
    // its own edits; it also reads nothing back.
    rig.gateway.clearLog();
    w.act(rig.page);
    // Finishes the page's exchange so that all its frames are in the log before it is read.
    rig.page.finishSequence();
    return addressed(rig.gateway.writtenValues(25));
}

std::vector<Move> photixMoves()
{
    // With three rows, Page Down from row 0 and the type-ahead A11 both land on row 2.
    return {
        {"mouse click", 0, 1, [](QListView* l) { click(l, 1); }},
        {"arrow down", 0, 1, key(Qt::Key_Down)},
        {"arrow up", 1, 0, key(Qt::Key_Up)},
        {"Home", 2, 0, key(Qt::Key_Home)},
        {"End", 0, 2, key(Qt::Key_End)},
        {"Page Up", 2, 0, key(Qt::Key_PageUp)},
        {"Page Down", 0, 2, key(Qt::Key_PageDown)},
        {"type-ahead", 0, 2, [](QListView* l) { QTest::keyClicks(l, QStringLiteral("[A11")); }},
        {"set by the program", 0, 1, {}},
    };
}

} // namespace

TEST(SensorSelection, PhotixWritesGoToTheDeviceThePaneShows)
{
    for (const Move& m : photixMoves()) {
        for (const PhotixWrite& w : photixWrites()) {
            SCOPED_TRACE(std::string(m.way) + ", " + w.name);
            PhotixRig rig;
            rig.read(m.from);
            ASSERT_EQ(rig.shown(), PhotixAddress[m.from]);
            rig.list()->setFocus();
            if (m.move)
                m.move(rig.list());
            else
                rig.page.selectRow(m.to);
            ASSERT_EQ(rig.list()->currentIndex().row(), m.to);

            const std::optional<int> before = rig.shown();
            // Writes here run right after the move and before any update is settled, so they may
            // address only the device shown before the move, or nothing.
            EXPECT_TRUE(within(perform(rig, w), before));

            rig.settle();
            const int target = PhotixAddress[m.to];
            ASSERT_EQ(rig.shown(), target) << "a keyboard selection reads like a click";
            EXPECT_EQ(rig.page.label("lPtxAddr")->text(), QStringLiteral("A%1").arg(target));
            const std::set<int> frames = perform(rig, w);
            // Stricter than the Quadris test: every Photix write must reach the shown device, and
            // only that one.
            EXPECT_EQ(frames, std::set<int>{target});
        }
    }
}

TEST(SensorSelection, ANewListClearsThePhotixPane)
{
    PhotixRig rig;
    rig.read(1);
    rig.net.search.start();
    rig.net.search.runToEnd();
    EXPECT_FALSE(rig.page.reading().has_value());
    // Hiding the tabs is how this page shows an empty pane.
    EXPECT_TRUE(rig.page.tabs()->isHidden());
    for (const PhotixWrite& w : photixWrites()) {
        SCOPED_TRACE(w.name);
        EXPECT_TRUE(perform(rig, w).empty()) << "a pane with no reading writes nothing";
    }
    click(rig.list(), 1);
    EXPECT_TRUE(rig.page.updateTimer().isActive());
    rig.settle();
    EXPECT_EQ(rig.shown(), 9);
}
