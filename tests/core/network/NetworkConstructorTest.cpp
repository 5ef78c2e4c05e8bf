/*
 * Tests NetworkConstructor, which edits a DALI line found by a search: renaming, moving a device
 * to a new short address, group membership, deletion, locating and name resets. Results are
 * checked through the frames written to a fake or simulated gateway, the NetworkModel entries and
 * views, the prompts and the status line. Each rig first lets a DeviceSearch read the whole line
 * and then clears the write log, so every frame list asserted afterwards belongs only to the
 * action under test. One test moves the constructor onto a worker thread and waits for its
 * operationEnded signal while the channel lock is held; the others check results straight after
 * each call.
 */
#include "FakeNetworkRig.h"

#include "core/dali/DaliChannel.h"
#include "core/network/DeviceSearch.h"
#include "core/network/NetworkConstructor.h"
#include "core/network/NetworkModel.h"
#include "core/platform/Prompts.h"
#include "core/platform/Clock.h"
#include "core/platform/StatusLine.h"
#include "core/shell/OperationLock.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::network;
using Frames = std::vector<std::uint16_t>;

namespace {

// Fixture that wires the FakeNetworkRig's model, channel, gateway, search, process, prompts and
// status into one NetworkConstructor. The base is built first, then this member, then the body, so
// the constructor exists before the devices are put on the line. A device such as {6, 0x0003}
// gives type 6 and group mask 0x0003, which the search copies into the model.
struct ConstructorRig : test::FakeNetworkRig {
    // The lambda returning 3 is the repeat count; the frame lists below show three repeated frames
    // where the comments speak of N attempts.
    NetworkConstructor constructor{model, channel, gateway, search, process, prompts, status, [] { return 3; }};

    // The line holds these devices and a search has read them.
    explicit ConstructorRig(std::map<int, test::FakeGateway::Device> devices)
    {
        gateway.devices = std::move(devices);
        // start followed by runToEnd runs the whole search now, so the model already holds the
        // present devices when the test body starts.
        search.start();
        search.runToEnd();
        // Dropping the search's frames leaves the log empty, so the test sees only the frames of
        // its own action.
        gateway.writes.clear();
    }
};

// Renames first so the test can check that the name and the saved name follow the device from 5 to
// 9, while both are cleared at 5.
TEST(NetworkConstructor, ChangeShortAddressFiveToNine)
{
    ConstructorRig rig({{5, {6, 0x0003}}});
    ASSERT_TRUE(rig.constructor.renameDevice(5, QStringLiteral("Кухня")));
    ASSERT_TRUE(rig.constructor.changeShortAddressOrSearch(5, 9));
    // The move is confirmed: the type at 9, then nothing at 5 in any of the N attempts.
    EXPECT_EQ(rig.gateway.frames(), (Frames{0x0B99, 0xA313, 0x0B80, 0x0B80, 0x1399, 0x0B99, 0x0B99, 0x0B99}));
    EXPECT_EQ(rig.model.device(9), (DeviceEntry{true, 9, 6, QStringLiteral("Кухня"), 0x0003}));
    EXPECT_EQ(rig.model.savedName(9), QStringLiteral("Кухня"));
    EXPECT_EQ(rig.model.device(5), DeviceEntry{});
    EXPECT_TRUE(rig.model.savedName(5).isEmpty());
    // The list text is rebuilt with the new address and the edited name.
    EXPECT_EQ(rig.model.views().all.front().text, QStringLiteral("[A9] [LED] Кухня"));
    // A successful move raises no prompt.
    EXPECT_TRUE(rig.prompts.messages.empty());
}

// Device 5 leaves the fake line after the search, so the move cannot be confirmed: the call fails,
// one error prompt is shown and a new search starts that still holds the channel lock when the
// call returns.
TEST(NetworkConstructor, AddressChangeOfAVanishedDeviceFailsAndSearchesAgain)
{
    ConstructorRig rig({{5, {6}}, {6, {6}}});
    rig.gateway.devices.erase(5); // gone since the search
    EXPECT_FALSE(rig.constructor.changeShortAddressOrSearch(5, 9));
    EXPECT_TRUE(rig.channel.IsBusy()) << "the search that follows holds the lock";
    EXPECT_EQ(rig.gateway.frames(), (Frames{0x0B99, 0x0B99, 0x0B99})); // N attempts, nothing stored
    EXPECT_EQ(rig.prompts.messages, (std::vector<PromptMessage>{{QStringLiteral("Не удалось изменить короткий адрес!"),
                                                                 QStringLiteral("Ошибка"), PromptIcon::Error}}));
    // Running that search to its end leaves only address 6 in the model.
    ASSERT_TRUE(rig.search.running());
    rig.search.runToEnd();
    EXPECT_EQ(rig.model.presentAddresses(), std::vector<int>{6});
    // Renaming the vanished device's row no longer does anything.
    EXPECT_FALSE(rig.constructor.renameDevice(5, QStringLiteral("x")));
    EXPECT_TRUE(rig.model.device(5).name.isEmpty());
}

// With runInBackground(true), addToGroup returns true as soon as the work starts on a worker
// thread. operationRunning and the channel's busy flag stay set until waitForOperation, and a
// second call made in that window is refused without touching device 6 in the model or on the
// line.
TEST(NetworkConstructor, InTheBackgroundTheLockIsHeldAndASecondActionIsRefused)
{
    ConstructorRig rig({{5, {6}}, {6, {6}}});
    rig.constructor.runInBackground(true);
    QSignalSpy ended(&rig.constructor, &NetworkConstructor::operationEnded);
    ASSERT_TRUE(rig.constructor.addToGroup(5, 2)); // started on the worker thread
    EXPECT_TRUE(rig.constructor.operationRunning());
    EXPECT_TRUE(rig.channel.IsBusy());
    EXPECT_FALSE(rig.constructor.addToGroup(6, 2)) << "one action at a time";
    rig.constructor.waitForOperation();
    ASSERT_EQ(ended.size(), 1);
    // The first signal argument is the operation's success flag.
    EXPECT_TRUE(ended[0][0].toBool());
    EXPECT_FALSE(rig.channel.IsBusy());
    EXPECT_EQ(rig.model.device(5).groups, 1u << 2);
    EXPECT_EQ(rig.model.device(6).groups, 0u);
    EXPECT_EQ(rig.gateway.devices[6].groups, 0u);

    // A failed one ends with its message and false, and releases the lock as well.
    rig.gateway.linkDown = true;
    ASSERT_TRUE(rig.constructor.removeFromGroup(5, 2));
    rig.constructor.waitForOperation();
    ASSERT_EQ(ended.size(), 2);
    EXPECT_FALSE(ended[1][0].toBool());
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Не удалось исключить устройство из группы"));
    EXPECT_EQ(rig.model.device(5).groups, 1u << 2);
    EXPECT_FALSE(rig.channel.IsBusy());
}

// Target 6 is held by another device, 5 is the device's own address, and 64 and -1 lie outside
// 0..63. Each is refused before any frame is written, and the fake line keeps both devices.
TEST(NetworkConstructor, AddressChangeRefusedOntoATakenOrInvalidAddress)
{
    ConstructorRig rig({{5, {6}}, {6, {6}}});
    for (int target : {6, 5, 64, -1})
        EXPECT_FALSE(rig.constructor.changeShortAddress(5, target)) << target;
    EXPECT_TRUE(rig.gateway.frames().empty());
    EXPECT_EQ(rig.gateway.devices.size(), 2u);
}

// In Editor mode changeShortAddress fails and the device stays present at 5.
TEST(NetworkConstructor, AddressChangeFailsInEditorMode)
{
    ConstructorRig rig({{5, {6}}, {40, {6}}});
    rig.gateway.currentMode = ConnectionMode::Editor;
    EXPECT_FALSE(rig.constructor.changeShortAddress(5, 9));
    EXPECT_TRUE(rig.model.device(5).present);
}

// Device 5 starts with mask 0x0100 (group 8). Adding group 1 sets bit 1, giving 0x0102, and the
// member list of the selected group 1 then holds the device.
TEST(NetworkConstructor, AddToGroupWritesTwiceAndReadsBack)
{
    ConstructorRig rig({{5, {6, 0x0100}}});
    rig.model.selectGroup(1);
    ASSERT_TRUE(rig.constructor.addToGroup(5, 1));
    const Frames expected{0xA300, 0x0B61, 0x0B61, 0x0BC0, 0x0BC1};
    EXPECT_EQ(rig.gateway.frames(), expected);
    EXPECT_EQ(rig.model.device(5).groups, 0x0102u);
    ASSERT_EQ(rig.model.views().groupMembers.size(), 1u);
    // Removing group 8 clears bit 8: 0x0102 becomes 0x0002.
    ASSERT_TRUE(rig.constructor.removeFromGroup(5, 8));
    EXPECT_EQ(rig.model.device(5).groups, 0x0002u);
}

TEST(NetworkConstructor, GroupReadBackFailureKeepsTheMask)
{
    ConstructorRig rig({{5, {6, 0x0000}}});
    // With answersGroups false the device stores the new bit but the read-back fails, so the model
    // keeps its old mask and an error entry goes to the status line.
    rig.gateway.devices[5].answersGroups = false;
    ASSERT_TRUE(rig.constructor.addToGroup(5, 2));
    EXPECT_EQ(rig.gateway.devices[5].groups, 0x0004); // the device has it
    EXPECT_EQ(rig.model.device(5).groups, 0u);        // the model could not confirm it
    EXPECT_EQ(rig.status.entries.back(),
              (RecordingStatusLine::Entry{QStringLiteral("Не удалось считать группы 8...15 (A5)"), colours::Error}));
}

// The type 126 device at 10 is a sensor ([SNS] in the model views). Putting it into a group emits
// quadrisMoved and a status hint once, while putting the type 6 device at 11 into a group emits
// nothing.
TEST(NetworkConstructor, MovingAQuadrisChannelAsksForAnUpdate)
{
    ConstructorRig rig({{10, {126}}, {11, {6}}});
    QSignalSpy moved(&rig.constructor, &NetworkConstructor::quadrisMoved);
    rig.constructor.addToGroup(11, 0);
    EXPECT_EQ(moved.size(), 0);
    rig.constructor.addToGroup(10, 0);
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Вы переместили датчик. Пожалуйста, нажмите 'Обновить'"));
}

TEST(NetworkConstructor, DeleteAsksThenClearsTheAddress)
{
    ConstructorRig rig({{5, {6, 0x0001}}});
    // No answer is queued, so the question comes back declined and nothing is written.
    EXPECT_FALSE(rig.constructor.deleteDevice(5)); // answered Cancel
    EXPECT_TRUE(rig.gateway.frames().empty());
    // Queuing true makes the next question accepted.
    rig.prompts.answers.push_back(true);
    ASSERT_TRUE(rig.constructor.deleteDevice(5));
    EXPECT_EQ(rig.prompts.questions.back().text,
              QStringLiteral("Вы уверены, что хотите удалить устройство из сети DALI?"));
    // The question is asked with No as the default answer.
    EXPECT_TRUE(rig.prompts.questions.back().defaultNo); // Enter keeps the device
    // Confirmed on the line: nothing answers at 5 any more.
    EXPECT_EQ(rig.gateway.frames(), (Frames{0xA3FF, 0x0B80, 0x0B80, 0x0B99, 0x0B99, 0x0B99}));
    // On the fake line the device loses its address: it leaves devices and joins unaddressed, and
    // the model entry and list are emptied.
    EXPECT_TRUE(rig.gateway.devices.empty());
    EXPECT_EQ(rig.gateway.unaddressed.size(), 1u);
    EXPECT_EQ(rig.model.device(5), DeviceEntry{});
    EXPECT_TRUE(rig.model.views().all.empty());
}

// locate depends on the device type. Type 6 at 5 sends two frames, and type 127 at 10 sends one
// frame and emits quadrisLocated. Type 42 at 12 and the empty address 20 send nothing.
TEST(NetworkConstructor, LocateByKind)
{
    ConstructorRig rig({{5, {6}}, {10, {127}}, {12, {42}}});
    QSignalSpy located(&rig.constructor, &NetworkConstructor::quadrisLocated);
    rig.constructor.locate(5);
    EXPECT_EQ(rig.gateway.frames(), (Frames{0xFF06, 0x0B05}));
    rig.gateway.writes.clear();
    rig.constructor.locate(10);
    EXPECT_EQ(rig.gateway.frames(), (Frames{0x15C8}));
    EXPECT_EQ(located.size(), 1);
    rig.gateway.writes.clear();
    rig.constructor.locate(12);
    rig.constructor.locate(20);
    EXPECT_TRUE(rig.gateway.frames().empty());
}

// In Editor mode, device renames, group renames and name resets are passed to the editor name
// sinks in call order, and the renames emit profileEdited.
TEST(NetworkConstructor, NamesAndEditorSinks)
{
    ConstructorRig rig({{5, {6}}, {6, {126}}});
    rig.gateway.currentMode = ConnectionMode::Editor;
    std::vector<std::pair<int, QString>> stored;
    std::vector<std::pair<int, QString>> groups;
    rig.constructor.setEditorNameSinks([&](int a, const QString& n) { stored.emplace_back(a, n); },
                                       [&](int g, const QString& n) { groups.emplace_back(g, n); });
    QSignalSpy edited(&rig.constructor, &NetworkConstructor::profileEdited);
    rig.constructor.renameDevice(5, QStringLiteral("Кухня"));
    rig.constructor.renameDevice(6, QStringLiteral("Вход"));
    rig.constructor.renameGroup(2, QStringLiteral("Холл"));
    // Two device renames plus one group rename make the three signals counted at this point.
    EXPECT_EQ(edited.size(), 3);
    EXPECT_EQ(rig.model.views().groupChooser[2], QStringLiteral("Группа №2 - Холл"));
    // resetDeviceName gives only device 5 its type's default name; 6 keeps its edited name.
    rig.constructor.resetDeviceName(5);
    EXPECT_EQ(rig.model.device(5).name, QStringLiteral("LED-светильник"));
    EXPECT_EQ(rig.model.device(6).name, QStringLiteral("Вход"));
    EXPECT_FALSE(rig.constructor.resetAllNames()); // declined
    rig.prompts.answers.push_back(true);
    EXPECT_TRUE(rig.constructor.resetAllNames());
    EXPECT_EQ(rig.model.device(6).name, QStringLiteral("Датчик движения"));
    EXPECT_EQ(rig.model.savedName(6), QStringLiteral("Датчик движения"));
    // One entry for each rename, one from resetDeviceName(5), then one for each device from the
    // accepted resetAllNames; the declined call sends nothing.
    const std::vector<std::pair<int, QString>> expected{{5, "Кухня"},          {6, "Вход"},
                                                        {5, "LED-светильник"}, {5, "LED-светильник"},
                                                        {6, "Датчик движения"}};
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(groups, (std::vector<std::pair<int, QString>>{{2, "Холл"}}));
}

} // namespace

namespace {

// With no connection, group and address changes are refused before any write, and the model mask
// stays 0x0003.
TEST(NetworkConstructor, NoConnectionChangesNothing)
{
    ConstructorRig rig({{5, {6, 0x0003}}, {6, {6}}});
    rig.gateway.currentMode = ConnectionMode::None;
    EXPECT_FALSE(rig.constructor.addToGroup(5, 4));
    EXPECT_EQ(rig.model.device(5).groups, 0x0003u);
    EXPECT_FALSE(rig.constructor.changeShortAddress(5, 9));
    EXPECT_TRUE(rig.gateway.writes.empty());
}

} // namespace

namespace {

// The constructor over the simulated gateway (a gear that keeps the send-twice rule).
struct SimConstructorRig {
    // One clock instance is handed to both the simulated gateway and the search.
    ManualClock clock;
    // The scenario puts one gear of device type 6 at short address 5.
    sim::InMemoryGatewayAccess gateway{sim::InMemoryGatewayAccess::fromScenario(
        sim::Scenario::fromJson(R"({"devices": [{"kind": "gear", "deviceType": 6, "shortAddress": 5}]})"), &clock)};
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    // Each member is built from members declared above it, so gateway, prompts and store must come
    // before the channel, and the channel before process, search and constructor.
    DaliChannel channel{gateway, prompts, store, [] { return 3; }};
    ProcessRecord process{channel.flags()};
    RecordingStatusLine status;
    NetworkModel model;
    DeviceSearch search{model, channel, gateway, process, status, clock};
    NetworkConstructor constructor{model, channel, gateway, search, process, prompts, status, [] { return 3; }};

    SimConstructorRig()
    {
        // The connection mode is set before the search runs; the log is cleared afterwards so only
        // the action's frames remain.
        gateway.setMode(ConnectionMode::Tcp);
        search.start();
        search.runToEnd();
        gateway.clearLog();
    }
};

// A frame of DTR0 and the STORE DTR AS SHORT ADDRESS pair, or its answer, lost: the three go
// again together, so no lone copy is left for the device to take as half a pair, and the move
// is confirmed on the line as usual.
TEST(NetworkConstructor, ALostFrameOfTheAddressPairSendsTheWholeGroupAgain)
{
    using Part = sim::RequestFaults::WritePart;
    // One lost frame: its value, whether the request or its answer is lost, and the frames
    // expected before the confirmation.
    struct Case {
        const char* what;
        std::uint16_t lost;
        Part part;
        Frames frames;
    };
    // Every case ends with the same confirming frames, which are appended after the case's own
    // list.
    const Frames confirm{0x1399, 0x0B99, 0x0B99, 0x0B99};
    const Case cases[] = {
        {"answer of the first STORE copy", 0x0B80, Part::Answer, {0x0B99, 0xA313, 0x0B80, 0xA313, 0x0B80, 0x0B80}},
        {"first STORE copy on its way", 0x0B80, Part::Request, {0x0B99, 0xA313, 0x0B80, 0xA313, 0x0B80, 0x0B80}},
        {"answer of DTR0", 0xA313, Part::Answer, {0x0B99, 0xA313, 0xA313, 0x0B80, 0x0B80}},
    };
    // A fresh rig for each case, so the fault armed in one case cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimConstructorRig rig;
        ASSERT_TRUE(rig.model.device(5).present);
        // Arms the simulator to lose the write of c.lost, on the request or on its answer as
        // c.part selects.
        rig.gateway.faults().loseWrites(25, c.lost, 1, c.part);
        EXPECT_TRUE(rig.constructor.changeShortAddress(5, 9));
        Frames expected = c.frames;
        expected.insert(expected.end(), confirm.begin(), confirm.end());
        EXPECT_EQ(rig.gateway.writtenValues(25), expected);
        // The gear is found at 9 and none is left at 5.
        ASSERT_NE(rig.gateway.gearAt(9), nullptr);
        EXPECT_EQ(rig.gateway.gearAt(5), nullptr);
        EXPECT_TRUE(rig.model.device(9).present);
    }
}

} // namespace
