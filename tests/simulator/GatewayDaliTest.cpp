// DALI behaviour of the simulated gateway, driven through its registers in process.
#include "simulator/InMemoryGatewayAccess.h"

#include <gtest/gtest.h>

#include <set>

using namespace brisa;
using namespace brisa::sim;
using namespace std::chrono_literals;

namespace {

// Builds a command frame: the address byte is (address << 1) | 1, so cmd(1, 153) is 0x0399. A
// clear low bit would make the byte a direct level frame instead, as the DAPC frame further down
// shows.
constexpr std::uint16_t cmd(int address, int command) { return static_cast<std::uint16_t>((((address << 1) | 1) << 8) | command); }
constexpr std::uint16_t dtr0(int v) { return static_cast<std::uint16_t>(0xA300 | v); }

// A line of simulated control gear reached through the in-memory register access, with a manual
// clock so that bus time moves only when a test sleeps.
struct Bus {
    // `count` gear of device `type` are created; with `addressed` false they start without short
    // addresses, which the compilation tests rely on.
    explicit Bus(int count, bool addressed = true, int type = 6)
        : access(InMemoryGatewayAccess::withControlGear(count, type, addressed, &clock))
    {
    }
    // Sends a frame and returns register 24 and, when 3, the answer.
    std::optional<int> query(std::uint16_t frame)
    {
        send(frame);
        // Both NoAnswer and Garbled give nullopt here, so a caller cannot tell silence from a
        // collision without reading register 24 itself.
        if (access.readRegister(reg::DaliState) != dali_state::Answer)
            return std::nullopt;
        return access.readRegister(reg::DaliAnswer);
    }
    void send(std::uint16_t frame)
    {
        // With verification on, 1 means the frame register read back the value just written.
        EXPECT_EQ(access.writeRegister(reg::DaliFrame, frame, true), 1);
        // 25 ms per frame keeps two consecutive sends well inside the 100 ms window that the
        // configuration test shows a repeated command needs.
        clock.sleep(25ms);
    }
    // Configuration commands only take effect when the same frame arrives twice within 100 ms; two
    // sends put them 25 ms apart.
    void sendTwice(std::uint16_t frame)
    {
        send(frame);
        send(frame);
    }
    // The cast assumes device i is control gear, which holds for every line these tests build.
    ControlGear& gear(std::size_t i) { return static_cast<ControlGear&>(access.gateway().line().device(i)); }

    // Declared before `access` so that it is already constructed when the constructor hands its
    // address to the access object.
    ManualClock clock;
    InMemoryGatewayAccess access;
};

// An unset short address gives unaddressed gear; the seed is what the gear draws its random
// address from, so distinct seeds keep them apart during compilation.
std::unique_ptr<ControlGear> gear(std::optional<int> shortAddress, std::uint32_t seed)
{
    ControlGearSettings settings;
    settings.shortAddress = shortAddress;
    settings.seed = seed;
    return std::make_unique<ControlGear>(settings);
}

} // namespace

TEST(GatewayDali, QueryAnsweredAndUnanswered)
{
    Bus bus(2);
    EXPECT_EQ(bus.query(cmd(1, 153)), 6);             // device type of A1
    // The frame register keeps the last frame written.
    EXPECT_EQ(bus.access.readRegister(reg::DaliFrame), cmd(1, 153));
    EXPECT_EQ(bus.query(cmd(5, 153)), std::nullopt);  // nobody at A5
    EXPECT_EQ(bus.access.readRegister(reg::DaliState), dali_state::NoAnswer);
    // A broadcast query answered by both collides.
    bus.send(0xFF00 | 153);
    EXPECT_EQ(bus.access.readRegister(reg::DaliState), dali_state::Garbled);
}

TEST(GatewayDali, ConfigurationCommandNeedsTwoFramesWithin100ms)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint16_t, std::chrono::milliseconds>> frames; // frame, pause after
        int expectedMax;
    };
    const std::uint16_t setMax = cmd(0, 42);
    // Default max is 254: a single SET MAX keeps it, a pair 25 ms apart stores DTR0 = 200, a 120
    // ms gap breaks the pair, and so does a query to A1 between the two frames.
    const std::vector<Case> cases = {
        {"once", {{dtr0(200), 25ms}, {setMax, 25ms}}, 254},
        {"twice", {{dtr0(200), 25ms}, {setMax, 25ms}, {setMax, 25ms}}, 200},
        {"twice but too slow", {{dtr0(200), 25ms}, {setMax, 120ms}, {setMax, 25ms}}, 254},
        {"other frame between", {{dtr0(200), 25ms}, {setMax, 25ms}, {cmd(1, 144), 25ms}, {setMax, 25ms}}, 254},
    };
    for (const auto& c : cases) {
        Bus bus(2);
        for (const auto& [frame, pause] : c.frames) {
            // Written directly instead of through send so that each case chooses its own pause
            // after every frame.
            bus.access.writeRegister(reg::DaliFrame, frame, true);
            bus.clock.sleep(pause);
        }
        // The answer to 161 is compared with the max level the cases expect.
        EXPECT_EQ(bus.query(cmd(0, 161)), c.expectedMax) << c.what;
    }
}

TEST(GatewayDali, GroupsScenesAndLevels)
{
    Bus bus(2);
    bus.sendTwice(cmd(0, 96 + 3));   // ADD TO GROUP 3
    bus.sendTwice(cmd(0, 96 + 9));   // ADD TO GROUP 9
    bus.send(dtr0(120));
    bus.sendTwice(cmd(0, 64 + 5));   // SET SCENE 5 = 120
    // Group 3 is bit 3 of the low group byte, 0x08; group 9 is bit 9 - 8 = 1 of the high byte,
    // 0x02.
    EXPECT_EQ(bus.query(cmd(0, 192)), 0x08);
    EXPECT_EQ(bus.query(cmd(0, 193)), 0x02);
    EXPECT_EQ(bus.query(cmd(0, 176 + 5)), 120);
    // A1 never received SET SCENE, so it answers 255 for scene 5.
    EXPECT_EQ(bus.query(cmd(1, 176 + 5)), 255);

    // 3 << 9 is 0x0600, so the address byte is 0x87 (group flag 0x80, group 3 shifted, command bit
    // set); 21 is 16 + scene 5.
    bus.send(static_cast<std::uint16_t>(0x8100 | (3 << 9) | 21)); // GO TO SCENE 5 to group 3
    EXPECT_EQ(bus.query(cmd(0, 160)), 120);
    // A1 is not in group 3, so its level stays 0.
    EXPECT_EQ(bus.query(cmd(1, 160)), 0);

    bus.send(dtr0(50));
    bus.sendTwice(cmd(1, 43));        // SET MIN LEVEL 50
    // (1 << 9) | 10 is 0x020A: address byte 0x02 has its low bit clear, so 10 is a direct level
    // for A1.
    bus.send(static_cast<std::uint16_t>((1 << 9) | 10)); // DAPC 10 to A1: clamped to min, limit error
    EXPECT_EQ(bus.query(cmd(1, 160)), 50);
    // The mask keeps only bits 2 and 3 and ignores the rest of the status.
    EXPECT_EQ(bus.query(cmd(1, 144)).value() & 0x0C, 0x0C); // lamp on, limit error
}

TEST(GatewayDali, MemoryBankReadAdvancesDtr0)
{
    ControlGearSettings settings;
    settings.shortAddress = 4;
    settings.memory[0][9] = 2;
    settings.memory[0][10] = 7;
    settings.memory[0][255] = 60;
    Scenario scenario;
    scenario.addControlGear(settings);
    ManualClock clock;
    Bus bus(0);
    // The gear built from the scenario replaces the empty line, still driven by the bus's own
    // clock.
    bus.access = InMemoryGatewayAccess::fromScenario(scenario, &bus.clock);
    bus.send(0xC300);                 // DTR1 = bank 0
    bus.send(dtr0(9));
    EXPECT_EQ(bus.query(cmd(4, 197)), 2);
    // Each read returns the location DTR0 points at and then increments DTR0, so 9 is followed by
    // 10.
    EXPECT_EQ(bus.query(cmd(4, 197)), 7);
    bus.send(dtr0(255));
    EXPECT_EQ(bus.query(cmd(4, 197)), 60);
    bus.send(0xC305);                 // bank 5 does not exist
    EXPECT_EQ(bus.query(cmd(4, 197)), std::nullopt);
}

TEST(GatewayDali, ExtendedCommandsNeedTheirDeviceType)
{
    Bus bus(1);
    // DTR0 = 1 is the value SELECT DIMMING CURVE stores and query 238 reports back.
    bus.send(dtr0(1));
    bus.send(0xC106);                 // ENABLE DEVICE TYPE 6
    bus.sendTwice(cmd(0, 227));       // SELECT DIMMING CURVE linear
    // The test enables type 6 again before the query; no answer comes when the last enable named
    // type 5 or when the query directly follows another query.
    bus.send(0xC106);
    EXPECT_EQ(bus.query(cmd(0, 238)), 1);
    bus.send(0xC105);                 // wrong type: no answer
    EXPECT_EQ(bus.query(cmd(0, 238)), std::nullopt);
    EXPECT_EQ(bus.query(cmd(0, 238)), std::nullopt); // without enable: no answer
}

TEST(GatewayDali, BusFaultBlocksFrames)
{
    Bus bus(1);
    bus.access.gateway().setBusFault(true);
    EXPECT_EQ(bus.access.readRegister(reg::BusFault), 1);
    // While the fault is set the broadcast draws NoAnswer.
    bus.send(0xFF05);                 // RECALL MAX to all
    EXPECT_EQ(bus.access.readRegister(reg::DaliState), dali_state::NoAnswer);
    bus.access.gateway().setBusFault(false);
    // After the fault clears, A0 still answers level 0, so the RECALL MAX sent during the fault
    // never reached it.
    EXPECT_EQ(bus.query(cmd(0, 160)), 0);
}

namespace {
// Polls register 30 until the procedure ends; returns the final state and how many polls it took.
std::pair<int, int> runCompilation(Bus& bus, int command)
{
    // Written without verification because reading this register returns the procedure's state,
    // not the command.
    bus.access.writeRegister(reg::Compilation, static_cast<std::uint16_t>(command), false);
    for (int polls = 1; polls < 200; ++polls) {
        const int state = bus.access.readRegister(reg::Compilation);
        // The tests treat 0 (finished), 3 (stopped) and 6 (failed, as with a duplicate address) as
        // terminal.
        if (state == 0 || state == 3 || state == 6)
            return {state, polls};
        // Each poll moves the manual clock 500 ms; after 199 polls the helper gives up with state
        // -1.
        bus.clock.sleep(500ms);
    }
    return {-1, 200};
}

std::multiset<int> addresses(Bus& bus)
{
    // A multiset keeps duplicates, so comparing with {0..6} would catch two gear sharing an
    // address; unaddressed gear are left out.
    std::multiset<int> result;
    for (std::size_t i = 0; i < bus.access.gateway().line().deviceCount(); ++i)
        if (const auto a = bus.gear(i).shortAddress())
            result.insert(*a);
    return result;
}
} // namespace

TEST(GatewayCompilation, GivesUniqueAddressesAndCounts)
{
    Bus bus(7, /*addressed=*/false);
    bus.access.writeRegister(reg::Compilation, 1, false);
    std::vector<int> counts;
    // Reads in a tight loop without moving the clock and stops only on state 0, so each read must
    // let the procedure progress; every read also records the found count.
    for (int state = 1; state != 0;) {
        state = bus.access.readRegister(reg::Compilation);
        counts.push_back(bus.access.readRegister(reg::DevicesFound));
    }
    EXPECT_EQ(addresses(bus), (std::multiset<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(counts.back(), 7);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_GT(counts.size(), 3u); // progress was visible while running
}

TEST(GatewayCompilation, CompilationReplacesExistingAddresses)
{
    Bus bus(3);
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(bus.gear(i).shortAddress());
    // Bus(3) holds A0..A2; this fourth gear also claims A1, which a full compilation must resolve
    // into 0..3.
    bus.access.gateway().line().addDevice(gear(1, 99));
    EXPECT_EQ(runCompilation(bus, 1).first, 0);
    EXPECT_EQ(addresses(bus), (std::multiset<int>{0, 1, 2, 3}));
    EXPECT_EQ(bus.access.readRegister(reg::DevicesFound), 4);
}

TEST(GatewayCompilation, ExtensionKeepsExistingAddresses)
{
    Bus bus(3);
    bus.gear(0); // A0..A2 addressed
    ControlGearSettings fresh;
    fresh.seed = 1234;
    // The settings object is reused with a new seed, giving two unaddressed gear with different
    // random addresses.
    bus.access.gateway().line().addDevice(std::make_unique<ControlGear>(fresh));
    fresh.seed = 4321;
    bus.access.gateway().line().addDevice(std::make_unique<ControlGear>(fresh));
    // Move A1 away so that the extension must fill the gap first.
    bus.send(dtr0((10 << 1) | 1));
    bus.sendTwice(cmd(1, 128));
    ASSERT_EQ(bus.gear(1).shortAddress(), 10);

    // Command 2 addresses only gear without an address, taking free addresses from the bottom: the
    // gap at 1 and then 3, so two are found while 0, 2 and 10 stay.
    EXPECT_EQ(runCompilation(bus, 2).first, 0);
    EXPECT_EQ(bus.gear(0).shortAddress(), 0);
    EXPECT_EQ(bus.gear(1).shortAddress(), 10);
    EXPECT_EQ(bus.gear(2).shortAddress(), 2);
    EXPECT_EQ(addresses(bus), (std::multiset<int>{0, 1, 2, 3, 10}));
    EXPECT_EQ(bus.access.readRegister(reg::DevicesFound), 2);
}

TEST(GatewayCompilation, ExtensionFailsOnDuplicateAddress)
{
    Bus bus(2);
    // A second A1 next to the existing one plus one unaddressed gear: the extension ends in state
    // 6.
    bus.access.gateway().line().addDevice(gear(1, 77));
    bus.access.gateway().line().addDevice(gear(std::nullopt, 78));
    EXPECT_EQ(runCompilation(bus, 2).first, 6);
    EXPECT_FALSE(bus.gear(3).shortAddress()); // nothing was added
}

TEST(GatewayCompilation, StopGivesThreeAndTerminates)
{
    Bus bus(6, false);
    // Two reads after the start let the search get partway before it is stopped.
    bus.access.writeRegister(reg::Compilation, 1, false);
    bus.access.readRegister(reg::Compilation);
    bus.access.readRegister(reg::Compilation);
    // Writing 3 stops the procedure; verification succeeds because the register reads back 3.
    EXPECT_EQ(bus.access.writeRegister(reg::Compilation, 3, true), 1); // read back as 3
    const int found = bus.access.readRegister(reg::DevicesFound);
    EXPECT_GT(found, 0);
    EXPECT_LT(found, 6);
    EXPECT_EQ(bus.access.readRegister(reg::Compilation), 3);
    // Exactly the devices counted as found hold a short address when stopped.
    EXPECT_EQ(static_cast<int>(addresses(bus).size()), found);
    // After TERMINATE the devices ignore search commands again.
    bus.send(0xA9FF & 0xA900);
    EXPECT_EQ(bus.access.readRegister(reg::DaliState), dali_state::NoAnswer);
}
