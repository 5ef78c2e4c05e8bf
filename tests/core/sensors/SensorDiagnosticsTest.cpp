// Diagnosis, live tuning and lux calibration of a Quadris channel, against the simulated sensor.
#include "QuadrisRig.h"
#include "common/ScriptedBus.h"

#include "core/dali/DaliFrames.h"
#include "core/procedure/BlockingDriver.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/SensorDiagnostics.h"
#include "core/sensors/SensorTuning.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::sensors;
using brisa::test::QuadrisRig;
using brisa::test::ScriptedBus;
using Kind = brisa::DaliReply::Kind;

namespace {

// Builds a QString from UTF-8 so the Cyrillic expectations compare as text.
QString u(const char* t) { return QString::fromUtf8(t); }

// Diagnostics on the rig's channel, with three tries per read.
SensorDiagnostics diagnosticsOf(QuadrisRig& rig)
{
    return SensorDiagnostics(rig.channel, [] { return 3; });
}

// Packs a DALI forward frame, with the address byte high and the data byte low.
std::uint16_t frame(std::uint8_t address, std::uint8_t data) { return static_cast<std::uint16_t>(address << 8 | data); }

} // namespace

// Each case sets the raw diagnostic values and checks the error codes, the five flagged rows and
// the verdict text.
TEST(SensorDiagnostics, ExamplesJudgedByTheLimits)
{
    struct Case {
        const char* keys;
        int address;
        QStringList errors;
        std::array<bool, 5> flagged;
        const char* verdict;
    };
    // Light values arrive as high and low bytes: [3, 232] is 3 * 256 + 232 = 1000, [2, 88] is 600,
    // [2, 188] is 700, [15, 255] is 4095, [11, 184] is 3000, [0, 100] is 100, and [19, 136] is
    // 5000.
    const Case cases[] = {
        // Motion: noise 15, rising 3, falling 20.
        {R"(, "motionDiagnostics": [15, 3, 20])", 20, {"#err_re01901011", "#err_re01901012"},
         {true, false, true, false, false}, "Проверка не пройдена"},
        {R"(, "motionDiagnostics": [40, 3, 15])", 20, {}, {}, "Проверка пройдена"},
        {R"(, "motionDiagnostics": [81, 3, 15])", 20, {"#err_re01901010"}, {true, false, false, false, false},
         "Проверка не пройдена"},
        // Light: 1000 / 600 (1000 >= 960), 1000 / 700, 4095 / 3000, 100 / 5000.
        {R"(, "lightDiagnostics": [3, 232, 2, 88])", 21, {"#err_re01901008"}, {true, true, false, false, false},
         "Проверка не пройдена"},
        {R"(, "lightDiagnostics": [3, 232, 2, 188])", 21, {}, {}, "Проверка пройдена"},
        {R"(, "lightDiagnostics": [15, 255, 11, 184])", 21, {"#err_re01901007"}, {true, true, false, false, false},
         "Проверка не пройдена"},
        {R"(, "lightDiagnostics": [0, 100, 19, 136])", 21, {"#err_re01901009", "#err_re01901007"},
         {true, true, false, false, false}, "Проверка не пройдена"},
    };
    for (const Case& c : cases) {
        QuadrisRig rig(c.keys);
        // diagnose returns nullopt only when nothing can be diagnosed. Every case here has a
        // connection, so a result is expected.
        const auto d = diagnosticsOf(rig).diagnose(c.address);
        ASSERT_TRUE(d) << c.keys;
        EXPECT_EQ(d->errors, c.errors) << c.keys;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(d->parameters[i].failed, c.flagged[i]) << c.keys << " row " << i + 1;
        EXPECT_EQ(d->verdictText(), u(c.verdict)) << c.keys;
        EXPECT_EQ(d->device, QStringLiteral("Quadris"));
        EXPECT_EQ(d->caption(), u("Диагностика [A%1]").arg(c.address));
        // The simulated sensor reports firmware 1.2 unless the keys say otherwise.
        EXPECT_EQ(d->firmware, QStringLiteral("1.2"));
    }
}

TEST(SensorDiagnostics, ParametersAndSubtypesOfBothChannels)
{
    // The noise comes from the first motion diagnostic value, 40, not from the "noise" key. The
    // trigger margin comes from the "motion" key.
    QuadrisRig rig(R"(, "noise": 30, "motion": 12, "motionDiagnostics": [40, 3, 15], "lightDiagnostics": [3, 232, 2, 188])");
    auto diagnostics = diagnosticsOf(rig);
    const auto motion = diagnostics.diagnose(20);
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->subtype, u("Датчик движения"));
    EXPECT_EQ(motion->parameters[0].name, u("Темновой шум:"));
    EXPECT_EQ(motion->parameters[1].value, 3);
    EXPECT_EQ(motion->parameters[2].name, u("Задержка среза:"));
    // The motion channel has no fourth parameter, and the row is marked absent.
    EXPECT_FALSE(motion->parameters[3].present);
    EXPECT_TRUE(motion->motionChannel);
    EXPECT_EQ(motion->noise, 40);
    EXPECT_EQ(motion->triggerMargin, 12);

    const auto light = diagnostics.diagnose(21);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->subtype, u("Датчик освещенности"));
    EXPECT_EQ(light->parameters[0].name, u("Яркость канала 1:"));
    // The channel brightnesses are the byte pairs combined: 1000 and 700.
    EXPECT_EQ(light->parameters[0].value, 1000);
    EXPECT_EQ(light->parameters[1].value, 700);
    EXPECT_FALSE(light->motionChannel);
}

// Addresses beyond the line and silent addresses are reported as unknown devices rather than
// failures.
TEST(SensorDiagnostics, UnknownDevicesAndAddressesOutsideTheLine)
{
    QuadrisRig rig;
    auto diagnostics = diagnosticsOf(rig);

    // Address 64 lies beyond the line, so nothing is sent and the caption carries no address.
    const auto far = diagnostics.diagnose(64);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->caption(), u("Диагностика"));
    EXPECT_EQ(far->verdict(), DiagnosisVerdict::UnknownDevice);
    EXPECT_TRUE(rig.frames().empty());

    const auto silent = diagnostics.diagnose(5); // nobody at A5
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->caption(), u("Диагностика [A5]"));
    EXPECT_EQ(silent->device, u("Неизвестное устройство"));
    EXPECT_EQ(silent->subtype, u("Неизвестный тип"));
    EXPECT_EQ(silent->firmware, QStringLiteral("--"));
    EXPECT_EQ(silent->verdictText(), u("Неизвестное устройство"));
    // An unknown device has its own verdict text and a grey colour.
    EXPECT_EQ(silent->verdictColour(), 0xC0C0C0u);

    // Without a gateway connection nothing is diagnosed and the window keeps what it showed.
    rig.access.setMode(ConnectionMode::Editor);
    // In editor mode diagnose returns nullopt, so the caller keeps what it already shows.
    EXPECT_FALSE(diagnostics.diagnose(20));
}

// The procedure form asks each step in a fixed order: the type (query 153, asked once), the
// firmware as two bank-0 reads starting at 9, the margin (query 160), then locations 16, 17 and
// 18.
TEST(SensorDiagnosticsProcedure, MotionChannelAskedStepByStepWithProgress)
{
    ScriptedBus bus;
    // Type 126 marks the motion channel here. 127 is used for the light channel in the cancel
    // test.
    bus.answer({126, 1, 4, 10, 40, 3, 15}); // type, firmware 1.4, margin, locations 16..18
    Diagnosis d;
    std::vector<int> progress;
    procedure::BlockingDriver(bus).run(diagnoseChannel(20, 3, d),
                                       [&](const procedure::Progress& p) { progress.push_back(p.done); });
    EXPECT_EQ(bus.asked, (QStringList{"query-once A20 153", "read A20 bank 0 at 9", "read-next A20", "query A20 160",
                                      "read A20 bank 0 at 16", "read A20 bank 0 at 17", "read A20 bank 0 at 18"}));
    EXPECT_EQ(d.firmware, QStringLiteral("1.4"));
    EXPECT_EQ(d.triggerMargin, 10);
    EXPECT_EQ(d.noise, 40);
    EXPECT_EQ(d.verdict(), DiagnosisVerdict::Passed);
    EXPECT_FALSE(d.cancelled);
    ASSERT_FALSE(progress.empty());
    // Progress ends at DiagnosisSteps and never goes backwards.
    EXPECT_EQ(progress.back(), DiagnosisSteps);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// A failed read of location 17 is retried up to the try count, and the reads of later locations
// still follow.
TEST(SensorDiagnosticsProcedure, FailedLocationReadIsAskedAgainAsAWholeGroup)
{
    struct Case {
        const char* name;
        std::vector<DaliReply> location17;
        std::optional<int> value;
        int reads;
    };
    const auto answer = DaliReply::answer(3);
    const auto of = [](Kind k) { return DaliReply::of(k); };
    // A lost or busy read is asked again, and the value is kept once it is answered. Three silent
    // reads use up all three tries. A bus fault stops the retries after one read.
    const Case cases[] = {
        {"link failure, then the answer", {of(Kind::LinkFailure), answer}, 3, 2},
        {"busy, then the answer", {of(Kind::GatewayBusy), answer}, 3, 2},
        {"silent three times", {of(Kind::NoAnswer), of(Kind::NoAnswer), of(Kind::NoAnswer)}, std::nullopt, 3},
        {"bus fault ends the reads", {of(Kind::BusFault)}, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        ScriptedBus bus;
        bus.answer({126, 1, 4, 10, 40});
        for (const DaliReply& r : c.location17)
            bus.replies.push_back(r);
        bus.answer({15}); // location 18
        Diagnosis d;
        procedure::BlockingDriver(bus).run(diagnoseChannel(20, 3, d));
        EXPECT_EQ(bus.asked.count(QStringLiteral("read A20 bank 0 at 17")), c.reads) << c.name;
        // parameters[1] is location 17, the rising delay.
        EXPECT_EQ(d.parameters[1].value, c.value) << c.name;
        EXPECT_EQ(d.parameters[2].value, 15) << c.name;
        if (c.value) {
            EXPECT_TRUE(d.unanswered.isEmpty()) << c.name;
        } else {
            // An unanswered parameter is named in unanswered, and the verdict is Failed.
            EXPECT_EQ(d.unanswered, QStringList{u("Задержка фронта:")}) << c.name;
            EXPECT_EQ(d.verdict(), DiagnosisVerdict::Failed) << c.name; // never passed without the value
        }
    }
}

// When the type query fails, none of the other queries is asked, and the verdict is UnknownDevice.
TEST(SensorDiagnosticsProcedure, UnansweredTypeAsksNothingElse)
{
    for (const Kind kind : {Kind::NoAnswer, Kind::LinkFailure}) {
        ScriptedBus bus;
        bus.add(kind);
        Diagnosis d;
        procedure::BlockingDriver(bus).run(diagnoseChannel(7, 3, d));
        EXPECT_EQ(bus.asked, QStringList{"query-once A7 153"});
        EXPECT_FALSE(d.type);
        // typeProblem holds the same text that describeReply gives for the failed reply.
        EXPECT_EQ(d.typeProblem, describeReply(DaliReply::of(kind)));
        EXPECT_EQ(d.verdict(), DiagnosisVerdict::UnknownDevice);
    }
}

// Cancelling stops the procedure at the next step. The reads that were skipped are not counted as
// unanswered, and nothing is judged.
TEST(SensorDiagnosticsProcedure, CancelEndsAtTheNextStepWithoutJudging)
{
    ScriptedBus bus;
    bus.answer({127, 1, 4, 3, 232, 2, 188});
    Diagnosis d;
    procedure::BlockingDriver driver(bus);
    driver.run(diagnoseChannel(21, 3, d), [&](const procedure::Progress& p) {
        // Step 2 is reached after the two firmware reads.
        if (p.done == 2) // after the firmware
            driver.cancel();
    });
    EXPECT_TRUE(d.cancelled);
    EXPECT_EQ(bus.asked.size(), 3); // type and firmware only
    EXPECT_TRUE(d.unanswered.isEmpty()); // cancelled reads are not "no answer" of the sensor
    EXPECT_FALSE(d.parameters[0].value);
}

// A live sample is judged against noise + margin = 40 + 10 = 50, so a level of 60 is a trigger.
TEST(SensorDiagnosticsProcedure, LiveSampleGapWhenUnanswered)
{
    Diagnosis d;
    d.address = 20;
    d.motionChannel = true;
    d.noise = 40;
    d.triggerMargin = 10;
    ScriptedBus bus;
    bus.answer({60});
    std::optional<LiveMotion> live;
    procedure::BlockingDriver(bus).run(sampleLiveMotion(d, live));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->level, 60);
    EXPECT_TRUE(live->triggered);
    bus.add(Kind::LinkFailure);
    // A failed sample resets live to nullopt instead of keeping the last level.
    procedure::BlockingDriver(bus).run(sampleLiveMotion(d, live));
    EXPECT_FALSE(live); // a gap, never a value
}

// The limit checks skip a missing value, but a missing value still makes the verdict Failed.
TEST(SensorDiagnostics, UnansweredParameterIsNeverJudgedAsAValueNorPassed)
{
    Diagnosis d;
    d.type = MotionChannelType;
    d.parameters[0] = {u("Темновой шум:"), std::nullopt, true, false};
    d.parameters[2] = {u("Задержка среза:"), 3, true, false};
    d.unanswered << d.parameters[0].name;
    checkMotionChannel(d);
    EXPECT_TRUE(d.errors.isEmpty()); // a missing noise is not "below 20"
    EXPECT_EQ(d.verdict(), DiagnosisVerdict::Failed);

    Diagnosis light;
    light.type = LightChannelType;
    light.parameters[0].value = 100;
    // Only channel 1 is set, so the pair of light channels is not compared and no error is raised.
    checkLightChannel(light); // channel 2 unknown: the pair is not judged
    EXPECT_TRUE(light.errors.isEmpty());
}

// The trigger line is noise 40 + margin 10 = 50, and a level counts as triggered only when it is
// strictly above it.
TEST(SensorDiagnostics, LiveMotionAgainstNoiseAndTrigger)
{
    QuadrisRig rig(R"(, "noise": 30, "motion": 10, "motionDiagnostics": [40, 3, 15])");
    auto diagnostics = diagnosticsOf(rig);
    const auto d = diagnostics.diagnose(20);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->triggerMargin, 10);

    rig.sensor().setState(QStringLiteral("motion"), QStringLiteral("51"));
    auto live = diagnostics.sampleLive(*d);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->level, 51);
    // The trigger is 50, and level 51 is above it.
    EXPECT_EQ(live->trigger, 50);
    EXPECT_TRUE(live->triggered);
    EXPECT_EQ(live->barHeight, 20);
    EXPECT_EQ(LiveMotion::markTop(50), 153 - 19);

    rig.sensor().setState(QStringLiteral("motion"), QStringLiteral("50"));
    live = diagnostics.sampleLive(*d);
    ASSERT_TRUE(live);
    // A level of exactly 50 does not trigger.
    EXPECT_FALSE(live->triggered);

    rig.access.setReadsFail(true);
    // Failing reads give no live sample.
    EXPECT_FALSE(diagnostics.sampleLive(*d));
}

// Opening the tuning marks the channel busy until close(). A sample counts as motion when it is
// strictly above the motion threshold: with noise 40 that is 60, so 61 is motion and 60 is not.
TEST(MotionTuning, SamplesAgainstThresholdPlusNoise)
{
    QuadrisRig rig(R"(, "noise": 40)");
    MotionTuning tuning(rig.channel, 20);
    tuning.open(20);
    EXPECT_TRUE(rig.channel.IsBusy());
    EXPECT_EQ(tuning.noise(), 40);
    // The noise line is drawn at 255 - 40 = 215.
    EXPECT_EQ(tuning.noiseLineTop(), 215);
    EXPECT_EQ(tuning.sliderHeight(), 240);

    rig.sensor().setState(QStringLiteral("motion"), QStringLiteral("61"));
    EXPECT_EQ(tuning.sample(), 61);
    EXPECT_TRUE(tuning.newestIsMotion());
    rig.sensor().setState(QStringLiteral("motion"), QStringLiteral("60"));
    tuning.sample();
    EXPECT_FALSE(tuning.newestIsMotion());
    // The newest sample is at index 0, so the earlier 61 has moved to index 1.
    EXPECT_TRUE(tuning.isMotion(tuning.samples()[1]));

    // Ten samples later every bar holds a sample taken since the opening; before that the older
    // slots stay empty.
    tuning.open(20);
    rig.sensor().setState(QStringLiteral("motion"), QStringLiteral("7"));
    for (int i = 0; i < 9; ++i)
        tuning.sample();
    EXPECT_FALSE(tuning.samples()[9].has_value());
    tuning.sample();
    EXPECT_EQ(tuning.samples()[9], 7);

    // Two silent asks push an empty slot, never a sample of 0, and no motion is judged from it.
    rig.access.setReadsFail(true);
    // A failed sample pushes an empty slot at the front, and the 7 moves to index 1.
    EXPECT_FALSE(tuning.sample());
    EXPECT_FALSE(tuning.samples()[0].has_value());
    EXPECT_EQ(tuning.samples()[1], 7);
    EXPECT_FALSE(tuning.newestIsMotion());
    EXPECT_FALSE(tuning.isMotion(std::nullopt));
    rig.access.setReadsFail(false);

    tuning.close();
    EXPECT_FALSE(rig.channel.IsBusy());
}

// takeSample asks at most twice. A cancel stops it after the first ask.
TEST(MotionTuning, SampleAskedTwiceThenAGap)
{
    QuadrisRig rig;
    MotionTuning tuning(rig.channel, 20);
    struct Case {
        const char* what;
        std::vector<DaliReply> replies;
        std::optional<int> sample;
        int asks;
    };
    const Case cases[] = {
        {"answered", {DaliReply::answer(61)}, 61, 1},
        {"lost, then answered", {DaliReply::of(Kind::LinkFailure), DaliReply::answer(7)}, 7, 2},
        {"silent twice", {DaliReply::of(Kind::NoAnswer), DaliReply::of(Kind::NoAnswer)}, std::nullopt, 2},
        {"cancelled", {DaliReply::of(Kind::Cancelled)}, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        ScriptedBus bus;
        bus.replies.assign(c.replies.begin(), c.replies.end());
        // The sample starts at -1, so each case proves the procedure overwrote it.
        std::optional<int> sample = -1;
        procedure::BlockingDriver(bus).run(tuning.takeSample(sample));
        EXPECT_EQ(sample, c.sample) << c.what;
        // The sample history records the same result, an empty slot rather than 0.
        EXPECT_EQ(tuning.samples()[0], c.sample) << c.what << ": a gap, never a 0";
        EXPECT_EQ(bus.asked.size(), c.asks) << c.what;
    }
}

TEST(MotionTuning, ThresholdSentFromTheSliderWithItsGeometry)
{
    QuadrisRig rig(R"(, "noise": 40)");
    MotionTuning tuning(rig.channel, 20);
    tuning.open(20);
    rig.access.clearLog();
    // The slider position 235 gives a threshold of 255 - 235 = 20. It is sent as DTR0 20 followed
    // by the power-on-level store twice.
    tuning.sendThreshold(235);
    EXPECT_EQ(tuning.threshold(), 20);
    const std::uint16_t setPowerOn = frame(20 << 1 | 1, dali::cmd::StoreDtrAsPowerOnLevel);
    EXPECT_EQ(rig.frames(), (std::vector<std::uint16_t>{frame(0xA3, 20), setPowerOn, setPowerOn}));
    EXPECT_EQ(rig.unit("motion")[QStringLiteral("powerOnLevel")].toInt(), 20);

    // The threshold line scales the slider position to the 215 px above the noise line: 235 * 215
    // / 255 = 198.
    EXPECT_EQ(tuning.thresholdLineTop(235), 235 * 215 / 255);
    // The caption 1 px below the line near the top (under 20), else 16 px above; the value 47 px
    // below the line. "Шумы" under the noise line.
    struct LabelCase {
        int lineTop, caption, value;
    };
    // For a line top below 20, the caption sits at top + 1; otherwise it sits at top - 16. The
    // value always sits at top + 47.
    for (const LabelCase& c : {LabelCase{0, 1, 47}, LabelCase{19, 20, 66}, LabelCase{20, 4, 67}, LabelCase{100, 84, 147}}) {
        SCOPED_TRACE(c.lineTop);
        EXPECT_EQ(MotionTuning::sensitivityLabelTop(c.lineTop), c.caption);
        EXPECT_EQ(MotionTuning::thresholdLabelTop(c.lineTop), c.value);
    }
    EXPECT_EQ(MotionTuning::noiseLabelTop(215), 218);
    // Near the bottom the noise label is held at 237 instead of 250 + 3.
    EXPECT_EQ(MotionTuning::noiseLabelTop(250), 237);

    // An unanswered noise draws no noise line.
    rig.access.setReadsFail(true);
    // A reopen whose noise read fails leaves the noise unknown, so no noise line is drawn and no
    // sample, even 255, counts as motion.
    tuning.open(20);
    EXPECT_FALSE(tuning.noise());
    EXPECT_FALSE(tuning.noiseLineTop());
    EXPECT_FALSE(tuning.isMotion(255));
}

TEST(LightTuning, IlluminanceSetpointAndWarning)
{
    QuadrisRig rig(R"(, "lux": 996, "setpoint": 400)");
    LightTuning tuning(rig.channel, 21);
    // The setpoint of 400 lux is stored as 100, so open returns the slider position 255 - 100 =
    // 155.
    EXPECT_EQ(tuning.open(), 155); // setpoint 100 -> slider 255 - 100
    // The illuminance value is lux / 4: 996 gives 249, and 1000 gives 250.
    EXPECT_EQ(tuning.value(), 249);
    EXPECT_FALSE(tuning.tooBright());
    rig.sensor().setState(QStringLiteral("lux"), QStringLiteral("1000"));
    EXPECT_TRUE(tuning.update());
    EXPECT_EQ(tuning.value(), 250);
    // A value of 250 (1000 lux) raises the too-bright warning, and 249 does not.
    EXPECT_TRUE(tuning.tooBright());
    EXPECT_EQ(LightTuning::luxText(250), u("1000 лк"));

    // The slider at the top: 1020 lux, DTR0 255.
    rig.access.clearLog();
    // Slider position 0 sends DTR0 255, which is 255 * 4 = 1020 lux.
    tuning.sendSetpoint(0);
    EXPECT_EQ(LightTuning::luxText(255 - 0), u("1020 лк"));
    EXPECT_EQ(rig.frames().front(), frame(0xA3, 255));
    EXPECT_EQ(LightTuning::setpointLabelTop(10), 13);
    // The setpoint label sits 3 px below the line near the top and 17 px above it further down.
    EXPECT_EQ(LightTuning::setpointLabelTop(100), 83);

    // An unanswered update keeps the previous value.
    rig.access.setReadsFail(true);
    // A failed update returns false and keeps the last value.
    EXPECT_FALSE(tuning.update());
    EXPECT_EQ(tuning.value(), 250);
    tuning.close();
    EXPECT_FALSE(rig.channel.IsBusy());
}

TEST(LuxCalibration, ReadingsLevelsArrowsAndResult)
{
    QuadrisRig rig(R"(, "calibrated": false)");
    LuxCalibration calibration(rig.channel, 21, 3);

    // parseLux clamps to 1000 and reports the corrected text. A decimal comma and empty input both
    // give no value.
    const auto over = LuxCalibration::parseLux(QStringLiteral("1001"));
    EXPECT_EQ(over.lux, 1000);
    EXPECT_EQ(over.corrected, QStringLiteral("1000"));
    // The level is lux / 4, so 1000 gives 250.
    EXPECT_EQ(LuxCalibration::level(1000), 250);
    EXPECT_FALSE(LuxCalibration::parseLux(QStringLiteral("12,5")).lux);
    EXPECT_FALSE(LuxCalibration::parseLux(QString()).lux);

    const auto run = [](DaliChannel& channel, procedure::Procedure p) { procedure::runOnChannel(channel, std::move(p)); };
    run(rig.channel, calibration.start());
    run(rig.channel, calibration.raise());
    run(rig.channel, calibration.lower());
    run(rig.channel, calibration.sendMaximum(800));
    run(rig.channel, calibration.sendMinimum(20));
    // Light unit A21 has the even address byte 42 for direct levels and 43 for commands. Group 3's
    // command byte is 0x80 + 3 * 2 + 1.
    const std::uint8_t light = 21 << 1;
    const std::uint8_t group3 = 0x80 + 3 * 2 + 1;
    // start sends command 201 to the light unit, and raise and lower send commands 1 and 2 to
    // group 3. The maximum and minimum go out as direct levels of lux / 4: 800 gives 200, and 20
    // gives 5.
    EXPECT_EQ(rig.frames(), (std::vector<std::uint16_t>{frame(light | 1, 201), frame(group3, 1), frame(group3, 2),
                                                        frame(light, 200), frame(light, 5)}));
    EXPECT_TRUE(calibration.calibrated());

    // The maximum below the minimum does not calibrate.
    QuadrisRig wrong(R"(, "calibrated": false)");
    // With no group, raise sends nothing, so only start and the two levels go out.
    LuxCalibration reversed(wrong.channel, 21, std::nullopt);
    run(wrong.channel, reversed.start());
    run(wrong.channel, reversed.raise()); // no group: nothing is sent
    run(wrong.channel, reversed.sendMaximum(20));
    run(wrong.channel, reversed.sendMinimum(800));
    EXPECT_EQ(wrong.frames().size(), 3u);
    // A maximum of 20 below a minimum of 800 leaves the unit uncalibrated.
    EXPECT_FALSE(reversed.calibrated());

    // A status query without an answer is a failed calibration, never a success.
    rig.access.setReadsFail(true);
    // calibrated() asks the sensor's status, and an unanswered query is reported as not
    // calibrated.
    EXPECT_FALSE(calibration.calibrated());
}

// run sleeps on the clock it is given: 4000, 2000 and 2500 ms, in that order.
TEST(LuxCalibration, WholeProcedureKeepsItsWaits)
{
    QuadrisRig rig(R"(, "calibrated": false)");
    LuxCalibration calibration(rig.channel, 21, std::nullopt);
    rig.clock.clearSleeps();
    ManualClock waits;
    EXPECT_TRUE(calibration.run(waits, 800, 20));
    EXPECT_EQ(waits.sleeps(), (std::vector<Milliseconds>{Milliseconds(4000), Milliseconds(2000), Milliseconds(2500)}));
    // After the run, status bit 0x04 is set on the simulated light unit.
    EXPECT_EQ(rig.unit("light")[QStringLiteral("status")].toInt() & 0x04, 0x04);
}
