#include "common/ScriptedBus.h"
#include "core/dali/DaliChannel.h"
#include "core/luminaires/GearIdentity.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/procedure/BlockingDriver.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::luminaires;

namespace {

struct Rig {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel{gateway, prompts, store, [] { return 3; }};

    explicit Rig(const QByteArray& json)
        : gateway(sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(json), &clock))
    {
    }
    GearIdentity read(int address) { return readGearIdentity(channel, address, 3); }
};

} // namespace

// Bank 0 as the simulator serves it from the scenario's keys, for both layouts.
TEST(GearIdentity, ReadsBothLayoutsFromTheSimulator)
{
    Rig rig(R"({"devices": [
        {"kind": "gear", "shortAddress": 1, "gtin": 4012345678901, "serial": "0011-2233-4455-66AF", "firmware": "2.7"},
        {"kind": "gear", "shortAddress": 2, "versionNumber": 1, "gtin": 7, "serial": "DEADBEEF"},
        {"kind": "gear", "shortAddress": 3, "gtin": 99, "memory": {"0": {"3": 0, "4": 0, "5": 0, "6": 0, "7": 1, "8": 2}}}]})");

    const GearIdentity dali2 = rig.read(1);
    EXPECT_EQ(dali2.versionNumber, 8);
    EXPECT_FALSE(dali2.edition2009());
    EXPECT_EQ(dali2.gtin(), 4012345678901ULL);
    EXPECT_EQ(dali2.serialNumber(), QStringLiteral("00112233445566AF"));
    EXPECT_EQ(dali2.firmware(), QStringLiteral("2.7"));
    EXPECT_EQ(dali2.hardware(), QStringLiteral("1.0"));
    EXPECT_EQ(dali2.partVersion(102), QStringLiteral("2.0"));
    EXPECT_EQ(dali2.partVersion(103), QStringLiteral("нет")); // 0xFF: not implemented
    EXPECT_EQ(dali2.lastLocation(), 0x1A);
    EXPECT_EQ(dali2.controlGearUnits(), 1);

    const GearIdentity old = rig.read(2);
    EXPECT_TRUE(old.edition2009());
    EXPECT_EQ(old.gtin(), 7u);
    EXPECT_EQ(old.serialNumber(), QStringLiteral("DEADBEEF")); // four bytes, eight digits
    EXPECT_EQ(old.hardware(), std::nullopt);                 // not in the 2009 layout
    EXPECT_EQ(old.bytes[0x0F], std::nullopt);                // not asked past 0x0E

    // The "memory" key's bytes win over "gtin".
    EXPECT_EQ(rig.read(3).gtin(), 0x0102u);
}

// Locations past the last one the gear names, and a gear that does not answer at all: "--".
TEST(GearIdentity, UnansweredLocationsStayEmpty)
{
    Rig rig(R"({"devices": [
        {"kind": "gear", "shortAddress": 1, "gtin": 5, "memory": {"0": {"0": 14}}}]})");
    const GearIdentity shortBank = rig.read(1);
    EXPECT_EQ(shortBank.gtin(), 5u);
    EXPECT_EQ(shortBank.bytes[0x0E].has_value(), true);
    EXPECT_EQ(shortBank.bytes[0x0F], std::nullopt);
    EXPECT_EQ(shortBank.serialNumber(), std::nullopt); // 0x0F..0x12 never answered
    EXPECT_EQ(serialText(shortBank), QStringLiteral("--"));
    EXPECT_EQ(identityText(shortBank.hardware()), QStringLiteral("--"));

    const GearIdentity nobody = rig.read(9);
    EXPECT_FALSE(nobody.answered());
    EXPECT_EQ(gtinText(nobody), QStringLiteral("--"));
    EXPECT_EQ(nobody.versionNumber, std::nullopt);
}

// A lost read is never sent again alone: the location goes again with DTR1 and DTR0. A silent
// location is left empty and the next one is read with its DTRs set again.
TEST(GearIdentity, ResendsTheReadOnlyWithItsDtrs)
{
    test::ScriptedBus bus;
    bus.answer({8});                                // QUERY VERSION NUMBER
    bus.answer({0x1A, 0xFF, 0});                    // locations 0, 1, 2
    bus.add(DaliReply::Kind::LinkFailure);          // location 3: the read was lost
    bus.answer({0, 0, 0, 0, 0, 1});                 // 3..8 (3 asked again with its DTRs)
    bus.add(DaliReply::Kind::NoAnswer);             // 9: silent
    for (int loc = 10; loc <= 0x1A; ++loc)
        bus.answer({loc});
    GearIdentity id;
    procedure::BlockingDriver(bus).run(readGearIdentity(4, 3, id));

    const QStringList& asked = bus.asked;
    ASSERT_GE(asked.size(), 8);
    EXPECT_EQ(asked[0], QStringLiteral("query A4 151"));
    EXPECT_EQ(asked[1], QStringLiteral("read A4 bank 0 at 0"));
    EXPECT_EQ(asked[2], QStringLiteral("read-next A4"));
    EXPECT_EQ(asked[4], QStringLiteral("read-next A4"));       // location 3, lost
    EXPECT_EQ(asked[5], QStringLiteral("read A4 bank 0 at 3")); // again with DTR1 and DTR0
    EXPECT_EQ(asked[6], QStringLiteral("read-next A4"));
    EXPECT_TRUE(asked.contains(QStringLiteral("read A4 bank 0 at 10"))); // after the silent 9
    EXPECT_EQ(id.gtin(), 1u);
    EXPECT_EQ(id.bytes[9], std::nullopt);
    EXPECT_EQ(id.firmware(), std::nullopt);
    EXPECT_EQ(id.bytes[10], 10);
    EXPECT_EQ(id.bytes[0x1A], 0x1A);
}

// The gateway cannot deliver the query: the identity stays empty and nothing is read.
TEST(GearIdentity, CancelledRunLeavesItEmpty)
{
    test::ScriptedBus bus;
    bus.add(DaliReply::Kind::Cancelled);
    GearIdentity id;
    procedure::BlockingDriver(bus).run(readGearIdentity(4, 3, id));
    EXPECT_EQ(bus.asked.size(), 1);
    EXPECT_FALSE(id.answered());
}
