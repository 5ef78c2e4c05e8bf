/*
 * Tests DeviceSearch on FakeNetworkRig, where start() takes the channel lock and resets the model,
 * and step() handles one address per call. Each step moves the model cursor from 0 to 63 and fills
 * the model's entry with presence, type, name and groups. The search ends by releasing the lock
 * and writing a status line that says whether it finished, was cancelled, or left addresses
 * unknown. The tests cover the normal run, cancel, a bus fault, link failures retried up to
 * LinkAttempts, a lost connection, and editor mode, where an OfflineStore answers instead of the
 * line.
 */
#include "FakeNetworkRig.h"

#include "core/dali/DaliChannel.h"
#include "core/network/DeviceSearch.h"
#include "core/network/NetworkModel.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::network;

namespace {

struct SearchRig : test::FakeNetworkRig {
    // step returns true 64 times, once per address, and then false. The lock must be free after
    // that last call.
    void runSearch()
    {
        ASSERT_TRUE(search.start());
        int steps = 0;
        while (search.step())
            ++steps;
        EXPECT_EQ(steps, 64);
        EXPECT_FALSE(channel.IsBusy());
    }
};

TEST(DeviceSearch, FindsDevicesWithGroupsAndHoldsTheLockMeanwhile)
{
    SearchRig rig;
    // Each entry maps an address to the gear's type and group mask, here type 6 with 0x0009 at A0
    // and type 127 with 0x8000 at A63.
    rig.gateway.devices = {{0, {6, 0x0009}}, {63, {127, 0x8000}}};
    ASSERT_TRUE(rig.search.start());
    EXPECT_TRUE(rig.channel.IsBusy());
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Идет поиск устройств. Пожалуйста, подождите..."));
    ASSERT_TRUE(rig.search.step());
    EXPECT_TRUE(rig.model.views().anyPresent); // listed after the first tick
    EXPECT_TRUE(rig.channel.IsBusy());
    // 64 steps make 100 percent, so one step gives 1 * 100 / 64 = 1 with integer division.
    EXPECT_EQ(rig.search.progress(), 1 * 100 / 64);
    rig.search.runToEnd();
    EXPECT_FALSE(rig.channel.IsBusy());
    EXPECT_EQ(rig.search.progress(), 100);
    EXPECT_EQ(rig.model.device(0), (DeviceEntry{true, 0, 6, QStringLiteral("LED-светильник"), 0x0009}));
    EXPECT_EQ(rig.model.device(63), (DeviceEntry{true, 63, 127, QStringLiteral("Датчик освещенности"), 0x8000}));
    EXPECT_EQ(rig.model.presentAddresses(), (std::vector<int>{0, 63}));
    EXPECT_FALSE(rig.model.useDefaultNames());
    // A finished search leaves the cursor back at 0, and it switches default names off.
    EXPECT_EQ(rig.model.cursor(), 0);
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Поиск завершен: найдено устройств: 2"));
}

// A cancel says what was found and that the list is not the whole line.
TEST(DeviceSearch, CancelSaysHowManyWereFoundAndThatTheListIsIncomplete)
{
    SearchRig rig;
    rig.gateway.devices = {{0, {6}}, {1, {6}}, {40, {6}}};
    ASSERT_TRUE(rig.search.start());
    // Ten steps cover addresses 0..9, so of A0, A1 and A40 only the first two are found before the
    // cancel.
    for (int i = 0; i < 10; ++i)
        rig.search.step();
    rig.search.cancel();
    rig.search.runToEnd();
    EXPECT_FALSE(rig.search.running());
    EXPECT_FALSE(rig.search.complete());
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Поиск прерван: найдено устройств: 2, список неполон"));
    EXPECT_EQ(rig.status.entries.back().colour, colours::Error);
}

TEST(DeviceSearch, DefaultNamesAfterCompilationThenUserNamesSurvive)
{
    SearchRig rig;
    rig.gateway.devices = {{3, {6}}, {4, {126}}};
    rig.model.setSavedName(3, QStringLiteral("Старое имя")); // from before a compilation
    rig.model.setUseDefaultNames(true);
    rig.runSearch();
    EXPECT_EQ(rig.model.device(3).name, QStringLiteral("LED-светильник"));
    // The first search ended with useDefaultNames off, so the user's saved name survives the
    // second search while A4 keeps its default name.
    EXPECT_EQ(rig.model.device(4).name, QStringLiteral("Датчик движения"));

    rig.model.device(3).name = QStringLiteral("Кабинет");
    rig.model.setSavedName(3, QStringLiteral("Кабинет"));
    rig.runSearch();
    EXPECT_EQ(rig.model.device(3).name, QStringLiteral("Кабинет"));
    EXPECT_EQ(rig.model.device(4).name, QStringLiteral("Датчик движения"));
}

TEST(DeviceSearch, DeviceAnsweringTypeButNotGroupsKeepsItsOldMask)
{
    SearchRig rig;
    // The third field set to false makes the gear answer with its type but not its groups. Both
    // group halves then fail, and the mask from before the search is kept.
    rig.gateway.devices = {{7, {6, 0xFFFF, false}}};
    rig.model.device(7).groups = 0x0004;
    rig.runSearch();
    EXPECT_TRUE(rig.model.device(7).present);
    EXPECT_EQ(rig.model.device(7).groups, 0x0004u);
    const std::vector<RecordingStatusLine::Entry> failures{
        {QStringLiteral("Не удалось считать группы 7...0 (A7)"), colours::Error},
        {QStringLiteral("Не удалось считать группы 8...15 (A7)"), colours::Error}};
    std::vector<RecordingStatusLine::Entry> seen;
    for (const auto& e : rig.status.entries)
        if (e.colour == colours::Error)
            seen.push_back(e);
    EXPECT_EQ(seen, failures);
    ASSERT_EQ(rig.prompts.messages.size(), 2u);
    EXPECT_EQ(rig.prompts.messages[0].text, QStringLiteral("Устройство DALI не ответило"));
}

TEST(DeviceSearch, BusFaultEndsTheSearchWithItsMessageAndReleasesTheLock)
{
    SearchRig rig;
    rig.gateway.devices = {{1, {6}}, {2, {6}}};
    rig.model.setPresent(1, 6, QStringLiteral("x"));
    // With a bus fault the first step ends the search: no frame is sent, all 64 addresses stay
    // unknown, and the present list that start() cleared stays empty.
    rig.gateway.busFault = 1;
    ASSERT_TRUE(rig.search.start());
    EXPECT_FALSE(rig.search.step()); // not an empty network: the search cannot run
    EXPECT_FALSE(rig.search.running());
    EXPECT_FALSE(rig.channel.IsBusy());
    EXPECT_TRUE(rig.search.endedByBusFault());
    EXPECT_FALSE(rig.search.complete());
    EXPECT_EQ(rig.search.unknownAddresses().size(), 64u);
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Внимание!!! Шина DALI неактивна или закорочена!"));
    EXPECT_TRUE(rig.model.presentAddresses().empty());
    EXPECT_TRUE(rig.gateway.frames().empty());
    EXPECT_TRUE(rig.prompts.messages.empty());
}

TEST(DeviceSearch, LinkFailureIsAskedAgainThenLeftUnknown)
{
    SearchRig rig;
    rig.gateway.devices = {{0, {6}}, {1, {6}}};
    ASSERT_TRUE(rig.search.start());
    rig.gateway.linkDown = true;
    // Each failed link attempt retries the same address. After LinkAttempts - 1 failures it is
    // still at 0, and the link coming back lets it finish normally.
    for (int i = 0; i < DeviceSearch::LinkAttempts - 1; ++i) {
        EXPECT_TRUE(rig.search.step());
        EXPECT_EQ(rig.model.cursor(), 0) << "the same address again";
    }
    rig.gateway.linkDown = false;
    rig.search.runToEnd();
    EXPECT_EQ(rig.model.presentAddresses(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(rig.search.complete());

    ASSERT_TRUE(rig.search.start());
    rig.gateway.linkDown = true;
    // LinkAttempts failures in a row give up on address 0, leave it unknown and move the cursor to
    // 1.
    for (int i = 0; i < DeviceSearch::LinkAttempts; ++i)
        rig.search.step();
    EXPECT_EQ(rig.model.cursor(), 1);
    rig.gateway.linkDown = false;
    rig.search.runToEnd();
    EXPECT_EQ(rig.model.presentAddresses(), std::vector<int>{1});
    EXPECT_EQ(rig.search.unknownAddresses(), std::set<int>{0});
    EXPECT_FALSE(rig.search.complete());
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Поиск не завершен: не удалось опросить адреса 0"));
}

TEST(DeviceSearch, RefusedWithoutConnectionAndRestartsFromZero)
{
    SearchRig rig;
    // Without a connection start() refuses, takes no lock, and step() has nothing to run.
    rig.gateway.currentMode = ConnectionMode::None;
    EXPECT_FALSE(rig.search.start());
    EXPECT_FALSE(rig.channel.IsBusy());
    EXPECT_FALSE(rig.search.step());

    rig.gateway.currentMode = ConnectionMode::Tcp;
    rig.gateway.devices = {{0, {6}}};
    ASSERT_TRUE(rig.search.start());
    rig.search.step();
    rig.search.step();
    // Starting again in the middle of a search resets the cursor to 0 and clears the addresses
    // already found.
    ASSERT_TRUE(rig.search.start());
    EXPECT_EQ(rig.model.cursor(), 0);
    EXPECT_TRUE(rig.model.presentAddresses().empty());
}

} // namespace

namespace {

TEST(DeviceSearch, ConnectionClosedMidwayStopsWithoutPhantomDevices)
{
    SearchRig rig;
    rig.gateway.devices = {{0, {6}}, {40, {6}}};
    ASSERT_TRUE(rig.search.start());
    for (int i = 0; i < 10; ++i)
        rig.search.step();
    rig.gateway.currentMode = ConnectionMode::None;
    EXPECT_FALSE(rig.search.step());
    EXPECT_FALSE(rig.search.running());
    EXPECT_FALSE(rig.channel.IsBusy());
    EXPECT_EQ(rig.model.presentAddresses(), std::vector<int>{0});
    EXPECT_FALSE(rig.search.complete());
    // Ten steps cover addresses 0..9, so the 54 addresses 10..63 stay unknown, and A40 is never
    // reported.
    EXPECT_EQ(rig.search.unknownAddresses().size(), 54u);
}

// The offline store of editor mode answers instead of the line.
class ProfileStore final : public OfflineStore {
public:
    std::map<int, std::pair<int, int>> devices; // address -> (type, groups)
    std::vector<std::tuple<int, int, int>> settings;
    // Query 153 answers with the stored type, while 192 and 193 give the low and high byte of the
    // groups mask. For 0x0100 that is 0x00 and 0x01, reassembled by the search as 0x0100. Unknown
    // addresses and other commands give no answer.
    std::optional<int> storeQuery(int address, int command) override
    {
        auto it = devices.find(address);
        if (it == devices.end())
            return std::nullopt;
        if (command == 153)
            return it->second.first;
        if (command == 192 || command == 193)
            return command == 192 ? it->second.second & 0xFF : it->second.second >> 8;
        return std::nullopt;
    }
    int storeSetting(int address, int command, int value) override
    {
        settings.emplace_back(address, command, value);
        // Each setting is only recorded and reported as done.
        return Done;
    }
};

TEST(DeviceSearch, EditorModeReadsTheProfileFromTheStore)
{
    SearchRig rig;
    ProfileStore profile;
    profile.devices = {{3, {125, 0x0100}}, {9, {255, 0x0001}}};
    rig.channel.setOfflineStore(profile);
    rig.gateway.currentMode = ConnectionMode::Editor;
    rig.runSearch();
    EXPECT_EQ(rig.model.device(3), (DeviceEntry{true, 3, 125, QStringLiteral("Датчик освещенности (HiRes)"), 0x0100}));
    EXPECT_EQ(rig.model.device(9), (DeviceEntry{true, 9, 255, QStringLiteral("Мультиустройство"), 0x0001}));
    EXPECT_EQ(rig.model.presentAddresses().size(), 2u);
    // In editor mode the search gets every answer from the store and writes nothing to the
    // gateway.
    EXPECT_TRUE(rig.gateway.writes.empty());
}

} // namespace
