/*
 * Drives the Photix sensor page against a simulated gateway that holds a gear device at A0 and one
 * Photix at A7. The tests check selection and readout, the drawn values, each write with its
 * read-back, scene save and load, calibration, the information dialog, state updates, unanswered
 * values and editor mode. PhotixPageRig wires a manual clock, the in-memory gateway, recording
 * prompts and status line and a stub offline store into two channels, a process record, the
 * network subsystem and the page. It then runs the device search so the page lists the Photix.
 * Each page action starts a sequence, and finishSequence runs it to its end so the lock is
 * released and the widgets are redrawn before anything is asserted.
 */
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "configurator/sensors/PhotixCalibrationDialog.h"
#include "configurator/sensors/PhotixPage.h"
#include "configurator/sensors/SensorInfoDialog.h"
#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "simulator/PhotixDevice.h"
#include "widgets/FlatButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <QTest>

using namespace brisa;

namespace {

// Offline store used once the gateway is in editor mode. Every query answers 1, except command
// 213, which answers 100. Every stored setting is recorded and reported Done.
class PassStore final : public OfflineStore {
public:
    std::optional<int> storeQuery(int, int command) override { return command == 213 ? 100 : 1; }
    // Keeps address, command and value in call order, duplicates included, so a test can compare
    // the whole list at once.
    int storeSetting(int address, int command, int value) override
    {
        settings.push_back({address, command, value});
        return Done;
    }
    std::vector<std::array<int, 3>> settings;
};

// Members are built in declaration order, and that order matters. The clock comes before the
// gateway that takes its address, and prompts and store come before the channels. The main channel
// comes before the process record built from its flags, and all of these come before net and page.
struct PhotixPageRig {
    ManualClock clock;
    // Photix at short address 7 in groups 4 and 12. sceneEnable 32769 is 0x8001, so only scenes 0
    // and 15 are enabled, and only scenes 0 and 1 are given levels.
    sim::InMemoryGatewayAccess gateway = sim::InMemoryGatewayAccess::fromScenario(
        sim::Scenario::fromJson(R"({"devices": [
            {"kind": "gear", "shortAddress": 0},
            {"kind": "photix", "shortAddress": 7, "groups": [4, 12], "lux": 321, "setpoint": 1000,
             "sceneEnable": 32769, "scenes": [100, 200], "correctionRate": 8, "fadeTime": 2, "mode": "threshold",
             "lowLevel": 150, "highLevel": 40}]})"),
        &clock);
    RecordingPrompts prompts;
    RecordingStatusLine status;
    PassStore store;
    // Both channels share the gateway, prompts and store. The page talks through photixChannel,
    // while the search and the process record use mainChannel.
    DaliChannel mainChannel{gateway, prompts, store, [] { return 3; }};
    DaliChannel photixChannel{gateway, prompts, store, [] { return 3; }};
    ProcessRecord process{mainChannel.flags()};
    network::NetworkSubsystem net{{gateway, mainChannel, process, clock, prompts, status, [] { return 3; }}};
    // The mode is read through the lambda on each call, so a later gateway.setMode switches the
    // page to editor behaviour without rebuilding it.
    PhotixPage page{{net, photixChannel, process, status, prompts, [this] { return gateway.mode(); }}};

    PhotixPageRig()
    {
        // Runs the search to completion so the list model already holds the Photix row when a test
        // starts.
        net.search.start();
        net.search.runToEnd();
    }
    // Line index 1 is the Photix, with the gear at 0. The dynamic_cast to a reference throws
    // std::bad_cast if that slot holds another kind of device.
    sim::PhotixDevice& device() { return dynamic_cast<sim::PhotixDevice&>(gateway.gateway().line().device(1)); }
    // Click on the first (only) Photix row and let the readout run.
    void selectAndRead()
    {
        // selectRow arms the update timer, runUpdateTimer starts the readout under the lock, and
        // finishSequence runs it to the end.
        page.selectRow(0);
        page.runUpdateTimer();
        page.finishSequence();
    }
    // Looks the label up by its object name.
    QString text(const char* label) { return page.label(label)->text(); }
};

TEST(PhotixPage, SelectionReadsEverythingAndDrawsIt)
{
    PhotixPageRig rig;
    // Only the Photix is listed; the gear at A0 is not a row.
    ASSERT_EQ(rig.page.listModel().rowCount(), 1);
    EXPECT_EQ(rig.page.listModel().entry(0)->text.left(5), "[A7] ");
    // The tabs stay hidden until a row is chosen.
    EXPECT_TRUE(rig.page.tabs()->isHidden());
    rig.page.selectRow(0);
    EXPECT_FALSE(rig.page.tabs()->isHidden());
    EXPECT_FALSE(rig.page.updatePanel()->isHidden());
    // This status is set at selection, before the timer has run anything.
    EXPECT_EQ(rig.status.lastText(), "Обновление сведений о светильнике. Пожалуйста, подождите...");
    rig.page.runUpdateTimer();
    // The readout holds the lock under its own name until finishSequence completes it.
    EXPECT_TRUE(rig.process.busy());
    EXPECT_EQ(rig.process.name(), "Обновление инфо датчиков");
    rig.page.finishSequence();
    EXPECT_FALSE(rig.process.busy());
    EXPECT_TRUE(rig.page.updatePanel()->isHidden());
    EXPECT_EQ(rig.status.lastText(), "Настройки датчика A7 считаны");

    EXPECT_EQ(rig.text("lPtxAddr"), "A7");
    EXPECT_EQ(rig.text("lPtxStatus"), "Работает");
    EXPECT_EQ(rig.page.button("bPtxOnOff")->text(), "Выключить");
    EXPECT_EQ(rig.text("lPtxGroup"), "4");
    // The label shows 4, the lower of groups 4 and 12. The chooser index equals that group number.
    EXPECT_EQ(rig.page.combo("cbPtxGroup")->currentIndex(), 4);
    EXPECT_EQ(rig.text("lPtxLxTarget"), "1000 лк");
    EXPECT_EQ(rig.page.edit("ePtxThr")->text(), "1000");
    // correctionRate 8 shows as one command per second, both in the label and in the chooser.
    EXPECT_EQ(rig.text("lPtxCorrRate"), "1 ком./с");
    EXPECT_EQ(rig.page.combo("cbPtxCorrRate")->currentText(), "1 команда в секунду");
    EXPECT_EQ(rig.text("lPtxFadeTime"), "1,0 сек");
    EXPECT_EQ(rig.text("lPtxLxRaw"), "321 лк");
    EXPECT_EQ(rig.text("lPtxCalibrated"), "Не откалиброван");
    // In threshold mode the threshold button is orange and the constant-light button is silver.
    EXPECT_EQ(rig.page.button("bPtxModeThr")->normalColour(), PhotixPage::Orange);
    EXPECT_EQ(rig.page.button("bPtxModeCL")->normalColour(), colours::Silver);
    EXPECT_EQ(rig.page.sceneEdit(0)->text(), "100");
    EXPECT_EQ(rig.page.sceneEdit(1)->text(), "200");
    // Scene 2 had no level in the scenario, so it shows 65535, the mask value.
    EXPECT_EQ(rig.page.sceneEdit(2)->text(), "65535");
    for (int i = 0; i < 16; ++i) // enable bits 0x8001
        EXPECT_EQ(rig.page.sceneBox(i)->isChecked(), i == 0 || i == 15) << i;
    EXPECT_EQ(rig.text("lPtxLowLvl"), "150");
    // The high level is read into its editable field, while the low level above is read into a
    // label.
    EXPECT_EQ(rig.page.edit("ePtxHighLvl")->text(), "40");

    // The same row again reads nothing; another search forgets the row.
    rig.page.selectRow(0);
    // Reselecting the same row leaves the update timer idle, so no second readout starts.
    EXPECT_FALSE(rig.page.updateTimer().isActive());
}

TEST(PhotixPage, EditChecksReplaceOverlongValues)
{
    PhotixPageRig rig;
    struct Case {
        QLineEdit* edit;
        const char* left;
    };
    // Each edit gets 70000, which is over every limit, and must be left holding the text given for
    // it here.
    const Case cases[] = {{rig.page.sceneEdit(3), "254"},
                          {rig.page.edit("ePtxThr"), "254"},
                          {rig.page.edit("ePtxLowLvl"), "65535"},
                          {rig.page.edit("ePtxHighLvl"), "65535"}};
    for (const Case& c : cases) {
        // Clearing per case makes the size check count only the prompt this one entry raised.
        rig.prompts.messages.clear();
        c.edit->setText("70000");
        EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.left));
        ASSERT_EQ(rig.prompts.messages.size(), 1u);
        EXPECT_EQ(rig.prompts.messages[0], (PromptMessage{"Введите значение яркости от 0 до 65534. 65535 - Маска",
                                                          "Недопустимое значение", PromptIcon::Information}));
    }
    // 65535 is accepted in a scene edit, with no replacement.
    rig.page.sceneEdit(3)->setText("65535"); // the mask itself is fine
    EXPECT_EQ(rig.page.sceneEdit(3)->text(), "65535");
}

TEST(PhotixPage, WritesAreReadBackFromTheDevice)
{
    PhotixPageRig rig;
    rig.selectAndRead();
    rig.page.edit("ePtxThr")->setText("1500");
    // Sends the typed 1500 as the setpoint.
    rig.page.setSetpointEntered();
    // The write and its read-back run in the background under the lock, without the progress row.
    EXPECT_TRUE(rig.process.busy());
    EXPECT_EQ(rig.process.name(), "Запись настроек датчика");
    EXPECT_FALSE(rig.process.row().visible);
    // Completes the write and the read-back, so the label below comes from the device and not from
    // the edit.
    rig.page.finishSequence();
    EXPECT_FALSE(rig.process.busy());
    EXPECT_EQ(rig.device().settings().setpoint, 1500);
    EXPECT_EQ(rig.status.lastText(), "Записано в датчик A7: уставка 1500 лк");
    EXPECT_EQ(rig.text("lPtxLxTarget"), "1500 лк");

    // Writes the measured raw illuminance, 321, as the setpoint, and the edit is refilled from the
    // read-back.
    rig.page.setSetpointMeasured();
    rig.page.finishSequence();
    EXPECT_EQ(rig.device().settings().setpoint, 321);
    EXPECT_EQ(rig.page.edit("ePtxThr")->text(), "321");

    // The device was working, so toggling switches it off and the status label follows.
    rig.page.toggleWorking();
    rig.page.finishSequence();
    EXPECT_FALSE(rig.device().working());
    EXPECT_EQ(rig.text("lPtxStatus"), "Отключен");

    // true selects constant light, whose button then turns active green.
    rig.page.setMode(true);
    rig.page.finishSequence();
    EXPECT_TRUE(rig.device().constantLight());
    EXPECT_EQ(rig.page.button("bPtxModeCL")->normalColour(), PhotixPage::ActiveGreen);

    // Chooser index 9 is written as fadeTime 9 and shown as 11,3 s.
    rig.page.combo("cbPtxFadeTime")->setCurrentIndex(9);
    rig.page.setFadeTime();
    rig.page.finishSequence();
    EXPECT_EQ(rig.device().settings().fadeTime, 9);
    EXPECT_EQ(rig.text("lPtxFadeTime"), "11,3 сек");

    // Chooser index 7 is written as correctionRate 14 and shown as one command per 5 s.
    rig.page.combo("cbPtxCorrRate")->setCurrentIndex(7);
    rig.page.setCorrectionRate();
    rig.page.finishSequence();
    EXPECT_EQ(rig.device().settings().correctionRate, 14);
    EXPECT_EQ(rig.text("lPtxCorrRate"), "1 ком./5с");

    rig.page.combo("cbPtxGroup")->setCurrentIndex(16); // "Нет"
    rig.page.setGroup();
    rig.page.finishSequence();
    // Index 16 clears every group bit. Index 2 then sets only bit 2, replacing the earlier
    // membership.
    EXPECT_EQ(rig.device().settings().groups, 0u);
    EXPECT_EQ(rig.text("lPtxGroup"), "Нет");
    rig.page.combo("cbPtxGroup")->setCurrentIndex(2);
    rig.page.setGroup();
    rig.page.finishSequence();
    EXPECT_EQ(rig.device().settings().groups, 1u << 2);

    rig.page.edit("ePtxLowLvl")->setText("90");
    rig.page.setLowLevel();
    rig.page.finishSequence();
    EXPECT_EQ(rig.device().settings().lowLevel, 90);
    rig.page.edit("ePtxHighLvl")->setText("300"); // above one byte: refused
    rig.page.setHighLevel();
    rig.page.finishSequence();
    // The refused value leaves the device's 40 in place and raises the 0 to 254 prompt.
    EXPECT_EQ(rig.device().settings().highLevel, 40);
    EXPECT_EQ(rig.prompts.messages.back().text, "Введите значение яркости от 0 до 254");

    // Clicking the sound box writes at once, with no separate set call.
    rig.page.check("cbPtxSoundEnable")->click();
    rig.page.finishSequence();
    EXPECT_FALSE(rig.device().sound());
    EXPECT_EQ(rig.status.lastText(), "Записано в датчик A7: звук выключен");

    // A write that does not reach the gateway is said, naming the device and the value.
    rig.gateway.setWritesFail(true);
    rig.page.edit("ePtxLowLvl")->setText("91");
    rig.page.setLowLevel();
    rig.page.finishSequence();
    // Writes are enabled again before the locate below, which would otherwise fail too.
    rig.gateway.setWritesFail(false);
    EXPECT_EQ(rig.status.lastText(), "Не удалось записать в датчик A7: мин. уровень");
    EXPECT_EQ(rig.status.entries.back().colour, colours::Error);
    EXPECT_EQ(rig.text("lPtxLowLvl"), "--") << "a failed write leaves the value unknown";

    // The locate write shows the find image once it has gone out.
    rig.page.locate();
    rig.page.finishSequence();
    EXPECT_TRUE(rig.device().locateRunning());
    EXPECT_FALSE(rig.page.label("imgPtxFind")->isHidden());
}

TEST(PhotixPage, SceneSaveAndLoadUnderTheLock)
{
    PhotixPageRig rig;
    rig.selectAndRead();
    // Scene 5 gets a level and is enabled, and scene 15 is disabled; saveScenes sends them all
    // under the lock.
    rig.page.sceneEdit(5)->setText("4321");
    rig.page.sceneBox(5)->setChecked(true);
    rig.page.sceneBox(15)->setChecked(false);
    rig.page.saveScenes();
    EXPECT_TRUE(rig.process.busy());
    EXPECT_EQ(rig.process.name(), "Сохранение сцен");
    rig.page.finishSequence();
    EXPECT_FALSE(rig.process.busy());
    EXPECT_EQ(rig.device().settings().scenes[5], 4321);
    // Scene 0 keeps its scenario level because its edit was not touched.
    EXPECT_EQ(rig.device().settings().scenes[0], 100);
    // The enable mask is now bits 0 and 5, which is 33.
    EXPECT_EQ(rig.device().settings().sceneEnable, (1 << 0) | (1 << 5));
    EXPECT_EQ(rig.status.lastText(), "Записано в датчик A7: сцены");

    // The edit is changed only locally; loadScenes reads the device again and overwrites it with
    // the stored 4321.
    rig.page.sceneEdit(5)->setText("1");
    rig.page.loadScenes();
    EXPECT_EQ(rig.process.name(), "Чтение сцен");
    rig.page.finishSequence();
    EXPECT_EQ(rig.page.sceneEdit(5)->text(), "4321");
    EXPECT_EQ(rig.status.lastText(), "Сцены датчика A7 считаны");

    // With an empty edit, the save stops before it takes the lock.
    rig.page.sceneEdit(6)->setText("");
    rig.page.saveScenes(); // not an integer: nothing is sent
    EXPECT_FALSE(rig.process.busy());
}

TEST(PhotixPage, CalibrationChangesTheCorrectedIlluminance)
{
    PhotixPageRig rig;
    rig.selectAndRead();
    PhotixCalibrationDialog dialog(rig.prompts);
    // The dialog opens on calibrationRequested, and the lux it returns is handed to
    // finishCalibration.
    QObject::connect(&rig.page, &PhotixPage::calibrationRequested, &dialog, [&] { dialog.show(); });
    QObject::connect(&dialog, &PhotixCalibrationDialog::luxEntered, &rig.page, [&](int lux) { rig.page.finishCalibration(lux); });
    // The start of calibration is written first, and the request for the dialog follows only once
    // it has gone out.
    rig.page.startCalibration();
    rig.page.finishSequence();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(rig.device().calibrating());
    // 70000 is replaced by 65535, and the range prompt is raised.
    dialog.luxEdit()->setText("70000");
    EXPECT_EQ(dialog.luxEdit()->text(), "65535");
    EXPECT_EQ(rig.prompts.messages.back().text, "Введите корректное значение: 0...65535 лк");
    dialog.luxEdit()->setText("642");
    int entered = 0;
    // This counter, connected after the finishCalibration slot, counts the emissions. One Enter
    // must give exactly one.
    QObject::connect(&dialog, &PhotixCalibrationDialog::luxEntered, &dialog, [&] { ++entered; });
    QTest::keyClick(dialog.luxEdit(), Qt::Key_Return); // Enter in the field presses "Ввести" once
    rig.page.finishSequence();
    EXPECT_EQ(entered, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(rig.text("lPtxCalibrated"), "Откалиброван");
    // After calibration to 642, the corrected reading follows the entered value while the raw one
    // stays 321.
    rig.page.readIlluminance();
    rig.page.finishSequence();
    EXPECT_EQ(rig.text("lPtxLxCorr"), "642 лк");
    EXPECT_EQ(rig.text("lPtxLxRaw"), "321 лк");
}

TEST(PhotixPage, CalibrationWhoseStartDidNotGoOutOpensNoDialog)
{
    PhotixPageRig rig;
    rig.selectAndRead();
    int requested = 0;
    QObject::connect(&rig.page, &PhotixPage::calibrationRequested, &rig.page, [&] { ++requested; });
    // Writes fail, so the calibration start never reaches the device.
    rig.gateway.setWritesFail(true);
    rig.page.startCalibration();
    EXPECT_EQ(rig.process.name(), "Калибровка датчика");
    rig.page.setMode(true); // refused while the lock is held: nothing else talks to the bus
    rig.page.finishSequence();
    rig.gateway.setWritesFail(false);
    // With the start not delivered, no dialog is requested and the failure is reported in the
    // error colour.
    EXPECT_EQ(requested, 0);
    EXPECT_FALSE(rig.device().calibrating());
    EXPECT_FALSE(rig.device().constantLight());
    EXPECT_EQ(rig.status.lastText(), "Не удалось записать в датчик A7: калибровка");
    EXPECT_EQ(rig.status.entries.back().colour, colours::Error);
    EXPECT_FALSE(rig.process.busy());
}

TEST(PhotixPage, InformationIsReadInTheBackgroundWithProgressAndCancel)
{
    PhotixPageRig rig;
    rig.selectAndRead();
    std::vector<sensors::PhotixRecord> shown;
    // Collects each record the page emits, so a cancelled read can be seen to add none.
    QObject::connect(&rig.page, &PhotixPage::informationReady, &rig.page,
                     [&](const sensors::PhotixRecord& r) { shown.push_back(r); });
    // Takes the lock with the progress row shown and disables the info button until the sequence
    // ends.
    rig.page.showInformation();
    EXPECT_EQ(rig.process.name(), "Получение информации о датчике");
    EXPECT_TRUE(rig.process.row().visible);
    EXPECT_FALSE(rig.page.button("bPtxInfo")->isEnabled());
    rig.page.finishSequence();
    EXPECT_TRUE(rig.page.button("bPtxInfo")->isEnabled());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].model, "PHOTIX");
    EXPECT_FALSE(rig.process.busy());

    // "Отмена" on the progress row: the window is not filled with half a reading.
    rig.page.showInformation();
    // Cancel is requested before the sequence runs, so no record is emitted and the button is
    // enabled again.
    rig.process.requestCancel();
    rig.page.finishSequence();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(rig.page.button("bPtxInfo")->isEnabled());
    EXPECT_FALSE(rig.process.busy());
}

TEST(PhotixPage, StateUpdateAndItsSwitch)
{
    PhotixPageRig rig;
    rig.page.show();
    rig.selectAndRead();
    bool active = false;
    // stateUpdate asks this check first; false stands for another page being shown.
    rig.page.setActivePageCheck([&] { return active; });
    rig.page.stateUpdate();
    rig.page.finishSequence();
    EXPECT_EQ(rig.text("lPtxState"), "Управление светом"); // another page is shown: nothing
    active = true;
    rig.page.stateUpdate();
    rig.page.finishSequence();
    EXPECT_EQ(rig.text("lPtxState"), "Constant Light");
    // setState returns empty text on success, and state code 9 is then drawn as low brightness.
    ASSERT_TRUE(rig.device().setState("state", "9").isEmpty());
    rig.page.stateUpdate();
    rig.page.finishSequence();
    EXPECT_EQ(rig.text("lPtxState"), "Низкая яркость");
    // Unchecking the box stops the state timer and shows no data.
    rig.page.check("cbPtxStateUpd")->click();
    EXPECT_FALSE(rig.page.stateTimer().isActive());
    EXPECT_EQ(rig.text("lPtxState"), "Нет данных");
}

TEST(PhotixPage, UnansweredValuesShowDashes)
{
    PhotixPageRig rig;
    rig.selectAndRead();
    // With device 1 removed nothing answers, and device() must not be called after this.
    rig.gateway.gateway().line().removeDevice(1);
    // A fresh readout is requested because the row is already selected and a reselect would read
    // nothing.
    rig.page.requestReadout();
    rig.page.runUpdateTimer();
    rig.page.finishSequence();
    EXPECT_EQ(rig.text("lPtxLxTarget"), "--");
    EXPECT_EQ(rig.page.edit("ePtxThr")->text(), "--");
    EXPECT_EQ(rig.page.sceneEdit(0)->text(), "--");
    EXPECT_EQ(rig.text("lPtxGroup"), "--");
    EXPECT_EQ(rig.text("lPtxLowLvl"), "--");
    // The status names the device and lists the values that got no answer, beginning with working
    // and setpoint.
    EXPECT_TRUE(rig.status.lastText().startsWith("Устройство A7 не ответило: работа, уставка"))
        << rig.status.lastText().toStdString();
    EXPECT_EQ(rig.status.entries.back().colour, colours::Error);
    // Nothing of the earlier readout stays where "Установить" would write it.
    EXPECT_EQ(rig.page.combo("cbPtxFadeTime")->currentIndex(), -1);
    EXPECT_EQ(rig.page.combo("cbPtxCorrRate")->currentIndex(), -1);
    // The enable box is partially checked, marking scene 0's enable as unknown rather than on or
    // off.
    EXPECT_EQ(rig.page.sceneBox(0)->checkState(), Qt::PartiallyChecked);
    // The log is cleared so the check at the end sees only writes made from here on.
    rig.gateway.clearLog();
    rig.page.setSetpointEntered(); // "--" is not sent
    rig.page.finishSequence();
    // An edit holding dashes is refused with a prompt to choose a value, naming setpoint and the
    // device.
    EXPECT_EQ(rig.status.lastText(), "Значение не считано, выберите его: уставка (A7)");
    rig.page.setFadeTime();
    rig.page.finishSequence();
    EXPECT_EQ(rig.status.lastText(), "Значение не считано, выберите его: время (A7)");
    rig.page.setCorrectionRate();
    rig.page.finishSequence();
    // Every scene edit gets a level, so the save gets past the levels and stops at scene 0's
    // unknown enable box.
    for (int i = 0; i < 16; ++i)
        rig.page.sceneEdit(i)->setText("5");
    rig.page.saveScenes();
    EXPECT_EQ(rig.status.lastText(), "Значение не считано, выберите его: сцена 0 вкл. (A7)");
    EXPECT_FALSE(rig.process.busy());
    // Nothing was written at any step since the log was cleared.
    EXPECT_TRUE(rig.gateway.writtenValues(25).empty());
}

TEST(PhotixPage, EditorModeOnlyTheSoundBoxRefuses)
{
    PhotixPageRig rig;
    rig.selectAndRead();
    // In editor mode, with the log and prompts cleared, only the store may receive settings.
    rig.gateway.setMode(ConnectionMode::Editor);
    rig.gateway.clearLog();
    rig.prompts.messages.clear();
    // The sound box is the one control here that prompts. Its click is undone, so the box stays
    // checked.
    rig.page.check("cbPtxSoundEnable")->click();
    rig.page.finishSequence();
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.prompts.messages[0], (PromptMessage{"В режиме редактора это действие недоступно", "Предупреждение",
                                                      PromptIcon::Information}));
    EXPECT_TRUE(rig.page.check("cbPtxSoundEnable")->isChecked());

    // The setpoint 1000 reaches the store as {7, 204, 232}; 232 is 1000 − 3·256.
    rig.page.edit("ePtxThr")->setText("1000");
    rig.page.setSetpointEntered();
    rig.page.finishSequence();
    rig.page.combo("cbPtxGroup")->setCurrentIndex(1);
    rig.page.setGroup();
    rig.page.finishSequence();
    rig.page.edit("ePtxLowLvl")->setText("77");
    rig.page.setLowLevel();
    rig.page.finishSequence();
    EXPECT_TRUE(rig.gateway.writtenValues(25).empty()); // nothing reaches the bus
    // Only the setpoint and the low level reach the store; the group write leaves no entry.
    EXPECT_EQ(rig.store.settings, (std::vector<std::array<int, 3>>{{7, 204, 232}, {7, 217, 77}}));
    // Read back from the store: 1·256 + 100 = 356, built from its answers 1 and 100.
    EXPECT_EQ(rig.text("lPtxLxTarget"), QStringLiteral("%1 лк").arg((1 << 8) | 100)); // read back from the store
    rig.page.requestReadout();
    rig.page.runUpdateTimer();
    rig.page.finishSequence();
    // In editor mode the status label shows the editor instead of a device state.
    EXPECT_EQ(rig.text("lPtxStatus"), "Редактор");
}

TEST(SensorInfoDialog, TextsAndPicture)
{
    SensorInfoDialog dialog;
    // The expected title keeps its two leading spaces.
    EXPECT_EQ(dialog.windowTitle(), "  О датчике");
    EXPECT_EQ(dialog.field("lModel")->text(), "--");
    dialog.setPictureVisible(false);
    // Six texts, with the serial number last.
    dialog.setTexts({"PHOTIX", "--", "v1.0", "v1.2", "v2.1", "0011-2233-4455-6677"});
    dialog.show();
    EXPECT_FALSE(dialog.pictureVisible());
    EXPECT_EQ(dialog.field("lSN")->text(), "0011-2233-4455-6677");
    dialog.hide();
    // Hiding restores the picture, so setPictureVisible(false) lasts only while the dialog is
    // shown.
    EXPECT_TRUE(dialog.pictureVisible());
}

} // namespace
