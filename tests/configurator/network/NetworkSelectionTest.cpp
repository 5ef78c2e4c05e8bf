// The network page has no pane of read values: its actions go to the device the list shows
// selected, however the selection was made (mouse, keys, type-ahead, the program), and after a
// new list to none until a row is chosen again.
#include "integration/network/SimulatedNetwork.h"

#include "configurator/network/NetworkPage.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace brisa;

namespace {

// Collects the devices that the frames written to register 25 were addressed to. Only frames whose
// high byte is below 0x80 count, and the address is that byte shifted right by one. For example,
// frame 0x0500 has high byte 0x05 and gives address 2. Frames with a higher high byte are left
// out.
std::set<int> addressed(const std::vector<std::uint16_t>& frames)
{
    std::set<int> out;
    for (std::uint16_t f : frames)
        if ((f >> 8) < 0x80)
            out.insert((f >> 8) >> 1);
    return out;
}

// LED gear at A0..A3 (rows 0..3).
struct Rig : test::SimulatedNetwork {
    // Built after the base, so net and gateway exist before the page uses them.
    NetworkPage page{net, [this] { return gateway.mode(); }};

    Rig() : SimulatedNetwork([](ManualClock& c) { return sim::InMemoryGatewayAccess::withControlGear(4, 6, true, &c); })
    {
        page.resize(846, 500);
        page.show();
        net.search.start();
        net.search.runToEnd();
    }
    QListView* list() { return page.deviceList(); }
    QAction* action(const char* text)
    {
        for (QAction* a : page.deviceMenu()->actions())
            if (a->text() == QString::fromUtf8(text))
                return a;
        return nullptr;
    }
    // Clears the log first, so only the frames sent by this action are counted, and waits for the
    // background operation before reading them.
    std::set<int> perform(const char* text)
    {
        gateway.clearLog();
        // Only the delete asks a question; for the other actions the queued answer is unused and
        // is cleared afterwards so it cannot leak into a later prompt.
        prompts.answers.push_back(true); // the delete's question
        action(text)->trigger();
        net.constructor.waitForOperation();
        prompts.answers.clear();
        return addressed(gateway.writtenValues(25));
    }
};

// One way of changing the selection: the row selected before, the row expected after, and the
// input that makes the change.
struct Move {
    const char* way;
    int from;
    int to;
    std::function<void(QListView*)> move;
};

// Wraps one key press on the list as a Move action.
std::function<void(QListView*)> key(Qt::Key k)
{
    return [k](QListView* list) { QTest::keyClick(list, k); };
}

} // namespace

TEST(NetworkSelection, EveryActionGoesToTheSelectedDevice)
{
    // The page sizes are fixed in the rig, so Page Up and Page Down reach the first and last of
    // the four rows.
    const Move moves[] = {
        {"mouse click", 0, 2,
         [](QListView* l) {
             // The layout is forced so that visualRect() gives the real position of row 2 before
             // the click.
             l->doItemsLayout();
             QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualRect(l->model()->index(2, 0)).center());
         }},
        {"arrow down", 0, 1, key(Qt::Key_Down)},
        {"arrow up", 2, 1, key(Qt::Key_Up)},
        {"Home", 3, 0, key(Qt::Key_Home)},
        {"End", 0, 3, key(Qt::Key_End)},
        {"Page Up", 3, 0, key(Qt::Key_PageUp)},
        {"Page Down", 0, 3, key(Qt::Key_PageDown)},
        {"type-ahead", 0, 2, [](QListView* l) { QTest::keyClicks(l, QStringLiteral("[A2")); }},
        {"set by the program", 0, 2, [](QListView* l) { l->setCurrentIndex(l->model()->index(2, 0)); }},
    };
    const char* actions[] = {"Обнаружение", "Добавить в текущую группу DALI", "Удалить устройство"};
    for (const Move& m : moves) {
        for (const char* a : actions) {
            SCOPED_TRACE(std::string(m.way) + ", " + a);
            // A new rig for every pair, so each action starts on a fresh line and an untouched
            // log.
            Rig rig;
            rig.list()->setCurrentIndex(rig.list()->model()->index(m.from, 0));
            rig.list()->setFocus();
            m.move(rig.list());
            ASSERT_EQ(rig.page.selectedDevice(), m.to);
            EXPECT_EQ(rig.perform(a), std::set<int>{m.to});
        }
    }
}

TEST(NetworkSelection, ANewListLeavesNoDeviceToActOn)
{
    for (const char* a : {"Обнаружение", "Добавить в текущую группу DALI", "Удалить устройство"}) {
        SCOPED_TRACE(a);
        Rig rig;
        rig.list()->setCurrentIndex(rig.list()->model()->index(1, 0));
        rig.net.search.start();
        rig.net.search.runToEnd();
        // A new search clears the selection, so each action finds no device and sends no addressed
        // frame.
        EXPECT_EQ(rig.page.selectedDevice(), -1);
        EXPECT_TRUE(rig.perform(a).empty());
    }
}
