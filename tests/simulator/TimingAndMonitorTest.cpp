// Real DALI timing of the simulated line (on a manual clock) and the monitor records.
#include "simulator/InMemoryGatewayAccess.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::sim;
using namespace std::chrono_literals;

namespace {

// Real bus timing is driven by the manual clock, so time passes only when the test advances it.
// speed scales every bus duration.
std::unique_ptr<Gateway> realGateway(ManualClock& clock, int devices, bool addressed = true, double speed = 1.0)
{
    Scenario s = Scenario::withControlGear(devices, 6, addressed);
    s.timing = BusTiming{BusTiming::Mode::Real, speed};
    return s.build(&clock);
}

} // namespace

TEST(RealTiming, QueryTakesAboutThirtyMillisecondsOfBusTime)
{
    struct Case {
        const char* what;
        std::uint16_t frame;
        double speed;
        std::chrono::milliseconds stillSending, done;
        std::uint16_t result;
    };
    // Each case brackets the end of a transaction: still Sending at stillSending and finished by
    // done. At ten times the speed, the answered window of 31..33 ms shrinks to 3..4 ms.
    const Case cases[] = {
        {"answered", 0x0199, 1.0, 31ms, 33ms, dali_state::Answer},
        {"unanswered", 0x0999, 1.0, 27ms, 29ms, dali_state::NoAnswer},
        {"answered, ten times faster", 0x0199, 10.0, 3ms, 4ms, dali_state::Answer},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        auto gw = realGateway(clock, 1, true, c.speed);
        gw->writeRegister(reg::DaliFrame, c.frame);
        // Right after the write, the frame is still on the line.
        EXPECT_EQ(gw->readRegister(reg::DaliState), dali_state::Sending) << c.what;
        clock.advance(c.stillSending);
        EXPECT_EQ(gw->readRegister(reg::DaliState), dali_state::Sending) << c.what;
        // Advances by the rest, so the total elapsed time is done: for the first case, 33 - 31 = 2
        // ms.
        clock.advance(c.done - c.stillSending);
        EXPECT_EQ(gw->readRegister(reg::DaliState), c.result) << c.what;
    }
}

TEST(RealTiming, FramesWrittenWhileBusyAreQueuedInOrder)
{
    ManualClock clock;
    auto gw = realGateway(clock, 1);
    // The line log collects each frame as it goes onto the line.
    std::vector<Gateway::LineRecord> sent;
    gw->setLineLog(&sent);
    // DTR0, the configuration command twice and a query, all written at once.
    for (std::uint16_t f : {0xA364, 0x012A, 0x012A, 0x01A1})
        gw->writeRegister(reg::DaliFrame, f);
    // 20 ms is shorter than one transaction measured above, so only the first frame has gone out.
    // No register is read here, so advance() brings the gateway up to the clock.
    clock.advance(20ms);
    gw->advance();
    EXPECT_EQ(sent.size(), 1u);
    // 200 ms more covers the three remaining frames, and the state read lets the gateway catch up.
    clock.advance(200ms);
    EXPECT_EQ(gw->readRegister(reg::DaliState), dali_state::Answer);
    ASSERT_EQ(sent.size(), 4u);
    // The queue keeps the written order: the configuration command follows DTR0.
    EXPECT_EQ(sent[1].frame, 0x012A);
    // The answer 100 is the 0x64 that the first frame placed in DTR0.
    EXPECT_EQ(gw->readRegister(reg::DaliAnswer), 100); // the queued pair came within 100 ms: taken
}

TEST(RealTiming, CompilationOfTwentyDevicesTakesSecondsAndCounts)
{
    ManualClock clock;
    // The devices are unaddressed, so compilation has to find each one on the bus.
    auto gw = realGateway(clock, 20, /*addressed=*/false);
    gw->writeRegister(reg::Compilation, compilation::Compiling);
    std::vector<int> counts;
    std::chrono::milliseconds elapsed{0};
    // Samples DevicesFound every 500 ms of clock time until compilation leaves Compiling or 600 s
    // have passed.
    while (gw->readRegister(reg::Compilation) == compilation::Compiling && elapsed < 600s) {
        counts.push_back(*gw->readRegister(reg::DevicesFound));
        clock.advance(500ms);
        elapsed += 500ms;
    }
    EXPECT_EQ(gw->readRegister(reg::Compilation), compilation::Finished);
    EXPECT_EQ(gw->readRegister(reg::DevicesFound), 20);
    // The search must take longer than 5 s but less than 180 s of bus time.
    EXPECT_GT(elapsed, 5s);
    EXPECT_LT(elapsed, 180s);
    // More than ten distinct counts show that the number rises in steps rather than jumping
    // straight to the total.
    EXPECT_GT(std::set<int>(counts.begin(), counts.end()).size(), 10u); // visible progress
}

namespace {
struct Recorded {
    explicit Recorded(int mode, int devices = 2)
    {
        // No clock or timing is set, so frames complete at once. The monitor mode is preset in the
        // registers before building.
        Scenario s = Scenario::withControlGear(devices);
        s.registers[reg::MonitorMode] = static_cast<std::uint16_t>(mode);
        gw = s.build();
        // The sink captures this, so a Recorded must stay where it was built. Records keep their
        // trailing CR.
        gw->setMonitorSink([this](const QByteArray& r) { records.push_back(QString::fromLatin1(r)); });
    }
    std::unique_ptr<Gateway> gw;
    QStringList records;
};
} // namespace

TEST(MonitorRecords, FullModeNamesSourceAddressAndCommand)
{
    Recorded r(0);
    // 0x87FF & 0x8705 is 0x8705, and 0xFF00 | 160 is 0xFFA0, a broadcast with command 160. Both
    // devices answer it, which gives the COLLISION record.
    for (std::uint16_t f : {0x0399, 0x0B90, 0x87FF & 0x8705, 0xFF00 | 160, 0x0AC8, 0xC106, 0x01EE, 0xA5FF, 0x0120})
        r.gw->writeRegister(reg::DaliFrame, f);
    EXPECT_EQ(r.records, (QStringList{
                             "REG25 A1 QUERY DEVICE TYPE\r", "ANSWER A1 6 (0x06)\r",
                             "REG25 A5 QUERY STATUS\r",
                             "REG25 G3 RECALL MAX LEVEL\r",
                             "REG25 ALL QUERY ACTUAL LEVEL\r", "ANSWER ALL COLLISION\r",
                             "REG25 A5 DAPC 200\r",
                             "REG25 ENABLE DEVICE TYPE 6\r",
                             "REG25 A0 DT6 QUERY DIMMING CURVE\r", "ANSWER A0 0 (0x00)\r",
                             "REG25 INITIALISE 255\r",
                             "REG25 A0 RESET\r",
                         }));
    // The gateway's own search is marked as such.
    r.records.clear();
    r.gw->writeRegister(reg::Compilation, compilation::Compiling);
    r.gw->readRegister(reg::Compilation); // instant timing: the start ...
    r.gw->readRegister(reg::Compilation); // ... and the first device
    ASSERT_FALSE(r.records.isEmpty());
    // The search starts by setting DTR0 to 255, and its frames are tagged SEARCH instead of REG25.
    EXPECT_EQ(r.records.first(), QStringLiteral("SEARCH DTR0 255\r"));
    EXPECT_TRUE(r.records.contains(QStringLiteral("SEARCH SEARCHADDRH 255\r")));
}

TEST(MonitorRecords, SimpleModeGivesTheCodes)
{
    Recorded r(1);
    r.gw->writeRegister(reg::DaliFrame, 0x0199);
    r.gw->writeRegister(reg::DaliFrame, 0xFF99);
    r.gw->writeRegister(reg::DaliFrame, 0xFE10);
    // Frames appear as four hex digits and answers as two. The broadcast query answered by both
    // devices shows XX, and the command FE10 has no answer line.
    EXPECT_EQ(r.records, (QStringList{"0199\r", "06\r", "FF99\r", "XX\r", "FE10\r"}));
}

TEST(MonitorRecords, NothingWhileTheBusIsFaulty)
{
    Recorded r(0);
    // With the bus fault set, a frame produces no monitor record at all.
    r.gw->setBusFault(true);
    r.gw->writeRegister(reg::DaliFrame, 0x0199);
    EXPECT_TRUE(r.records.isEmpty());
}

TEST(GatewaySettings, TakeEffectAfterCommitAndReboot)
{
    // Default scenario, whose TCP port setting starts at 1502.
    auto gw = Scenario{}.build();
    int reboots = 0;
    // Counts each reboot request the gateway accepts.
    gw->setRebootHandler([&] { ++reboots; });
    gw->writeRegister(reg::TcpPort, 1600);
    gw->writeRegister(reg::MonitorMode, 1);
    EXPECT_EQ(gw->readRegister(reg::TcpPort), 1600);     // shown at once (read-back works)
    // active() gives the value in force, while readRegister shows the pending edit.
    EXPECT_EQ(gw->active(reg::TcpPort), 1502);           // not in force yet
    gw->writeRegister(reg::Reboot, 85);                  // reboot without commit: edits are lost
    EXPECT_EQ(gw->readRegister(reg::TcpPort), 1502);
    gw->writeRegister(reg::TcpPort, 1600);
    gw->writeRegister(reg::Commit, 1);
    gw->writeRegister(reg::Reboot, 84);                  // not the reboot code
    // So far only the write of 85 has counted as a reboot.
    EXPECT_EQ(reboots, 1);
    gw->writeRegister(reg::Reboot, 85);
    EXPECT_EQ(reboots, 2);
    EXPECT_EQ(gw->active(reg::TcpPort), 1600);
    EXPECT_EQ(gw->active(reg::MonitorMode), 0);          // its edit was lost at the first reboot
    // Identity and state registers ignore writes; relays and spare registers keep them.
    gw->writeRegister(reg::DeviceType, 7);
    gw->writeRegister(reg::Relay1, 1);
    gw->writeRegister(40, 0xBEEF);
    EXPECT_EQ(gw->readRegister(reg::DeviceType), 0x0201);
    EXPECT_EQ(gw->readRegister(reg::Relay1), 1);
    EXPECT_EQ(gw->readRegister(40), 0xBEEF);
    // Addresses end at 63, so 64 gives no value.
    EXPECT_EQ(gw->readRegister(64), std::nullopt);
}
