#pragma once

#include "core/link/ConnectionMode.h"
#include "core/network/DeviceReading.h"
#include "core/network/NetworkListModel.h"
#include "core/sensors/PhotixModel.h"
#include "core/platform/Colours.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QTabWidget;

namespace brisa {

class ControlLock;
class DaliChannel;
class FlatButton;
class ProcessRecord;
class Prompts;
class StatusLine;

namespace network {
struct NetworkSubsystem;
}

// The page "Датчики Vantor-LUX" (pcPTX): the Photix list with its search, and for the selected
// controller the three tabs "Общие", "Constant light" and "Пороговый режим". Every change is sent
// at once through the Photix channel and read back where the device can tell. Every job (the
// readout, the scene save and load, each write, the calibration) runs in the background under the
// operation lock; the long ones show progress and honour the progress row's cancel. Handlers are
// public for tests; tests run the timers' work directly and wait with finishSequence().
//
// The pane shows one device, the reading(): every write of the page goes to it, never to the
// list's selection. Any change of the selection (mouse, keys, type-ahead, the program) binds and
// reads the newly selected device, the pane empty until then; a new list clears the pane.
class PhotixPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr WinColour Orange = 0x1399F2;       // #F29913
    static constexpr WinColour ActiveGreen = 0x09CEA2;  // #A2CE09
    static constexpr WinColour WorkingGreen = 0x069978; // #789906

    struct Services {
        network::NetworkSubsystem& network;
        DaliChannel& channel; // the Photix channel
        ProcessRecord& process;
        StatusLine& status;
        Prompts& prompts;
        std::function<ConnectionMode()> mode;
    };

    explicit PhotixPage(const Services& services, QWidget* parent = nullptr);
    ~PhotixPage() override;

    void registerControls(ControlLock& lock);
    // Whether the main window shows this page now (the 2 s state update works only then).
    void setActivePageCheck(std::function<bool()> check) { isActivePage_ = std::move(check); }

    // Events of the page.
    void selectRow(int row);          // click on lbPtxList
    void search();                    // bPtxSearch
    void requestReadout();            // bPtxRead
    void runUpdateTimer();            // tPtxUpdate: starts the full readout
    bool stepSequence();              // tests: waits for the next step of the running job
    void finishSequence();            // tests: waits for the running job to end
    void toggleWorking();             // bPtxOnOff
    void locate();                    // bPtxLocate
    void setGroup();                  // bPtxSetGroup
    void soundClicked();              // cbPtxSoundEnable
    void setMode(bool constantLight); // bPtxModeCL / bPtxModeThr
    void readIlluminance();           // bPtxGet
    void setFadeTime();               // bPtxFadeTime
    void setCorrectionRate();         // bPtxSetRate
    void setSetpointEntered();        // bPtxSetThr
    void setSetpointMeasured();       // bPtxMsrThr
    void setLowLevel();               // bPtxSetLowLevel
    void setHighLevel();              // bPtxSetHighLevel
    void saveScenes();                // bPtxSceneSave
    void loadScenes();                // bPtxSceneLoad
    void stateUpdate();               // tPtxStateUpd
    void stateUpdateToggled();        // cbPtxStateUpd
    // bPtxCal: command 201; the page asks for the calibration dialog.
    void startCalibration();
    // The dialog's "Ввести": reference, finish, calibration label.
    void finishCalibration(int lux);
    // bPtxInfo: reads the identification (under the lock) and hands it to the information window.
    void showInformation();

    sensors::PhotixController& controller() { return photix_; }
    const sensors::PhotixRecord& record() const { return photix_.record(); }
    int lastRow() const { return lastRow_; }
    // The device the pane shows and every write goes to; nullopt: the pane writes nothing.
    const std::optional<network::DeviceReading>& reading() const { return reading_; }
    std::optional<network::ListEntry> selectedEntry() const;
    QTimer& updateTimer() { return tPtxUpdate_; }
    QTimer& stateTimer() { return tPtxStateUpd_; }
    QListView* list() const { return list_; }
    network::NetworkListModel& listModel() { return listModel_; }
    QTabWidget* tabs() const { return tabs_; }
    QWidget* updatePanel() const { return updatePanel_; }
    QProgressBar* updateBar() const { return updateBar_; }
    QLineEdit* sceneEdit(int i) const { return sceneEdits_.at(static_cast<std::size_t>(i)); }
    QCheckBox* sceneBox(int i) const { return sceneBoxes_.at(static_cast<std::size_t>(i)); }
    QLabel* label(const char* objectName) const;
    QLineEdit* edit(const char* objectName) const;
    QComboBox* combo(const char* objectName) const;
    QCheckBox* check(const char* objectName) const;
    FlatButton* button(const char* objectName) const;

signals:
    // The calibration dialog is to open (after command 201 was sent).
    void calibrationRequested();
    // The sensor information window is to show these texts, without its sensor picture.
    void informationReady(const sensors::PhotixRecord& record);

private:
    enum class Sequence { None, Readout, SceneSave, SceneLoad, Action };

    // The one place where a change of the selection becomes a readout or an empty pane.
    void followSelection();
    // Binds the record to this device with nothing read yet and starts its readout.
    void readDevice(const network::ListEntry& entry);
    // The pane shows no device: no reading, no values, the tabs hidden.
    void clearPane();
    void buildUi();
    QWidget* buildGeneralTab();
    QWidget* buildConstantLightTab();
    QWidget* buildThresholdTab();
    void wire();
    bool startSequence(Sequence kind, const QString& lockText, std::vector<sensors::PhotixController::Step> steps,
                       bool showProgress = true);
    // A job besides the readout and the scenes (a write and its read-back, a locate, a read on
    // demand): in the background under the lock, the progress row only for a longer one; `done`
    // draws and says what it changed.
    bool runAction(const QString& lockText, std::vector<sensors::PhotixController::Step> steps,
                   std::function<void()> done, bool showProgress = false);
    sensors::PhotixController::Step step(std::function<procedure::Procedure()> p) { return photix_.step(std::move(p)); }
    void sequenceDone();
    bool editorMode() const;
    bool connected() const;
    // The number in an edit, or nullopt (nothing to send): not a number, above max (the message
    // tooLarge), or "--", a value that did not answer (said on the status line, naming `what`).
    std::optional<int> editValue(QLineEdit* edit, int max, const QString& tooLarge, const QString& what);
    void checkWordEdit(QLineEdit* edit, const QString& replacement);

    void drawAll();
    void drawStatus();
    void drawLocate();
    void drawGroup();
    void drawMode();
    void drawCalibrated();
    void drawIlluminance();
    void drawSetpoint();
    void drawFadeTime();
    void drawCorrectionRate();
    void drawScenes();
    void drawLevels();

    network::NetworkSubsystem& net_;
    DaliChannel& channel_;
    ProcessRecord& process_;
    StatusLine& status_;
    // A finished write on the status line: "Записано в датчик A7: ..." or the values that failed.
    void said(const QStringList& unwritten, const QString& what);
    // A chooser without a read or chosen value writes nothing: says so and returns true.
    bool refusedUnread(bool known, const QString& what);
    Prompts& prompts_;
    std::function<ConnectionMode()> mode_;
    std::function<bool()> isActivePage_;
    sensors::PhotixController photix_;
    network::NetworkListModel listModel_;
    std::unique_ptr<sensors::PhotixSequence> sequence_;
    Sequence running_ = Sequence::None;
    std::function<void()> actionDone_;
    // What the calibration procedures report (members: they outlive the background run).
    bool calibrationStarted_ = false;
    bool calibrationCompleted_ = false;
    int lastRow_ = -1;
    // The device the pane shows, and the one the readout in progress reads.
    std::optional<network::DeviceReading> reading_;
    std::optional<network::ListEntry> readingOf_;

    QListView* list_ = nullptr;
    QWidget* updatePanel_ = nullptr;
    QProgressBar* updateBar_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::array<QLineEdit*, 16> sceneEdits_{};
    std::array<QCheckBox*, 16> sceneBoxes_{};

    QTimer tPtxUpdate_;
    QTimer tPtxStateUpd_;
};

} // namespace brisa
