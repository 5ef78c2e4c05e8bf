// Scenario files and the in-memory register access other subsystems test against.
#include "common/TestSupport.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::sim;

TEST(Scenario, ShippedScenariosDescribeTheirInstallations)
{
    const Scenario small = Scenario::fromFile(test::sourcePath(QStringLiteral("scenarios/small.json")));
    // small.json is expected to use instant timing and list five devices.
    EXPECT_TRUE(small.timing.instant());
    EXPECT_EQ(small.devices.size(), 5u);

    const Scenario demo = Scenario::fromFile(test::sourcePath(QStringLiteral("scenarios/demo-site.json")));
    EXPECT_FALSE(demo.timing.instant());
    auto gw = demo.build();
    std::map<int, int> byType;
    int photix = 0;
    int unaddressed = 0;
    std::vector<std::vector<int>> sensors;
    for (std::size_t i = 0; i < gw->line().deviceCount(); ++i) {
        // Devices are sorted into three groups: control gear by dynamic type, then the Photix and
        // Quadris kinds by their kind name.
        if (const auto* gear = dynamic_cast<const ControlGear*>(&gw->line().device(i))) {
            ++byType[gear->settings().deviceType];
            unaddressed += gear->shortAddress() ? 0 : 1;
        } else if (gw->line().device(i).kind() == QStringLiteral("photix")) {
            ++photix;
            EXPECT_EQ(gw->line().device(i).shortAddresses(), std::vector<int>{30});
        } else {
            EXPECT_EQ(gw->line().device(i).kind(), QStringLiteral("quadris"));
            sensors.push_back(gw->line().device(i).shortAddresses());
        }
    }
    EXPECT_EQ(byType, (std::map<int, int>{{0, 1}, {1, 3}, {4, 1}, {5, 2}, {6, 16}, {8, 2}, {255, 1}}));
    EXPECT_EQ(photix, 1);
    EXPECT_EQ(unaddressed, 4);
    // Order follows the line: the first Quadris holds 20 and 21, the second has no addresses yet.
    EXPECT_EQ(sensors, (std::vector<std::vector<int>>{{20, 21}, {}})) << "one Quadris addressed, one to commission";
    // The gateway's device type register reads 0x0201, the same value deviceType() gives in the
    // access tests.
    EXPECT_EQ(gw->readRegister(reg::DeviceType), 0x0201);
    EXPECT_EQ(gw->readRegister(reg::Relay2), 1);
}

TEST(Scenario, SameSeedSameRandomAddresses)
{
    // Same count, type, unaddressed flag and seed 5 must give each gear the same random address on
    // both lines.
    auto a = Scenario::withControlGear(3, 6, false, 5).build();
    auto b = Scenario::withControlGear(3, 6, false, 5).build();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<ControlGear&>(a->line().device(i)).randomAddress(),
                  static_cast<ControlGear&>(b->line().device(i)).randomAddress());
}

TEST(Scenario, BadInputIsRefusedWithTheFieldNamed)
{
    const std::pair<const char*, const char*> cases[] = {
        {"{", "not valid JSON"},
        {"[]", "must be a JSON object"},
        {R"({"gateway": {"unitId": 64}})", "unitId"},
        {R"({"gateway": {"ip": "10.0.6"}})", "ip"},
        {R"({"gateway": {"mac": "00:1A"}})", "mac"},
        {R"({"timing": {"mode": "fast"}})", "mode"},
        {R"({"timing": {"speed": 0}})", "speed"},
        {R"({"devices": {}})", "devices"},
        {R"({"devices": [{"kind": "toaster"}]})", "unknown kind"},
        {R"({"devices": [{"deviceType": 12}]})", "deviceType"},
        {R"({"devices": [{"shortAddress": 64}]})", "shortAddress"},
        {R"({"devices": [{"shortAddress": 60, "count": 5}]})", "past 63"},
        {R"({"devices": [{"minLevel": 200, "maxLevel": 100}]})", "minLevel"},
        {R"({"devices": [{"scenes": {"16": 3}}]})", "scenes"},
        {R"({"devices": [{"memory": {"0": {"300": 1}}}]})", "memory"},
        {R"({"devices": [{"randomAddress": "0x1000000"}]})", "randomAddress"},
        {R"({"seed": 1e30})", "seed"},                 // beyond any integer type: refused, never converted
        {R"({"seed": -1e300})", "seed"},
        {R"({"seed": 2.5})", "seed"},
        {R"({"devices": [{"shortAddress": 1e19}]})", "shortAddress"},
    };
    // Each input must throw ScenarioError whose message contains the expected field or phrase.
    for (const auto& [json, expected] : cases) {
        try {
            Scenario::fromJson(QByteArray(json));
            ADD_FAILURE() << "accepted: " << json;
        } catch (const ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << json << " -> " << e.what();
        }
    }
    // A file that cannot be opened also throws ScenarioError.
    EXPECT_THROW(Scenario::fromFile(QStringLiteral("/nonexistent/scenario.json")), ScenarioError);
}

TEST(InMemoryGatewayAccess, LogsEveryAccessInOrderAndVerifiesWrites)
{
    auto access = InMemoryGatewayAccess::withControlGear(1);
    EXPECT_EQ(access.deviceType(), 0x0201);
    // A verified write logs the write and then a read of the same register.
    EXPECT_EQ(access.writeRegister(25, 0x0199, true), 1);
    EXPECT_EQ(access.readRegister(26), 6);
    // Register 0 reads back 0x0201, not 5, so the verified write returns 0.
    EXPECT_EQ(access.writeRegister(0, 5, true), 0);   // read-only register: verification fails
    // An unknown register logs only the failed write, with no read back.
    EXPECT_EQ(access.writeRegister(200, 5, false), 0); // no such register
    using K = InMemoryGatewayAccess::Access::Kind;
    EXPECT_EQ(access.log(), (std::vector<InMemoryGatewayAccess::Access>{
                                {K::Write, 25, 0x0199, true}, {K::Read, 25, 0x0199, true}, {K::Read, 26, 6, true},
                                {K::Write, 0, 5, true}, {K::Read, 0, 0x0201, true}, {K::Write, 200, 5, false}}));
    EXPECT_EQ(access.writtenValues(25), (std::vector<std::uint16_t>{0x0199}));
    // The line holds one gear, so only index 0 is found.
    ASSERT_NE(access.gearAt(0), nullptr);
    EXPECT_EQ(access.gearAt(1), nullptr);
}

TEST(InMemoryGatewayAccess, FailureSwitchesAndModesWithoutExchange)
{
    auto access = InMemoryGatewayAccess::withControlGear(1);
    // Only the next read fails; the one after it succeeds.
    access.failNextReads(1);
    EXPECT_EQ(access.tryReadRegister(0), std::nullopt);
    EXPECT_EQ(access.tryReadRegister(0), 0x0201);
    access.setWritesFail(true);
    EXPECT_EQ(access.writeRegister(27, 1, false), 0);
    // Reading the gateway directly shows register 27 kept 0.
    EXPECT_EQ(access.gateway().readRegister(27), 0); // the failed write never arrived
    access.setWritesFail(false);
    access.setReadsFail(true);
    const RegisterImage before = access.image();
    EXPECT_FALSE(access.readRegisterImage());
    // A failed image read leaves the cached image as it was.
    EXPECT_EQ(access.image(), before);
    access.setReadsFail(false);
    EXPECT_TRUE(access.readRegisterImage());
    EXPECT_EQ(access.image()[0], 0x0201);

    access.clearLog();
    for (auto mode : {ConnectionMode::None, ConnectionMode::Editor}) {
        access.setMode(mode);
        // In these modes both calls return the mode's numeric value without reaching the gateway,
        // which the empty log confirms.
        EXPECT_EQ(access.writeRegister(25, 1, true), static_cast<int>(mode));
        EXPECT_EQ(access.readRegister(0), static_cast<int>(mode));
    }
    EXPECT_TRUE(access.log().empty());
}
