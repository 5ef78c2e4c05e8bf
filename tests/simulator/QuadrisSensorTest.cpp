// The simulated Quadris: two logical units on the line answering the sensor's parameter map.
#include "simulator/Gateway.h"
#include "simulator/QuadrisSensor.h"
#include "simulator/Scenario.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace brisa::sim;

namespace {

// A line holding one Quadris (motion A20, light A21 unless the entry says otherwise), driven
// frame by frame at a bus time the test moves.
struct SensorLine {
    // The extra keys are spliced in before the closing brace, so they must start with a comma,
    // e.g. R"(, "threshold": 20)".
    explicit SensorLine(const char* extraKeys = "")
    {
        const QByteArray json = QByteArray(R"({"devices": [{"kind": "quadris", "motionAddress": 20, "lightAddress": 21)")
            + extraKeys + "}]}";
        gateway = Scenario::fromJson(json).build();
    }
    std::optional<std::uint8_t> send(std::uint16_t frame)
    {
        // The frame goes straight to the line at bus time `at`, bypassing the gateway registers;
        // each frame then moves time 20 ms on, keeping repeated frames inside the 100 ms pair
        // window.
        const BackwardFrame b = gateway->line().transmit(ForwardFrame{frame}, at);
        at += Milliseconds{20};
        if (b.kind == BackwardFrame::Kind::Garbled)
            return 0xEE; // the tests never expect this value from a sensor
        // A silent line gives nullopt, a single answer its byte.
        return b.answered() ? std::optional<std::uint8_t>(b.value) : std::nullopt;
    }
    std::optional<std::uint8_t> query(int address, int command)
    {
        // Address 20 gives address byte 41 (0x29), so query(20, 153) sends 0x2999.
        return send(static_cast<std::uint16_t>(((address * 2 + 1) << 8) | command));
    }
    // DTR0 first, then the command twice 20 ms apart; only the pair stores the value.
    void store(int address, int command, int value)
    {
        send(static_cast<std::uint16_t>(0xA300 | value));
        query(address, command);
        query(address, command);
    }
    // Device 0 is the Quadris because every scenario this helper builds holds only that entry.
    QuadrisSensor& sensor() { return static_cast<QuadrisSensor&>(gateway->line().device(0)); }

    std::unique_ptr<Gateway> gateway;
    // Starts at 1000 ms; tests may add to it to jump bus time ahead between frames.
    Milliseconds at{1000};
};

} // namespace

TEST(QuadrisSensor, TwoUnitsAnswerTheirTypesAndEachOthersAddress)
{
    SensorLine line;
    // Query 153 gets a different answer from each unit: 126 from the motion unit, 127 from the
    // light unit.
    EXPECT_EQ(line.query(20, 153), 126);
    EXPECT_EQ(line.query(21, 153), 127);
    // Query 206 on either unit answers the other unit's address, and 255 once the light unit has
    // none.
    EXPECT_EQ(line.query(20, 206), 21);
    EXPECT_EQ(line.query(21, 206), 20);
    EXPECT_EQ(line.sensor().shortAddresses(), (std::vector<int>{20, 21}));
    line.sensor().setState(QStringLiteral("lightAddress"), QStringLiteral("none"));
    EXPECT_EQ(line.query(20, 206), 255);
}

TEST(QuadrisSensor, SettingsFollowTheParameterMap)
{
    SensorLine line;
    // Working: SET MAX LEVEL with DTR0 0 / 254, only when sent twice.
    EXPECT_EQ(line.query(20, 144), 0x01);
    line.send(0xA300);
    line.query(20, 42);
    // One SET MAX LEVEL frame is not a pair, so bit 0 stays set.
    EXPECT_EQ(line.query(20, 144), 0x01) << "a single SET MAX LEVEL changes nothing";
    line.store(20, 42, 0);
    EXPECT_EQ(line.query(20, 144), 0x00);
    line.store(20, 42, 254);
    EXPECT_EQ(line.query(20, 144), 0x01);

    // Locate, sound indication and test mode toggle bits 1, 2, 3 of the motion channel.
    line.query(20, 200);
    line.query(20, 201);
    line.query(20, 202);
    // 0x01 | 0x02 | 0x04 | 0x08 = 0x0F; toggling bit 1 again gives 0x0F ^ 0x02 = 0x0D.
    EXPECT_EQ(line.query(20, 144), 0x0F);
    line.query(20, 200);
    EXPECT_EQ(line.query(20, 144), 0x0D);

    // Threshold, hold time and fade time, scenes 14 and 15 in the standard variables.
    line.store(20, 45, 77);
    line.store(20, 47, 2 * 3);
    line.store(20, 46, 5);
    line.store(20, 64 + 15, 200);
    line.store(20, 64 + 14, 30);
    EXPECT_EQ(line.query(20, 163), 77);
    // Query 165 packs command 46's value in the high nibble and command 47's in the low one: (5 <<
    // 4) | 6 = 0x56.
    EXPECT_EQ(line.query(20, 165), (5 << 4) | 6);
    // Scenes are stored with 64 + n and read with 176 + n, so 79 and 78 read back as 191 and 190.
    EXPECT_EQ(line.query(20, 191), 200);
    EXPECT_EQ(line.query(20, 190), 30);

    // Orienting time, sent twice after DTR0; 255 hours = never.
    line.store(20, 208, 3);
    line.store(20, 209, 45);
    EXPECT_EQ(line.query(20, 210), 3);
    EXPECT_EQ(line.query(20, 211), 45);
    line.send(0xA305);
    line.query(20, 208);
    // A single 208 after DTR0 = 5 is not a pair, so 3 stays.
    EXPECT_EQ(line.query(20, 210), 3) << "one 208 frame changes nothing";
    line.store(20, 208, 255);
    EXPECT_EQ(line.query(20, 210), 255);

    // Sound enable in bit 7 of the system failure level.
    line.store(20, 44, 0);
    EXPECT_EQ(line.query(20, 164), 0);

    // Light channel: setpoint, correction rate and mode.
    line.store(21, 45, 100);
    line.store(21, 47, 8);
    line.store(21, 43, 254);
    EXPECT_EQ(line.query(21, 163), 100);
    EXPECT_EQ(line.query(21, 165).value() & 0x0F, 8);
    EXPECT_EQ(line.query(21, 144), 0x01 | 0x04 | 0x08 | 0x20); // working, calibrated, constant light, correcting
    // Clearing the mode drops the constant light and correcting bits, leaving 0x01 | 0x04 = 0x05.
    line.store(21, 43, 0);
    EXPECT_EQ(line.query(21, 144), 0x01 | 0x04);
}

TEST(QuadrisSensor, SensedValuesAndTheStateCodeMoveWithTheControlCommands)
{
    SensorLine line(R"(, "threshold": 20, "noise": 40)");
    // Query 203 reports the configured noise of 40.
    EXPECT_EQ(line.query(20, 203), 40);
    EXPECT_EQ(line.query(20, 207), 0x00);
    ASSERT_EQ(line.sensor().setState(QStringLiteral("motion"), QStringLiteral("61")), QString());
    EXPECT_EQ(line.query(20, 160), 61);
    EXPECT_EQ(line.query(20, 15), 61);
    // The switch-on point is threshold + noise = 20 + 40 = 60; 61 is above it, and 60 below
    // switches the state back to 0x00.
    EXPECT_EQ(line.query(20, 207), 0x20) << "motion above threshold + noise switches the light on";
    line.sensor().setState(QStringLiteral("motion"), QStringLiteral("60"));
    EXPECT_EQ(line.query(20, 207), 0x00) << "instant timing: no hold time";
    line.store(21, 43, 254);
    // Putting the light unit into constant light mode changes the motion unit's state code to
    // 0x02.
    EXPECT_EQ(line.query(20, 207), 0x02);
    // An explicit state code overrides the derived one.
    line.sensor().setState(QStringLiteral("stateCode"), QStringLiteral("0x23"));
    EXPECT_EQ(line.query(20, 207), 0x23);

    line.sensor().setState(QStringLiteral("lux"), QStringLiteral("401"));
    EXPECT_EQ(line.query(21, 160), 100);
    line.sensor().setState(QStringLiteral("calibrated"), QStringLiteral("false"));
    // The same lux setting reads 100 while calibrated and 50 uncalibrated.
    EXPECT_EQ(line.query(21, 160), 50) << "raw reading";
    EXPECT_FALSE(line.query(21, 15)) << "the light channel has no live motion level";
    // setState returns an empty string on success and an error text for the out-of-range 300.
    EXPECT_NE(line.sensor().setState(QStringLiteral("motion"), QStringLiteral("300")), QString());
}

TEST(QuadrisSensor, HoldAndOrientingTimesRunOnBusTimeWithRealTiming)
{
    SensorLine line(R"(, "threshold": 10, "noise": 10, "hold": 0, "fadeTime": 0, "orientingMinutes": 1)");
    // Real timing makes hold and orienting time count in bus time, which the test moves through
    // `at`.
    line.gateway->line().setTiming(BusTiming{BusTiming::Mode::Real, 1.0});
    line.sensor().setState(QStringLiteral("motion"), QStringLiteral("100"));
    // A query lets the sensor see the motion level at the current bus time before motion drops.
    line.query(20, 144);
    line.sensor().setState(QStringLiteral("motion"), QStringLiteral("0"));
    EXPECT_EQ(line.query(20, 207), 0x20);
    line.at += Milliseconds{30'000};
    EXPECT_EQ(line.query(20, 207), 0x40) << "orienting light after 30 s of hold";
    line.at += Milliseconds{60'000};
    // 60 s further on, the one-minute orienting time is over and the state code returns to 0.
    EXPECT_EQ(line.query(20, 207), 0x00);
}

TEST(QuadrisSensor, LuxCalibrationTakesTwoReferences)
{
    SensorLine line(R"(, "calibrated": false)");
    const struct {
        int maximum;
        int minimum;
        bool calibrated;
    } cases[] = {{200, 5, true}, {5, 200, false}, {100, 100, false}};
    for (const auto& c : cases) {
        // Each case first sends 201 to the light unit, after which the calibrated bit reads 0.
        line.query(21, 201);
        EXPECT_EQ(line.query(21, 144).value() & 0x04, 0);
        // (21 * 2) << 8 leaves the command bit clear, so the reference travels as a direct level:
        // 200 gives 0x2AC8, the maximum first and the minimum second.
        line.send(static_cast<std::uint16_t>((21 * 2) << 8 | c.maximum));
        line.send(static_cast<std::uint16_t>((21 * 2) << 8 | c.minimum));
        EXPECT_EQ((line.query(21, 144).value() & 0x04) != 0, c.calibrated) << c.maximum << "/" << c.minimum;
    }
}

TEST(QuadrisSensor, MemoryBankHoldsTheIdentificationAndDiagnostics)
{
    SensorLine line(R"(, "model": "QDS1", "lens": "elliptic", "firmware": "2.7", "bootloader": "1.3", "im": "4.1",
                     "serial": "0123-4567-89AB-CDEF", "motionDiagnostics": [15, 3, 20], "lightMemory": {"16": 9})");
    // Selects bank 0 through DTR1 and the location through DTR0 before each read.
    auto read = [&](int address, int location) {
        line.send(0xC300);
        line.send(static_cast<std::uint16_t>(0xA300 | location));
        return line.query(address, 197);
    };
    EXPECT_EQ(read(20, 128), 2);
    EXPECT_EQ(read(20, 129), 1);
    EXPECT_EQ(read(20, 130), 0);
    EXPECT_EQ(read(20, 9), 2);
    // After reading location 9, DTR0 points at 10, so a bare query reads the next byte.
    EXPECT_EQ(line.query(20, 197), 7) << "READ MEMORY LOCATION advances DTR0";
    EXPECT_EQ(read(20, 131), 1);
    EXPECT_EQ(read(20, 133), 4);
    EXPECT_EQ(read(20, 11), 0x01);
    EXPECT_EQ(read(20, 15), 0x89);
    // Location 16 of the motion bank holds the first diagnostics entry.
    EXPECT_EQ(read(20, 16), 15) << "the diagnostics win over the serial";
    // The light unit's memory entry "16": 9 fills its location 16.
    EXPECT_EQ(read(21, 16), 9);
    EXPECT_EQ(read(21, 17), 0xCD);
    // setState can also write a single memory location by key.
    line.sensor().setState(QStringLiteral("motionMemory.17"), QStringLiteral("44"));
    EXPECT_EQ(read(20, 17), 44);
}

TEST(QuadrisSensor, BroadcastQueriesOfBothUnitsCollideWhenTheyDiffer)
{
    SensorLine line;
    // Different answers from the two units collide and come back as the garbled marker.
    EXPECT_EQ(line.send(0xFF00 | 153), 0xEE) << "126 and 127 at once";
    EXPECT_EQ(line.send(0xFF00 | 164), 0xFF) << "equal answers do not collide";
}

TEST(QuadrisSensor, CommissioningFindsBothUnits)
{
    // An unaddressed Quadris plus one gear already at A0.
    auto gateway = Scenario::fromJson(R"({"devices": [{"kind": "quadris"}, {"deviceType": 6, "shortAddress": 0}]})").build();
    ASSERT_EQ(gateway->line().deviceCount(), 2u);
    EXPECT_TRUE(gateway->line().device(0).shortAddresses().empty());
    // Register 30 = 1 starts a compilation, which the loop then polls for up to 20 reads until it
    // reads 0.
    gateway->writeRegister(30, 1);
    for (int i = 0; i < 20 && gateway->readRegister(30) != 0; ++i) {
    }
    EXPECT_EQ(gateway->readRegister(30), 0);
    // Register 31 reads 3: both sensor units plus the control gear.
    EXPECT_EQ(gateway->readRegister(31), 3);
    EXPECT_EQ(gateway->line().device(0).shortAddresses().size(), 2u);
}

TEST(QuadrisSensor, ScenarioEntriesAreCheckedAndDumped)
{
    const std::pair<const char*, const char*> bad[] = {
        {R"({"kind": "quadris", "motionAddress": 3, "lightAddress": 3})", "different short addresses"},
        {R"({"kind": "quadris", "model": "QDS9"})", "model"},
        {R"({"kind": "quadris", "lens": "square"})", "lens"},
        {R"({"kind": "quadris", "serial": "0123"})", "serial"},
        {R"({"kind": "quadris", "orientingHours": 30})", "orientingHours"},
        {R"({"kind": "quadris", "setpoint": 2000})", "setpoint"},
        {R"({"kind": "quadris", "mode": "auto"})", "mode"},
        {R"({"kind": "quadris", "motionDiagnostics": [1, 2, 3, 4, 5]})", "motionDiagnostics"},
    };
    for (const auto& [entry, expected] : bad) {
        try {
            // Parsing alone must reject each entry, before any gateway is built.
            Scenario::fromJson(QByteArray(R"({"devices": [)") + entry + "]}");
            ADD_FAILURE() << "accepted: " << entry;
        } catch (const ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << entry << " -> " << e.what();
        }
    }
    SensorLine line(R"(, "setpoint": 401, "mode": "constant-light", "lux": 800)");
    // The dump holds one object for each device, and for the Quadris nested "motion" and "light"
    // objects with that unit's state.
    const QJsonObject dump = line.gateway->dump()[QStringLiteral("devices")].toArray()[0].toObject();
    EXPECT_EQ(dump[QStringLiteral("kind")].toString(), QStringLiteral("quadris"));
    EXPECT_EQ(dump[QStringLiteral("motion")][QStringLiteral("shortAddress")].toInt(), 20);
    EXPECT_EQ(dump[QStringLiteral("light")][QStringLiteral("powerOnLevel")].toInt(), 100);
    EXPECT_EQ(dump[QStringLiteral("light")][QStringLiteral("actualLevel")].toInt(), 200);
    EXPECT_TRUE(dump[QStringLiteral("light")][QStringLiteral("constantLight")].toBool());
}
