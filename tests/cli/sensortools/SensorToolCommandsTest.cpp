// brisa-cli sensor diagnose, calibrate and watch over a DALI channel on the simulated Quadris.
#include "core/sensors/QuadrisRig.h"

#include "cli/SensorToolCommands.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace brisa;
using brisa::test::QuadrisRig;

namespace {

// Exit status plus captured streams of one sensor command.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Gives the command an Output bound to two string streams and returns its status together with
// everything it wrote; the lambda passed in picks the command and its arguments.
template <typename F>
Outcome run(F&& command)
{
    std::ostringstream out, err;
    cli::Output io{out, err};
    const int status = command(io);
    return {status, out.str(), err.str()};
}

} // namespace

TEST(SensorToolCommands, DiagnoseExitsOneOnAFailedCheck)
{
    QuadrisRig good(R"(, "motionDiagnostics": [40, 3, 15])");
    const Outcome passed = run([&](cli::Output& io) { return cli::runSensorDiagnose(good.channel, 3, 20, false, io); });
    EXPECT_EQ(passed.status, 0) << passed.err;
    EXPECT_NE(passed.out.find("Проверка пройдена"), std::string::npos) << passed.out;
    EXPECT_NE(passed.out.find("firmware 1.2"), std::string::npos) << passed.out;

    QuadrisRig bad(R"(, "lightDiagnostics": [0, 100, 19, 136])");
    const Outcome failed = run([&](cli::Output& io) { return cli::runSensorDiagnose(bad.channel, 3, 21, true, io); });
    EXPECT_EQ(failed.status, 1);
    // With true as the last argument, the failed checks are printed as a JSON errors array; status
    // 1 marks the failure.
    EXPECT_NE(failed.out.find(R"("errors":["#err_re01901009","#err_re01901007"])"), std::string::npos) << failed.out;

    // The same rig, asked with 5 instead of 21, also exits 1.
    const Outcome unknown = run([&](cli::Output& io) { return cli::runSensorDiagnose(bad.channel, 3, 5, false, io); });
    EXPECT_EQ(unknown.status, 1);
}

TEST(SensorToolCommands, CalibrateAndWatchWithTheirWaits)
{
    QuadrisRig rig(R"(, "calibrated": false, "noise": 40, "threshold": 20, "motion": 61)");
    ManualClock clock;
    const Outcome calibrated =
        run([&](cli::Output& io) { return cli::runSensorCalibrate(rig.channel, clock, 20, 800, 20, io); });
    EXPECT_EQ(calibrated.status, 0) << calibrated.err;
    // Calibration waits three times on the manual clock, which records each sleep without real
    // time passing.
    EXPECT_EQ(clock.sleeps().size(), 3u);

    // Swapping the last two numbers, 20 and 800 instead of 800 and 20, makes calibration fail with
    // status 1.
    const Outcome reversed =
        run([&](cli::Output& io) { return cli::runSensorCalibrate(rig.channel, clock, 21, 20, 800, io); });
    EXPECT_EQ(reversed.status, 1);

    // Drops the calibration sleeps so that only the ones from watch are counted.
    clock.clearSleeps();
    const Outcome watched = run([&](cli::Output& io) { return cli::runSensorWatch(rig.channel, clock, 20, 3, io); });
    EXPECT_EQ(watched.status, 0);
    EXPECT_EQ(watched.out, "level 61 noise 40 threshold 20 motion\nlevel 61 noise 40 threshold 20 motion\n"
                           "level 61 noise 40 threshold 20 motion\n");
    // Three readings with a 100 ms sleep between consecutive ones give two sleeps, with none after
    // the last reading.
    EXPECT_EQ(clock.sleeps(), (std::vector<Milliseconds>{Milliseconds(100), Milliseconds(100)}));

    // Once every read fails, watch exits 1.
    rig.access.setReadsFail(true);
    const Outcome silent = run([&](cli::Output& io) { return cli::runSensorWatch(rig.channel, clock, 20, 2, io); });
    EXPECT_EQ(silent.status, 1);
}
