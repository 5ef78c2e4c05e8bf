// The sensor page against the simulated Quadris: selection and readout, the displays, each
// setting written and read back from the simulator, the editor-mode refusals and setup mode.
#include "integration/network/SimulatedNetwork.h"

#include "configurator/sensors/SensorPage.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/QuadrisSensor.h"
#include "core/sensors/SetupMode.h"
#include "simulator/QuadrisSensor.h"
#include "widgets/FlatButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace brisa;

namespace {

// Converts the Cyrillic UTF-8 literals to QString; object names are plain ASCII and use
// fromLatin1.
QString u(const char* t) { return QString::fromUtf8(t); }

// Two Quadris sensors (motion A20 / light A21 in group 3, motion A22 / light A23) and a luminaire
// at A0 in group 3, found by the device search; the page over the main channel.
struct PageRig : test::SimulatedNetwork {
    // firstSensorKeys is pasted into the first Quadris object right after lightGroups. It must
    // therefore begin with a comma, as in R"(, "hold": 8)". The empty default gives the plain
    // scenario.
    explicit PageRig(const char* firstSensorKeys = "")
        : SimulatedNetwork([&](ManualClock& c) {
            // Device order here fixes the line indexes used by sensor(): the luminaire is 0, the
            // sensor at A20/A21 is 1, and the one at A22/A23 is 2.
            const QByteArray json = QByteArray(R"({"devices": [
                {"deviceType": 6, "shortAddress": 0, "groups": [3]},
                {"kind": "quadris", "motionAddress": 20, "lightAddress": 21, "groups": [3], "lightGroups": [3])")
                + firstSensorKeys + R"(},
                {"kind": "quadris", "motionAddress": 22, "lightAddress": 23}]})";
            return sim::InMemoryGatewayAccess::fromScenario(sim::Scenario::fromJson(json), &c);
        })
    {
        // The page is shown at a fixed size so that isVisible checks on group boxes and images are
        // meaningful; isVisible is false for any widget whose window is hidden.
        page.resize(846, 560);
        page.show();
        // The search runs to the end so the sensor list is filled before a test selects a row.
        net.search.start();
        net.search.runToEnd();
    }

    // Defaults to FlatButton, so control("bX") finds buttons. A missing name is reported through
    // EXPECT_NE, but the null is still returned.
    template <class T = FlatButton>
    T* control(const char* name)
    {
        T* c = page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QString textOf(const char* name) { return control<QLabel>(name)->text(); }
    // Clicks a button; a readout it starts runs in the background and is waited for.
    void click(const char* name)
    {
        // Emitting clicked calls the connected slots directly, whether or not the button is
        // enabled; any background work they start is then waited for.
        emit control(name)->clicked();
        page.waitForReadout();
    }
    // The row of the channel at this address in the sensor list.
    int row(int address)
    {
        // Motion and light channels are separate rows, so addresses 20 and 21 map to different
        // rows; an unknown address gives -1.
        const auto& list = net.model.views().quadris;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].address == address)
                return static_cast<int>(i);
        return -1;
    }
    // Clicks a row and lets the refresh timer run the readout.
    void select(int address)
    {
        page.selectRow(row(address));
        settle();
    }
    // Runs the readout the refresh timer has pending.
    void settle()
    {
        // Stops the timer so it cannot fire a second readout, then runs the readout directly and
        // waits for it. Does nothing when no readout is pending, for example after reselecting the
        // same row.
        if (page.refreshTimer().isActive()) {
            page.refreshTimer().stop();
            page.runReadout();
            page.waitForReadout();
        }
    }
    sim::QuadrisSensor& sensor(int index)
    {
        // static_cast assumes the slot holds a simulated Quadris, which holds for indexes 1 and 2
        // but not for the luminaire at 0.
        return static_cast<sim::QuadrisSensor&>(gateway.gateway().line().device(static_cast<std::size_t>(index)));
    }
    // One part of the simulator's state JSON, "motion" or "light", of the first sensor unless
    // index says otherwise.
    QJsonObject unit(const char* which, int index = 1) { return sensor(index).state()[QLatin1String(which)].toObject(); }

    // These members are built after the SimulatedNetwork base, so gateway, prompts, store, channel
    // and process already exist. quadris talks through its own channel over the same gateway,
    // while setup and the page use the base channel.
    DaliChannel quadrisChannel{gateway, prompts, store, [] { return 3; }};
    sensors::QuadrisSensor quadris{quadrisChannel, process};
    sensors::SetupMode setup{channel};
    bool pageActive = true;
    // Both lambdas are read on each call: setMode switches the page to editor mode, and pageActive
    // lets a test report the page as hidden.
    SensorPage page{{net, channel, quadris, setup, process, prompts, status, [this] { return gateway.mode(); },
                     [this] { return pageActive; }}};
};

TEST(SensorPage, ListsBothChannelsAndReadsASelectedRowOnce)
{
    PageRig rig;
    // Two sensors with two channels each give four rows.
    ASSERT_EQ(rig.page.sensorList()->model()->rowCount(), 4);
    EXPECT_EQ(rig.page.sensorList()->model()->index(0, 0).data().toString(), u("[A20] Датчик движения"));
    EXPECT_TRUE(rig.control<QLabel>("pSnsImg")->isVisible());
    // The refresh interval is 20 before any selection and becomes 500 once a readout has run.
    EXPECT_EQ(rig.page.refreshTimer().interval(), 20);

    rig.page.selectRow(rig.row(20));
    EXPECT_TRUE(rig.page.refreshTimer().isActive());
    EXPECT_EQ(rig.status.lastText(), u("Обновление сведений о светильнике. Пожалуйста, подождите..."));
    rig.settle();
    EXPECT_EQ(rig.page.refreshTimer().interval(), 500);
    // The readout fills the sensor record, which includes the light channel paired with A20.
    EXPECT_TRUE(rig.quadris.record().valid);
    EXPECT_EQ(rig.quadris.record().lightAddress, 21);
    EXPECT_EQ(rig.textOf("lSnsType"), QStringLiteral("PIR"));
    EXPECT_EQ(rig.textOf("lSnsAddr"), QStringLiteral("A20"));
    EXPECT_EQ(rig.textOf("lPairAddr"), QStringLiteral("A21"));
    EXPECT_EQ(rig.textOf("lSnsGroup"), QStringLiteral("3"));
    EXPECT_EQ(rig.textOf("lSnsStatus"), u("Работает"));
    EXPECT_EQ(rig.control("bSnsOnOff")->text(), u("Выключить"));
    // A motion channel shows the PIR group and hides the light group and the placeholder image.
    EXPECT_TRUE(rig.control<QWidget>("gbPIR")->isVisible());
    EXPECT_FALSE(rig.control<QWidget>("gbLight")->isVisible());
    EXPECT_FALSE(rig.control<QWidget>("pSnsImg")->isVisible());
    // The PIR settings carousel starts at the first of its six pages.
    EXPECT_EQ(rig.textOf("lPIROptionsName"), u("Порог срабатывания (1/6)"));
    EXPECT_FALSE(rig.process.busy());

    // The same row again reads nothing; "Обновить инфо" reads it again.
    rig.gateway.clearLog();
    rig.page.selectRow(rig.row(20));
    EXPECT_FALSE(rig.page.refreshTimer().isActive());
    rig.page.updateInfo();
    rig.settle();
    // updateInfo rereads the row that reselecting skipped, so the gateway sees traffic again.
    EXPECT_FALSE(rig.gateway.writtenValues(25).empty());

    rig.select(21);
    EXPECT_EQ(rig.textOf("lSnsType"), QStringLiteral("Light"));
    EXPECT_TRUE(rig.control<QWidget>("gbLight")->isVisible());
    EXPECT_EQ(rig.textOf("lLxTarget"), u("400 лк"));
    EXPECT_EQ(rig.textOf("lCurLx"), u("300 лк"));
    EXPECT_EQ(rig.textOf("lCalibrated"), u("Откалиброван"));
    // Threshold mode is orange and constant light silver, as on the Photix page.
    EXPECT_EQ(rig.control("bQDSModeThr")->normalColour(), sensors::sensor_colours::Orange);
    EXPECT_EQ(rig.control("bQDSModeCL")->normalColour(), colours::Silver);
}

TEST(SensorPage, HoldTimeLabelsAndChooser)
{
    // Each case builds its own rig with a hold code and pairs it with the expected label and
    // chooser item.
    const struct {
        const char* keys;
        const char* label;
        const char* item;
    } cases[] = {{R"(, "hold": 8)", "10 мин", "10 минут"}, {R"(, "hold": 15)", "5 мин", "60 минут"}};
    for (const auto& c : cases) {
        PageRig rig(c.keys);
        rig.select(20);
        EXPECT_EQ(rig.textOf("lPIRLightOn"), u(c.label));
        EXPECT_EQ(rig.control<QComboBox>("cbPIRLightOn")->currentText(), u(c.item));
    }
}

TEST(SensorPage, UncalibratedLightChannelShowsTheRawValueAndRefusesASetpoint)
{
    // When uncalibrated, the current lux is the raw number without a unit, and the setpoint edit
    // and button are disabled with 0 in the edit.
    PageRig rig(R"(, "calibrated": false, "lux": 800)");
    rig.select(21);
    EXPECT_EQ(rig.textOf("lCalibrated"), u("Не откалиброван"));
    EXPECT_EQ(rig.textOf("lCurLx"), QStringLiteral("100"));
    EXPECT_FALSE(rig.control("bSetLx")->isEnabled());
    EXPECT_FALSE(rig.control<QLineEdit>("eLxVal")->isEnabled());
    EXPECT_EQ(rig.control<QLineEdit>("eLxVal")->text(), QStringLiteral("0"));
}

TEST(SensorPage, OrientingNeverAndTheEditsLimits)
{
    // 255 orienting hours reads as never switching off: the endless box is checked and the hours
    // edit is disabled with 0.
    PageRig rig(R"(, "orientingHours": 255)");
    rig.select(20);
    EXPECT_EQ(rig.textOf("lPIROrientingPeriod"), u("Не выключается"));
    EXPECT_TRUE(rig.control<QCheckBox>("cbPIROrientingEndless")->isChecked());
    auto* hours = rig.control<QLineEdit>("ePIROrientingHr");
    EXPECT_FALSE(hours->isEnabled());
    EXPECT_EQ(hours->text(), QStringLiteral("0"));

    auto* threshold = rig.control<QLineEdit>("ePIRThr");
    threshold->clear();
    // keyClicks types one key at a time, so the edit sees 3, 30 and then 300, which it replaces by
    // 255 with a prompt.
    QTest::keyClicks(threshold, QStringLiteral("300"));
    EXPECT_EQ(threshold->text(), QStringLiteral("255"));
    ASSERT_FALSE(rig.prompts.messages.empty());
    EXPECT_EQ(rig.prompts.messages.back().text, u("Введите корректное значение: 0...255"));
    // The edit is enabled again so the typed keys reach it; 24 is over 23 and is replaced by 23.
    hours->setEnabled(true);
    hours->clear();
    QTest::keyClicks(hours, QStringLiteral("24"));
    EXPECT_EQ(hours->text(), QStringLiteral("23"));
    EXPECT_EQ(rig.prompts.messages.back(),
              (PromptMessage{u("Введите количество часов в диапазоне [0...23]"), u("Недопустимое значение"),
                             PromptIcon::Information}));
}

TEST(SensorPage, CarouselStopsAtBothEndsAndAnotherMotionChannelStartsAtPageOne)
{
    PageRig rig;
    rig.select(20);
    // Stepping back from page 0 stays at 0, and eight steps forward stop at the last page, 5.
    rig.page.showPirPage(rig.page.pirPage() - 1);
    EXPECT_EQ(rig.page.pirPage(), 0);
    for (int i = 0; i < 8; ++i)
        rig.page.showPirPage(rig.page.pirPage() + 1);
    EXPECT_EQ(rig.page.pirPage(), 5);
    EXPECT_EQ(rig.textOf("lPIROptionsName"), u("Ориентирующее освещение (6/6)"));
    // Choosing another motion channel resets the carousel to page 0.
    rig.select(22);
    EXPECT_EQ(rig.page.pirPage(), 0);
    EXPECT_EQ(rig.textOf("lPIROptionsName"), u("Порог срабатывания (1/6)"));
}

TEST(SensorPage, PairWithoutAddressShowsDashes)
{
    PageRig rig;
    // With the pair address set to none, the pair label shows dashes.
    rig.sensor(1).setState(QStringLiteral("lightAddress"), QStringLiteral("none"));
    rig.select(20);
    EXPECT_EQ(rig.textOf("lPairAddr"), QStringLiteral("--"));
}

TEST(SensorPage, EverySettingIsSentAndReadBack)
{
    PageRig rig;
    rig.select(20);
    // Each setting is set in its control and sent with its button. Tune and test also leave a
    // timed readout, which settle runs.
    rig.control<QLineEdit>("ePIRThr")->setText(QStringLiteral("77"));
    rig.click("bPIRSns");
    rig.control<QSlider>("tbPIRBrightness")->setValue(200);
    EXPECT_EQ(rig.textOf("lPIRBrightness"), QStringLiteral("200"));
    rig.click("bPIRBrightness");
    rig.control<QSlider>("tbPIROrientingLvl")->setValue(30);
    rig.click("bPIRSetOrientLvl");
    rig.control<QLineEdit>("ePIROrientingHr")->setText(QStringLiteral("2"));
    rig.control<QLineEdit>("ePIROrientingMin")->setText(QStringLiteral("15"));
    rig.click("bPIROrientingTimeSet");
    rig.control<QComboBox>("cbPIRLightOn")->setCurrentIndex(5);
    rig.click("bPIRPeriod");
    rig.control<QComboBox>("cbPIRFadeTime")->setCurrentIndex(6);
    rig.click("bPIRFadeTime");
    rig.click("bPIRTune");
    rig.settle();
    rig.click("bPIRTest");
    rig.settle();
    // Values are read from the simulator's motion unit: the threshold lands in powerOnLevel, the
    // brightness in scene 15 and the orienting level in scene 14.
    const QJsonObject m = rig.unit("motion");
    EXPECT_EQ(m["powerOnLevel"].toInt(), 77);
    EXPECT_EQ(m["scenes"].toArray()[15].toInt(), 200);
    EXPECT_EQ(m["scenes"].toArray()[14].toInt(), 30);
    EXPECT_EQ(m["orientingHours"].toInt(), 2);
    EXPECT_EQ(m["orientingMinutes"].toInt(), 15);
    EXPECT_EQ(m["fadeRate"].toInt(), 10);
    EXPECT_EQ(m["fadeTime"].toInt(), 6) << "the sensor is in group 3 and takes the fade time too";
    EXPECT_EQ(rig.gateway.gearAt(0)->settings().fadeTime, 6) << "the luminaires of group 3";
    EXPECT_TRUE(m["soundIndication"].toBool());
    EXPECT_TRUE(m["testMode"].toBool());
    EXPECT_EQ(rig.textOf("lPIRThr"), QStringLiteral("77"));
    EXPECT_EQ(rig.textOf("lPIRLightOn"), u("15 мин"));
    EXPECT_EQ(rig.textOf("lFadeTime"), u("4,0 сек"));
    EXPECT_EQ(rig.textOf("lPIROrientingPeriod"), u("2 ч. 15 мин."));
    // Test mode, once on, turns its button red.
    EXPECT_EQ(rig.control("bPIRTest")->normalColour(), sensors::sensor_colours::Red);

    // Group, sound, locate and on/off of the selected channel.
    rig.control<QComboBox>("cbSnsGroup")->setCurrentIndex(16);
    rig.click("bSetGroup");
    EXPECT_EQ(rig.textOf("lSnsGroup"), u("Нет"));
    EXPECT_EQ(rig.unit("motion")["groups"].toArray(), QJsonArray());
    rig.control<QComboBox>("cbSnsGroup")->setCurrentIndex(7);
    rig.click("bSetGroup");
    EXPECT_EQ(rig.textOf("lSnsGroup"), QStringLiteral("7"));
    rig.control<QCheckBox>("cbQDSSoundEnable")->click();
    // The check box is clicked directly rather than through click(), so the wait is explicit.
    rig.page.waitForReadout();
    EXPECT_EQ(rig.unit("motion")["systemFailureLevel"].toInt(), 0);
    // Locate sets the refresh interval to 100 and on/off sets it to 1000, before the readout that
    // settle runs.
    rig.click("bLocate");
    EXPECT_EQ(rig.page.refreshTimer().interval(), 100);
    rig.settle();
    EXPECT_TRUE(rig.control<QLabel>("imgSnsFind")->isVisible());
    rig.click("bSnsOnOff");
    EXPECT_EQ(rig.page.refreshTimer().interval(), 1000);
    rig.settle();
    EXPECT_FALSE(rig.unit("motion")["working"].toBool());
    EXPECT_EQ(rig.textOf("lSnsStatus"), u("Отключен"));
    // With the motion channel now off, tuning is refused with a prompt.
    rig.click("bPIRTune");
    EXPECT_EQ(rig.prompts.messages.back().text, u("Перед настройкой необходимо включить датчик движения"));

    // The light channel.
    rig.select(21);
    // The entered 401 reaches the simulator as powerOnLevel 100, and the target reads back as 400
    // lx.
    rig.control<QLineEdit>("eLxVal")->setText(QStringLiteral("401"));
    rig.click("bSetLx");
    rig.settle();
    EXPECT_EQ(rig.unit("light")["powerOnLevel"].toInt(), 100);
    EXPECT_EQ(rig.textOf("lLxTarget"), u("400 лк"));
    rig.control<QComboBox>("cbCorrRate")->setCurrentIndex(2);
    rig.click("bCorrRate");
    // Constant-light mode also sets a 100 refresh interval before its readout.
    rig.click("bQDSModeCL");
    EXPECT_EQ(rig.page.refreshTimer().interval(), 100);
    rig.settle();
    EXPECT_EQ(rig.unit("light")["fadeRate"].toInt(), 4);
    EXPECT_TRUE(rig.unit("light")["constantLight"].toBool());
    EXPECT_EQ(rig.control("bQDSModeCL")->normalColour(), sensors::sensor_colours::ActiveGreen);
    EXPECT_EQ(rig.textOf("lCorrRate"), u("4 ком./с"));
}

TEST(SensorPage, SetpointEntryIsBoundedAndMustBeAnInteger)
{
    PageRig rig;
    rig.select(21);
    // An over-range value, a fraction and a non-number each give exactly one prompt and send
    // nothing.
    for (const char* entry : {"1021", "12.5", "abc"}) {
        rig.gateway.clearLog();
        rig.prompts.messages.clear();
        rig.control<QLineEdit>("eLxVal")->setText(QString::fromLatin1(entry));
        rig.click("bSetLx");
        EXPECT_EQ(rig.prompts.messages.size(), 1u) << entry;
        EXPECT_TRUE(rig.gateway.writtenValues(25).empty()) << entry;
    }
}

TEST(SensorPage, EditorModeStoresSomeSettingsAndRefusesTheRest)
{
    PageRig rig;
    rig.select(20);
    // This store answers no query and records each setting. Installing it on the page's channel
    // sends editor-mode writes here.
    struct Store final : OfflineStore {
        std::optional<int> storeQuery(int, int) override { return std::nullopt; }
        int storeSetting(int a, int c, int v) override
        {
            settings.push_back({a, c, v});
            return Done;
        }
        std::vector<std::array<int, 3>> settings;
    } store;
    rig.channel.setOfflineStore(store);
    rig.gateway.setMode(ConnectionMode::Editor);
    rig.gateway.clearLog();

    // These buttons must store a setting silently, and the refused list below must prompt and
    // store nothing.
    const char* stored[] = {"bPIRBrightness", "bPIRSetOrientLvl", "bPIROrientingTimeSet", "bPIRPeriod", "bSetGroup"};
    for (const char* name : stored) {
        store.settings.clear();
        rig.prompts.messages.clear();
        rig.click(name);
        EXPECT_FALSE(store.settings.empty()) << name;
        EXPECT_TRUE(rig.prompts.messages.empty()) << name;
    }
    const char* refused[] = {"bLocate", "bSnsOnOff", "bPIRSns", "bPIRViz", "bPIRTune", "bPIRTest", "bPIRBrTest",
                             "bPIRTryOrientLvl", "bPIRFadeTime", "bSnsSetupMode"};
    for (const char* name : refused) {
        store.settings.clear();
        rig.prompts.messages.clear();
        rig.click(name);
        EXPECT_TRUE(store.settings.empty()) << name;
        ASSERT_EQ(rig.prompts.messages.size(), 1u) << name;
        EXPECT_EQ(rig.prompts.messages[0],
                  (PromptMessage{u("В режиме редактора это действие недоступно"), u("Предупреждение"),
                                 PromptIcon::Information}));
    }
    // Neither list wrote anything to the gateway.
    EXPECT_TRUE(rig.gateway.writtenValues(25).empty());
    // The pending readout shows the editor status.
    rig.settle();
    EXPECT_EQ(rig.textOf("lSnsStatus"), u("Редактор"));

    rig.select(21);
    // The store answers nothing: the rate is written once the user has chosen one.
    rig.control<QComboBox>("cbCorrRate")->setCurrentIndex(3);
    // The rate and both mode buttons of the light channel are stored.
    for (const char* name : {"bCorrRate", "bQDSModeThr", "bQDSModeCL"}) {
        store.settings.clear();
        rig.click(name);
        EXPECT_FALSE(store.settings.empty()) << name;
    }
    // Calibration, setpoint and tuning each prompt once.
    for (const char* name : {"bLxCal", "bSetLx", "bLightTune"}) {
        rig.prompts.messages.clear();
        rig.click(name);
        EXPECT_EQ(rig.prompts.messages.size(), 1u) << name;
    }
}

TEST(SensorPage, SetupModeRoundTripAndTheLightChannelThatWasOff)
{
    // The first sensor's light channel starts switched off.
    PageRig rig(R"(, "lightWorking": false)");
    rig.select(20);
    // Entering setup mode switches off all four channels and reports it in the setup colour.
    rig.click("bSnsSetupMode");
    EXPECT_TRUE(rig.setup.active());
    EXPECT_EQ(rig.control("bSnsSetupMode")->text(), u("Режим настройки: вкл"));
    EXPECT_EQ(rig.status.entries.back(),
              (RecordingStatusLine::Entry{u("Все датчики деактивированы для настройки"), sensors::sensor_colours::SetupBlue}));
    for (int i : {1, 2})
        for (const char* unit : {"motion", "light"})
            EXPECT_FALSE(rig.unit(unit, i)["working"].toBool()) << i << unit;
    // Leaving restores each channel to its earlier state, so the first light stays off while the
    // second sensor's light is on again.
    rig.click("bSnsSetupMode");
    EXPECT_FALSE(rig.setup.active());
    EXPECT_EQ(rig.status.lastText(), u("Состояние датчиков восстановлено"));
    EXPECT_TRUE(rig.unit("motion")["working"].toBool());
    EXPECT_FALSE(rig.unit("light")["working"].toBool());
    EXPECT_TRUE(rig.unit("light", 2)["working"].toBool());
}

TEST(SensorPage, ClosingRestoresTheSensorsInTheBackground)
{
    PageRig rig;
    rig.select(20);
    rig.click("bSnsSetupMode");
    ASSERT_TRUE(rig.setup.active());
    // Returns with setup mode off and the lock free, and every sensor is working again.
    rig.page.restoreBeforeClosing();
    EXPECT_FALSE(rig.setup.active());
    EXPECT_FALSE(rig.process.busy());
    EXPECT_TRUE(rig.unit("motion")["working"].toBool());
    EXPECT_TRUE(rig.unit("light", 2)["working"].toBool());
}

TEST(SensorPage, StateAndLuxUpdateOnlyOnTheActivePageWithTheLockFree)
{
    // State code 2, constant-light mode and lux 500 for the first sensor.
    PageRig rig(R"(, "stateCode": 2, "mode": "constant-light", "lux": 500)");
    rig.select(21);
    const auto update = [&rig] {
        rig.page.updateStateAndLux();
        rig.page.waitForReadout();
    };
    // While the page is reported inactive, the update queries nothing.
    rig.pageActive = false;
    rig.gateway.clearLog();
    update();
    EXPECT_TRUE(rig.gateway.writtenValues(25).empty());
    rig.pageActive = true;
    // The changed lux proves that the value shown was freshly queried.
    rig.sensor(1).setState(QStringLiteral("lux"), QStringLiteral("640"));
    update();
    EXPECT_EQ(rig.textOf("lQDSState"), u("Режим Constant Light"));
    EXPECT_EQ(rig.textOf("lCurLx"), u("640 лк"));
    EXPECT_EQ(rig.textOf("lLuxCorProcess"), u("Коррекция работает"));
    EXPECT_FALSE(rig.process.busy());

    // Another job holds the lock: the update is skipped, nothing is asked.
    rig.process.setProcess(true, QStringLiteral("Поиск"), false);
    rig.gateway.clearLog();
    update();
    EXPECT_TRUE(rig.gateway.writtenValues(25).empty());
    // Releases the lock taken on behalf of the other job.
    rig.process.setProcess(false, QString(), false);

    // With both update boxes off, the labels show no data.
    rig.control<QCheckBox>("cbSnsStateUpd")->setChecked(false);
    rig.control<QCheckBox>("cbLuxUpdate")->setChecked(false);
    update();
    EXPECT_EQ(rig.textOf("lQDSState"), u("Нет данных"));
    EXPECT_EQ(rig.textOf("lLuxCorProcess"), u("Нет данных"));
    // The sensor channel is marked busy and the state box is turned back on; the state label is
    // then left empty.
    rig.quadris.channel().SetBusy();
    rig.control<QCheckBox>("cbSnsStateUpd")->setChecked(true);
    update();
    EXPECT_EQ(rig.textOf("lQDSState"), QString()) << "silent while a tuning window holds the sensor";
}

TEST(SensorPage, StateUpdateRunsInTheBackgroundAndGivesWayToAnotherSensor)
{
    PageRig rig(R"(, "stateCode": 2, "mode": "constant-light", "lux": 500)");
    rig.select(21);
    rig.sensor(1).setState(QStringLiteral("lux"), QStringLiteral("640"));
    // The update takes the lock and returns before finishing.
    rig.page.updateStateAndLux();
    EXPECT_TRUE(rig.process.busy()) << "the queries run under the lock, off the window thread";
    // The user chooses another sensor meanwhile: the update is dropped, the row is read.
    rig.select(23);
    rig.page.waitForReadout();
    EXPECT_EQ(rig.textOf("lSnsAddr"), QStringLiteral("A23"));
    // The dropped update leaves no A21 value on A23's labels.
    EXPECT_NE(rig.textOf("lCurLx"), u("640 лк")) << "no value of A21 shown for A23";
    EXPECT_FALSE(rig.process.busy());

    // A failed state query is a gap, never a value.
    rig.select(21);
    // Failing reads leave the state label empty and the correction label dashed.
    rig.gateway.setReadsFail(true);
    rig.page.updateStateAndLux();
    rig.page.waitForReadout();
    rig.gateway.setReadsFail(false);
    EXPECT_EQ(rig.textOf("lQDSState"), QString());
    EXPECT_EQ(rig.textOf("lLuxCorProcess"), QStringLiteral("--"));
}

TEST(SensorPage, WritesRunInTheBackgroundUnderTheLock)
{
    PageRig rig;
    rig.select(20);
    rig.control<QLineEdit>("ePIRThr")->setText(QStringLiteral("91"));
    // The signal is emitted without waiting, so the lock can be seen held while the write runs.
    emit rig.control("bPIRSns")->clicked();
    EXPECT_TRUE(rig.process.busy());
    rig.page.waitForReadout();
    EXPECT_FALSE(rig.process.busy());
    EXPECT_EQ(rig.unit("motion")["powerOnLevel"].toInt(), 91);
    EXPECT_EQ(rig.status.lastText(), u("Записано в датчик A20: порог 91"));
}

TEST(SensorPage, SetupModeShowsProgressAndCancelLeavesTheSensorsAsTheyWere)
{
    PageRig rig;
    rig.select(20);
    // Starting setup mode shows progress. Cancel is requested before it finishes, so every channel
    // is left working.
    emit rig.control("bSnsSetupMode")->clicked();
    EXPECT_TRUE(rig.process.busy());
    EXPECT_TRUE(rig.process.showProgress());
    rig.process.requestCancel(); // "Отмена" of the progress row, seen at the next progress
    rig.page.waitForReadout();
    EXPECT_FALSE(rig.process.busy());
    EXPECT_FALSE(rig.setup.active());
    EXPECT_EQ(rig.control("bSnsSetupMode")->text(), u("Режим настройки: выкл"));
    EXPECT_EQ(rig.status.entries.back().colour, colours::Error);
    EXPECT_TRUE(rig.status.lastText().startsWith(u("Включение режима настройки прервано")))
        << rig.status.lastText().toStdString();
    for (int i : {1, 2})
        for (const char* unit : {"motion", "light"})
            EXPECT_TRUE(rig.unit(unit, i)["working"].toBool()) << i << unit;
}

TEST(SensorPage, CalibrationNeedsAGroup)
{
    PageRig rig;
    bool opened = false;
    // The hook stands in for opening the calibration window and records whether it was asked.
    rig.page.hooks().openCalibration = [&] { opened = true; };
    // A23 belongs to no group, so calibration is refused with an error prompt.
    rig.select(23);
    rig.click("bLxCal");
    EXPECT_FALSE(opened);
    EXPECT_EQ(rig.prompts.messages.back(),
              (PromptMessage{u("Для калибровки необходимо добавить датчик в группу"), u("Ошибка калибровки"), PromptIcon::Error}));
    // A21 is in group 3, so the hook runs and the record holds group 3.
    rig.select(21);
    rig.click("bLxCal");
    EXPECT_TRUE(opened);
    EXPECT_EQ(rig.quadris.record().group, 3);
}

} // namespace

TEST(SensorPage, StoresAndReadoutsAreSaidOnTheStatusLineNamingTheChannel)
{
    PageRig rig;
    rig.select(20);
    EXPECT_EQ(rig.status.lastText(), u("Настройки датчика A20 считаны"));
    rig.control<QLineEdit>("ePIRThr")->setText(QStringLiteral("77"));
    rig.click("bPIRSns");
    EXPECT_EQ(rig.status.lastText(), u("Записано в датчик A20: порог 77"));
    rig.settle(); // the readout after the store keeps its result on the line
    // The readout after a store leaves the store's message on the line, in black.
    EXPECT_EQ(rig.status.lastText(), u("Записано в датчик A20: порог 77"));
    EXPECT_EQ(rig.status.entries.back().colour, colours::Black);

    // A store that does not reach the gateway names the channel and the value, also after the
    // readout that follows it.
    rig.gateway.setWritesFail(true);
    rig.control<QComboBox>("cbPIRLightOn")->setCurrentIndex(5);
    // With writes failing, the hold-time store reports the channel and value in the error colour,
    // and the readout that follows keeps that message.
    rig.click("bPIRPeriod");
    EXPECT_EQ(rig.status.entries.back().colour, colours::Error);
    EXPECT_TRUE(rig.status.lastText().startsWith(u("Не удалось записать в датчик A20: время удержания")))
        << rig.status.lastText().toStdString();
    rig.settle();
    EXPECT_TRUE(rig.status.lastText().startsWith(u("Не удалось записать в датчик A20: время удержания")));
    rig.gateway.setWritesFail(false);
}

TEST(SensorPage, UnansweredValuesShowNothingAndAreNotWritten)
{
    PageRig rig;
    rig.select(20); // every value answered: the sliders, choosers and edits hold them
    // Before the failing read, the hold chooser holds a value read from A20.
    ASSERT_EQ(rig.control<QComboBox>("cbPIRLightOn")->currentIndex() >= 0, true);

    // The next sensor answers nothing: no value of A20 stays in a field that "Установить" writes.
    rig.gateway.setReadsFail(true);
    // All reads fail for A22, so the readout's status lists what went unanswered, in the error
    // colour.
    rig.page.selectRow(rig.row(22));
    rig.settle();
    rig.gateway.setReadsFail(false);
    EXPECT_EQ(rig.status.entries.back().colour, colours::Error);
    EXPECT_TRUE(rig.status.lastText().startsWith(u("Устройство A22 не ответило: время/скорость, группы 0-7")))
        << rig.status.lastText().toStdString();
    EXPECT_EQ(rig.textOf("lPIRBrightness"), QStringLiteral("--"));
    EXPECT_EQ(rig.textOf("lPIROrientingLvl"), QStringLiteral("--"));
    // The edits are emptied rather than dashed, and the choosers below have no current item.
    EXPECT_EQ(rig.control<QLineEdit>("ePIRThr")->text(), QString());
    EXPECT_EQ(rig.control<QLineEdit>("ePIROrientingHr")->text(), QString());
    EXPECT_EQ(rig.control<QLineEdit>("ePIROrientingMin")->text(), QString());
    for (const char* chooser : {"cbPIRLightOn", "cbPIRFadeTime", "cbSnsGroup"})
        EXPECT_EQ(rig.control<QComboBox>(chooser)->currentIndex(), -1) << chooser;

    // A snapshot of the second sensor's motion unit, compared after the refused set buttons.
    const QJsonObject before = rig.unit("motion", 2);
    rig.gateway.clearLog();
    // Each set button refuses its unread value on the status line in the error colour.
    for (const char* name :
         {"bPIRBrightness", "bPIRSetOrientLvl", "bPIRBrTest", "bPIRTryOrientLvl", "bPIRPeriod", "bPIRFadeTime",
          "bPIROrientingTimeSet", "bSetGroup"}) {
        rig.prompts.messages.clear();
        rig.click(name);
        EXPECT_TRUE(rig.status.lastText().startsWith(u("Значение не считано"))) << name;
        EXPECT_EQ(rig.status.entries.back().colour, colours::Error) << name;
    }
    EXPECT_TRUE(rig.gateway.writtenValues(25).empty()) << "nothing unread was written";
    // The second sensor's state is unchanged.
    EXPECT_EQ(rig.unit("motion", 2), before);

    // A level the user chooses is written.
    rig.control<QSlider>("tbPIRBrightness")->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int chosen = rig.control<QSlider>("tbPIRBrightness")->value();
    rig.click("bPIRBrightness");
    EXPECT_EQ(rig.status.lastText(), u("Записано в датчик A22: яркость %1").arg(chosen));
    EXPECT_EQ(rig.unit("motion", 2)["scenes"].toArray()[15].toInt(), chosen);
}
