// The sensor tool windows over the simulated Quadris: diagnostics, motion and light tuning, lux
// calibration and sensor information. Timers are driven by hand.
#include "core/sensors/QuadrisRig.h"

#include "configurator/sensors/LuxCalibrationDialog.h"
#include "configurator/sensors/SensorDiagnosticsWindow.h"
#include "configurator/sensors/SensorTuningDialogs.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/QuadrisSensor.h"
#include "widgets/FlatButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace brisa;
using brisa::test::QuadrisRig;

namespace {

// Cyrillic literals in the expected texts are decoded as UTF-8.
QString u(const char* t) { return QString::fromUtf8(t); }
// Builds a 16-bit frame with the address byte high and the data byte low, the same layout the
// addressed() helper in the selection test reads back.
std::uint16_t frame(std::uint8_t address, std::uint8_t data) { return static_cast<std::uint16_t>(address << 8 | data); }

sensors::SensorDiagnostics diagnosticsOf(QuadrisRig& rig)
{
    return sensors::SensorDiagnostics(rig.channel, [] { return 3; });
}

} // namespace

TEST(SensorDiagnosticsWindow, ShowsTheVerdictRowsAndLiveMotion)
{
    QuadrisRig rig(R"(, "noise": 30, "motion": 10, "motionDiagnostics": [15, 3, 20])");
    auto diagnostics = diagnosticsOf(rig);
    SensorDiagnosticsWindow window(diagnostics, rig.process);
    window.open();
    window.diagnose(20);
    window.waitForDiagnosis();
    // The title names the address that was diagnosed.
    EXPECT_EQ(window.windowTitle(), u("Диагностика [A20]"));
    EXPECT_EQ(window.resultText(), u("Проверка не пройдена"));
    // Checks whether the error icon of a row is shown within the window, whatever the state of its
    // parents.
    const auto icon = [&](int row) { return window.findChild<QLabel*>(QStringLiteral("iDiaErr%1").arg(row))->isVisibleTo(&window); };
    EXPECT_TRUE(icon(1));
    EXPECT_FALSE(icon(2));
    EXPECT_TRUE(icon(3));
    auto* errors = window.findChild<QListWidget*>(QStringLiteral("cbDiaErr"));
    ASSERT_EQ(errors->count(), 2);
    EXPECT_EQ(errors->item(0)->text(), QStringLiteral("#err_re01901011"));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lParVal1"))->text(), QStringLiteral("15"));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lParVal4"))->text(), QString());

    // The live display runs while "Автообновление" is checked and the window is open.
    window.setLiveUpdate(true);
    EXPECT_TRUE(window.liveTimer().isActive());
    rig.sensor().setState(QStringLiteral("motion"), QStringLiteral("51"));
    window.liveTick();
    window.waitForDiagnosis();
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lPIRlvl"))->text(), QStringLiteral("51"));
    // Read from the device after a live tick, with the sensor's motion state set by hand just
    // before it.
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lPIRthr"))->text(), QStringLiteral("25")); // 15 + 10
    window.hide();
    // Hiding the window stops the live timer even while live update stays checked.
    EXPECT_FALSE(window.liveTimer().isActive());

    // "Обновить" repeats the last address; beyond the line the device is unknown.
    window.diagnose(64);
    window.waitForDiagnosis();
    EXPECT_EQ(window.windowTitle(), u("Диагностика"));
    EXPECT_EQ(window.resultText(), u("Неизвестное устройство"));
    EXPECT_FALSE(icon(1));

    // Without a gateway the window keeps what it shows.
    rig.access.setMode(ConnectionMode::Editor);
    // The mode switch leaves no gateway, so the title and text from the previous run stay
    // unchanged.
    window.diagnose(20);
    window.waitForDiagnosis();
    EXPECT_EQ(window.resultText(), u("Неизвестное устройство"));
}

TEST(SensorDiagnosticsWindow, RunsInTheBackgroundUnderTheLockAndCancelKeepsTheContent)
{
    QuadrisRig rig(R"(, "motionDiagnostics": [40, 3, 15])");
    auto diagnostics = diagnosticsOf(rig);
    SensorDiagnosticsWindow window(diagnostics, rig.process);
    window.open();
    window.diagnose(20);
    // diagnose() returns before the run ends and holds the process lock until waitForDiagnosis
    // lets it finish.
    EXPECT_TRUE(window.diagnosing());
    EXPECT_TRUE(rig.process.busy()); // nothing else talks to the bus meanwhile
    EXPECT_TRUE(rig.process.showProgress());
    window.waitForDiagnosis();
    EXPECT_FALSE(rig.process.busy());
    EXPECT_EQ(window.resultText(), u("Проверка пройдена"));

    // "Отмена" of the progress row: the run ends early and what was shown stays.
    window.diagnose(21);
    // The cancel is requested before the run completes, so no new result replaces the A20 one.
    rig.process.requestCancel();
    window.waitForDiagnosis();
    EXPECT_FALSE(rig.process.busy());
    EXPECT_EQ(window.windowTitle(), u("Диагностика [A20]"));
    EXPECT_EQ(window.resultText(), u("Проверка пройдена"));

    // Esc (the window closes) cancels as well.
    window.diagnose(21);
    // The hide comes while the run is still going, so the title keeps the earlier address.
    window.hide();
    window.waitForDiagnosis();
    EXPECT_FALSE(rig.process.busy());
    EXPECT_EQ(window.windowTitle(), u("Диагностика [A20]"));
}

TEST(SensorDiagnosticsWindow, WaitsForTheLockAndClosingMidRunIsSafe)
{
    QuadrisRig rig(R"(, "lightDiagnostics": [3, 232, 2, 188])");
    auto diagnostics = diagnosticsOf(rig);
    {
        SensorDiagnosticsWindow window(diagnostics, rig.process);
        window.open();
        // Another job holds the lock (a readout ending): the diagnosis starts once it is free.
        rig.process.setProcess(true, QStringLiteral("Обновление информации"), false);
        window.diagnose(21);
        EXPECT_FALSE(window.diagnosing());
        rig.process.setProcess(false, QString(), false);
        // Freeing the lock arms the start timer instead of starting the run at once.
        EXPECT_TRUE(window.startTimer().isActive());
        // Stands in for the timer firing.
        window.startWaiting(); // the timer fired
        EXPECT_TRUE(window.diagnosing());
        window.waitForDiagnosis();
        EXPECT_EQ(window.resultText(), u("Проверка пройдена"));
        // The first parameter row of the light channel shows 1000.
        EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lParVal1"))->text(), QStringLiteral("1000"));

        // A live tick is skipped for a light channel; a diagnosis in flight when the window goes
        // is dropped and the lock released.
        window.diagnose(21);
        // The second run is still holding the lock when the block ends and the window is
        // destroyed.
        EXPECT_TRUE(rig.process.busy());
    }
    EXPECT_FALSE(rig.process.busy());
}

TEST(MotionTuningDialog, SamplesThresholdAndBusyFlag)
{
    QuadrisRig rig(R"(, "noise": 40)");
    ChannelFlags mainFlags; // the main channel's lock, apart from the Quadris channel's busy flag
    ProcessRecord mainProcess{mainFlags};
    // The dialog gets a separate lock, so the test can see it apart from the Quadris channel's
    // busy flag.
    MotionTuningDialog dialog(rig.channel, mainProcess);
    std::vector<bool> opened;
    dialog.openChanged = [&](bool open) { opened.push_back(open); };
    // Opening marks the channel busy and arms only the sample timer; the threshold timer waits for
    // a slider move.
    dialog.openFor(20, 20); dialog.waitForExchange();
    EXPECT_TRUE(rig.channel.IsBusy());
    EXPECT_EQ(dialog.slider()->value(), 235);
    EXPECT_FALSE(dialog.thresholdTimer().isActive());
    EXPECT_TRUE(dialog.sampleTimer().isActive());

    // Nothing is drawn or said before the first sample.
    EXPECT_EQ(dialog.signalText(), QStringLiteral("--"));
    EXPECT_EQ(dialog.chart()->samplesShown(), 0);
    rig.sensor().setState(QStringLiteral("motion"), QStringLiteral("61"));
    // Each tick asks for one sample. 61 is reported as motion and drawn orange.
    dialog.sampleTick(); dialog.waitForExchange();
    EXPECT_EQ(dialog.signalText(), QStringLiteral("61"));
    EXPECT_EQ(dialog.chart()->samplesShown(), 1);
    EXPECT_EQ(dialog.status().text(), u("Зафиксировано движение"));
    EXPECT_EQ(dialog.chart()->barColour(0), sensors::sensor_colours::Orange);
    // The status is cleared first, so an empty text after the 60 sample shows that this sample
    // said nothing.
    dialog.status().clearNow();
    rig.sensor().setState(QStringLiteral("motion"), QStringLiteral("60"));
    dialog.sampleTick(); dialog.waitForExchange();
    EXPECT_EQ(dialog.status().text(), QString());
    EXPECT_NE(dialog.chart()->barColour(0), sensors::sensor_colours::Orange);

    // A slider move is sent only after 500 ms of stillness.
    rig.access.clearLog();
    dialog.slider()->setValue(200);
    // Moving the slider only arms the timer; no frame goes out until the timer fires.
    EXPECT_TRUE(dialog.thresholdTimer().isActive());
    EXPECT_TRUE(rig.frames().empty());
    // Stands in for the 500 ms timer, so the threshold is sent now.
    dialog.thresholdTick(); dialog.waitForExchange();
    EXPECT_EQ(rig.unit("motion")[QStringLiteral("powerOnLevel")].toInt(), 55);

    // An unanswered sample is said, leaves the signal empty and is an empty slot, not a bar of 0.
    rig.access.setReadsFail(true);
    dialog.sampleTick(); dialog.waitForExchange();
    EXPECT_EQ(dialog.status().text(), u("Датчик не отвечает"));
    EXPECT_EQ(dialog.signalText(), QStringLiteral("--"));
    // The newest sample is at index 0: after the 61 and 60 samples the failed one makes three
    // slots, with the empty failed slot first and the 60 next.
    EXPECT_EQ(dialog.chart()->samplesShown(), 3);
    EXPECT_FALSE(dialog.model()->samples()[0].has_value());
    EXPECT_EQ(dialog.model()->samples()[1], 60);
    rig.access.setReadsFail(false);

    dialog.hide();
    EXPECT_FALSE(rig.channel.IsBusy());
    // The callback reports the opening and the closing once each, in that order.
    EXPECT_EQ(opened, (std::vector<bool>{true, false}));
}

TEST(MotionTuningDialog, UnansweredNoiseNamesTheSensor)
{
    QuadrisRig rig(R"(, "noise": 40)");
    ChannelFlags mainFlags; // the main channel's lock, apart from the Quadris channel's busy flag
    ProcessRecord mainProcess{mainFlags};
    MotionTuningDialog dialog(rig.channel, mainProcess);
    rig.access.setReadsFail(true);
    dialog.openFor(20, 20); dialog.waitForExchange();
    // The status names the device and the value that went unanswered.
    EXPECT_EQ(dialog.status().text(), u("Устройство A20 не ответило: Шумы"));
    rig.access.setReadsFail(false);
    dialog.hide();
}

TEST(MotionTuningDialog, TicksGiveWayToTheLockAndClosingMidSampleIsSafe)
{
    QuadrisRig rig(R"(, "noise": 40)");
    ChannelFlags mainFlags;
    ProcessRecord mainProcess{mainFlags};
    {
        MotionTuningDialog dialog(rig.channel, mainProcess);
        dialog.openFor(20, 20);
        dialog.waitForExchange();
        // Another job holds the lock: the tick asks nothing and draws nothing.
        mainProcess.setProcess(true, QStringLiteral("Поиск"), false);
        rig.access.clearLog();
        dialog.sampleTick();
        dialog.waitForExchange();
        EXPECT_TRUE(rig.frames().empty());
        EXPECT_EQ(dialog.chart()->samplesShown(), 0);
        mainProcess.setProcess(false, QString(), false);

        // A sample in flight holds the lock; closing the window drops it and frees both flags.
        dialog.sampleTick();
        EXPECT_TRUE(mainProcess.busy());
        dialog.hide();
        EXPECT_FALSE(mainProcess.busy());
        EXPECT_FALSE(rig.channel.IsBusy());
        // After hide() a further tick takes no lock.
        dialog.sampleTick(); // a late tick after closing asks nothing
        EXPECT_FALSE(mainProcess.busy());

        // Open again and go while a sample is in flight.
        dialog.openFor(20, 20);
        dialog.waitForExchange();
        // A sample left in flight when the block ends; the check after the block shows that
        // destroying the dialog frees the lock.
        dialog.sampleTick();
    }
    EXPECT_FALSE(mainProcess.busy());
}

TEST(MotionTuningDialog, NoiseWaitsForTheLockInsteadOfBeingCalledUnanswered)
{
    QuadrisRig rig(R"(, "noise": 40)");
    ChannelFlags mainFlags;
    ProcessRecord mainProcess{mainFlags};
    MotionTuningDialog dialog(rig.channel, mainProcess);
    // Opening while the lock is held sets no error and arms the sample timer, so the noise is
    // asked for on a later tick.
    mainProcess.setProcess(true, QStringLiteral("Поиск"), false);
    dialog.openFor(20, 20);
    EXPECT_EQ(dialog.status().text(), QString());
    EXPECT_TRUE(dialog.sampleTimer().isActive());
    mainProcess.setProcess(false, QString(), false);
    dialog.sampleTick(); // the noise first
    dialog.waitForExchange();
    EXPECT_EQ(dialog.model()->noise(), 40);
    EXPECT_EQ(dialog.status().text(), QString());
    dialog.hide();
}

TEST(LightTuningDialog, SetpointSliderWarningAndSilentUpdates)
{
    QuadrisRig rig(R"(, "lux": 1000, "setpoint": 400)");
    ChannelFlags mainFlags;
    ProcessRecord mainProcess{mainFlags};
    LightTuningDialog dialog(rig.channel, mainProcess);
    int closed = 0;
    dialog.closed = [&] { ++closed; };
    // Opening shows the setpoint and the current light; a current level above the setpoint brings
    // up the warning.
    dialog.openFor(21); dialog.waitForExchange();
    EXPECT_TRUE(rig.channel.IsBusy());
    EXPECT_EQ(dialog.slider()->value(), 155);
    EXPECT_EQ(dialog.setpointText(), u("400 лк"));
    EXPECT_EQ(dialog.currentText(), u("1000 лк"));
    EXPECT_EQ(dialog.status().text(), u("Слишком высокая яркость!"));

    rig.access.clearLog();
    // Moving the slider to its end and firing the setpoint timer gives 1020 lx, and the frame sent
    // first goes to 0xA3 with data 255.
    dialog.slider()->setValue(0);
    dialog.setpointTick(); dialog.waitForExchange();
    EXPECT_EQ(dialog.setpointText(), u("1020 лк"));
    EXPECT_EQ(rig.frames().front(), frame(0xA3, 255));

    // An unanswered update keeps the bar and says so.
    rig.access.setReadsFail(true);
    // Even when the read fails, the bar keeps its height of 250.
    dialog.lightTick(); dialog.waitForExchange();
    EXPECT_EQ(dialog.barHeight(), 250);
    EXPECT_EQ(dialog.status().text(), u("Датчик не отвечает"));
    rig.access.setReadsFail(false);

    dialog.hide();
    // The closed callback fires once, and closing frees the channel.
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(rig.channel.IsBusy());
}

TEST(LuxCalibrationDialog, WarningStepsResultAndLock)
{
    QuadrisRig rig(R"(, "calibrated": false)");
    QWidget main;
    main.show();
    LuxCalibrationDialog dialog(rig.channel, rig.process, rig.prompts, &main);
    int closed = 0;
    dialog.closed = [&] { ++closed; };

    // Cancel on the warning sends nothing; the next opening starts at the warning again.
    dialog.openFor(21, 3);
    EXPECT_TRUE(rig.process.busy());
    EXPECT_FALSE(main.isVisible());
    // Cancel at the warning stage sends no frame and gives back both the lock and the main window.
    dialog.reject();
    EXPECT_TRUE(rig.frames().empty());
    EXPECT_FALSE(rig.process.busy());
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(closed, 1);

    dialog.openFor(21, 3);
    // A second opening starts again at the warning and at full width.
    EXPECT_EQ(dialog.stage(), LuxCalibrationDialog::Stage::Warning);
    EXPECT_EQ(dialog.width(), LuxCalibrationDialog::FullWidth);
    dialog.okClicked(); dialog.waitForExchange();
    EXPECT_EQ(dialog.width(), LuxCalibrationDialog::Step1Width);
    EXPECT_FALSE(dialog.maximumButton()->isEnabled());
    // OK sends exactly one frame, addressed with 21 << 1 | 1, and narrows the dialog; the maximum
    // button stays disabled until the start tick.
    EXPECT_EQ(rig.frames(), (std::vector<std::uint16_t>{frame(21 << 1 | 1, 201)}));
    dialog.startTick();
    EXPECT_TRUE(dialog.maximumButton()->isEnabled());
    EXPECT_EQ(dialog.maximumButton()->text(), u("Ввести значение"));

    dialog.raiseClicked(); dialog.waitForExchange();
    dialog.lowerClicked(); dialog.waitForExchange();
    EXPECT_EQ(rig.frames()[1], frame(0x87, 1));
    EXPECT_EQ(rig.frames()[2], frame(0x87, 2));

    // Typing 1001 into the edit leaves 1000 there and adds a prompt message that gives the allowed
    // range.
    QTest::keyClicks(dialog.maximumEdit(), QStringLiteral("1001"));
    EXPECT_EQ(dialog.maximumEdit()->text(), QStringLiteral("1000"));
    ASSERT_FALSE(rig.prompts.messages.empty());
    EXPECT_EQ(rig.prompts.messages.back().text, u("Введите корректное значение: 0...1000"));
    dialog.maximumClicked(); dialog.waitForExchange();
    // Entering the maximum sends a frame to 21 << 1 and moves the dialog to the second step's
    // width.
    EXPECT_EQ(rig.frames().back(), frame(21 << 1, 250));
    EXPECT_EQ(dialog.width(), LuxCalibrationDialog::Step2Width);
    EXPECT_EQ(dialog.maximumButton()->text(), u("Готово"));
    // The button ticks stand in for the dialog's timers.
    dialog.button1Tick();
    dialog.minimumEdit()->setText(QStringLiteral("20"));
    dialog.minimumClicked(); dialog.waitForExchange();
    EXPECT_EQ(rig.frames().back(), frame(21 << 1, 5));
    dialog.button2Tick(); dialog.waitForExchange();
    // After the last tick the result reads as success, the dialog returns to full width and the
    // done button is enabled.
    EXPECT_EQ(dialog.resultText(), u("Калибровка прошла успешно"));
    EXPECT_TRUE(dialog.resultOk());
    EXPECT_EQ(dialog.width(), LuxCalibrationDialog::FullWidth);
    EXPECT_TRUE(dialog.doneButton()->isEnabled());

    // Accepting frees the lock and fires closed a second time.
    dialog.accept();
    EXPECT_FALSE(rig.process.busy());
    EXPECT_EQ(closed, 2);
}

TEST(LuxCalibrationDialog, ClosingWhileAStepIsOnItsWaySendsNothingMore)
{
    QuadrisRig rig;
    LuxCalibrationDialog dialog(rig.channel, rig.process, rig.prompts, nullptr);
    dialog.openFor(21, 3);
    // No wait follows the calls, so the start frame is still in flight when the raise and lower
    // steps are queued.
    dialog.okClicked(); // the start command goes out in the background
    dialog.raiseClicked();
    dialog.lowerClicked(); // queued behind it
    // Rejecting frees the lock at once and stops the start timer.
    dialog.reject();
    EXPECT_FALSE(rig.process.busy());
    EXPECT_FALSE(dialog.startTimer().isActive());
    dialog.waitForExchange();
    // Waiting afterwards lets the step in flight finish, but no queued step may follow it.
    EXPECT_LE(rig.frames().size(), 1u) << "nothing after the step in flight";
}

TEST(LuxCalibrationDialog, UnansweredStatusIsACalibrationError)
{
    QuadrisRig rig(R"(, "calibrated": false)");
    LuxCalibrationDialog dialog(rig.channel, rig.process, rig.prompts, nullptr);
    // The second argument may be left empty.
    dialog.openFor(21, std::nullopt);
    dialog.okClicked(); dialog.waitForExchange();
    dialog.startTick();
    dialog.maximumEdit()->setText(QStringLiteral("800"));
    dialog.maximumClicked(); dialog.waitForExchange();
    dialog.button1Tick();
    dialog.minimumEdit()->setText(QStringLiteral("20"));
    dialog.minimumClicked(); dialog.waitForExchange();
    rig.access.setReadsFail(true);
    // The final status read fails, so the result names the device as not answering and resultOk is
    // false.
    dialog.button2Tick(); dialog.waitForExchange();
    EXPECT_EQ(dialog.resultText(), u("Ошибка калибровки: устройство A21 не ответило"));
    EXPECT_FALSE(dialog.resultOk());
    dialog.accept();
}
