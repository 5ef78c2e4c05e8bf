#pragma once

#include "core/link/ConnectionMode.h"
#include "core/network/DeviceReading.h"
#include "core/network/NetworkListModel.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/ProcedureRun.h"
#include "core/sensors/QuadrisReadout.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QSlider;
class QStackedWidget;

namespace brisa {

class ColourPanel;
class ControlLock;
class DaliChannel;
class FlatButton;
class ProcessRecord;
class Prompts;
class StatusLine;

namespace network {
struct NetworkSubsystem;
}
namespace sensors {
class QuadrisSensor;
class SetupMode;
} // namespace sensors

// What the sensor page opens besides itself: the tuning, calibration, diagnostics and sensor
// information windows. The composition root (or the windows' own installation) fills these;
// an empty hook does nothing.
struct SensorPageHooks {
    std::function<void()> openMotionTuning;            // bPIRViz, the motion channel is working
    std::function<void(int address)> openLightTuning;  // bLightTune, the channel is calibrated
    std::function<void()> openCalibration;             // bLxCal, the record's group is set
    std::function<void(int address)> openDiagnostics;  // key "+" in the list: diagnose the channel
    std::function<void(int address)> channelRead;      // after every readout: re-diagnose when open
    std::function<void()> stopDiagnosticsUpdate;       // a list click stops its live display
    std::function<void(std::optional<int> threshold)> thresholdRead;  // the motion tuning window's threshold
    std::function<void()> showSensorInfo;              // bAboutQDS, after the identification read
};

// The page "Датчики Vantor-SEN" (pcQDS): the Quadris channels of the network, the selected
// channel's common data and its light or motion settings. Every change is sent at once with the
// sensor's parameter map (core/sensors) and read back by the one-shot refresh timer tSnsUpdate
// (20 ms for the first readout, then 500 ms; 100 ms after locate and mode changes, 1000 ms after
// on/off). tSnsStateUpd (2 s) updates the state text and the illuminance. Handlers that need a
// gateway do nothing without a connection and show the editor-mode refusal in editor mode.
//
// The pane shows one channel, the reading(): every write of the page (the settings, locate, on/off,
// group, the tuning and calibration windows, diagnostics) goes to it, never to the list's
// selection. Any change of the selection (mouse, keys, type-ahead, the program) reads the newly
// selected channel, the pane empty until then; a new list clears the pane and the reading.
class SensorPage final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        network::NetworkSubsystem& network;
        DaliChannel& mainChannel;
        sensors::QuadrisSensor& quadris;
        sensors::SetupMode& setupMode;
        ProcessRecord& process;
        Prompts& prompts;
        StatusLine& status;
        std::function<ConnectionMode()> mode;
        std::function<bool()> pageActive; // the main window shows this page
    };

    explicit SensorPage(const Services& services, QWidget* parent = nullptr);
    ~SensorPage() override;

    void registerControls(ControlLock& lock);
    SensorPageHooks& hooks() { return hooks_; }

    // The events of the page (also driven by tests).
    void selectRow(int row);     // click on lbSensorList
    void updateInfo();           // "Обновить инфо"
    void runReadout();           // tSnsUpdate fired: the readout starts in the background
    // Until the page's background jobs (readout, write, state update, setup mode) and the readout
    // a job starts at its end have ended (tests).
    // The closing sequence's "restore the sensors": the restoration runs in the background and
    // is waited for in a local event loop, so the window keeps drawing meanwhile.
    void restoreBeforeClosing();
    void waitForReadout();
    void updateStateAndLux();    // tSnsStateUpd fired: the state and lux queries in the background
    void luxUpdate();            // also a click on lCurLx or lLxTarget
    void searchSensors();        // bSnsSearch
    void toggleSetupMode();      // bSnsSetupMode
    void showPirPage(int page);  // the carousel: 0..5
    // Refresh: the readout runs once after `intervalMs` (the network page's locate asks for 100).
    void refreshIn(int intervalMs) { refresh(intervalMs); }

    // State.
    int lastRow() const { return lastRow_; }
    int pirPage() const { return pirPage_; }
    const std::optional<sensors::ChannelReadout>& readout() const { return readout_; }
    // The selected channel: address and type from the sensor list, or nullopt.
    std::optional<network::ListEntry> selectedChannel() const;
    // The channel the pane shows and every write goes to; nullopt: the pane writes nothing.
    const std::optional<network::DeviceReading>& reading() const { return reading_; }
    QTimer& refreshTimer() { return tSnsUpdate_; }
    QTimer& stateTimer() { return tSnsStateUpd_; }
    QListView* sensorList() const { return list_; }
    QMenu* updateMenu() const { return updateMenu_; }

signals:
    // A page readout has ended and its values are shown.
    void readoutDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The jobs of the page. Each runs on the page's one run (so their exchanges never overlap)
    // under the operation lock; only the periodic state update gives way to any other.
    enum class Job { None, Readout, Write, State, Setup, Query };
    // Starts `procedure` as `job` under the operation lock, in the background (or at once in
    // editor mode when `background` is false); false when another job holds the lock.
    bool beginJob(Job job, procedure::Procedure procedure, const QString& lockName, bool showProgress, bool background);
    // A state update in flight is dropped (its reply ignored) so another job may start.
    void dropStateUpdate();
    // A handler that asks the bus on this thread first lets a state update in flight end.
    void settleStateUpdate();
    bool mayBegin();
    void jobEnded();
    void jobProgress(const procedure::Progress& progress);
    void finishReadout(); // the background readout has ended: show and announce it
    void finishWrite();
    void finishState();
    void finishSetupMode();
    // A write of the page in the background. `what` names a setting on the status line (empty for
    // a command without a result); then the readout after `refreshMs`, or at once (`readNow`).
    void runWrite(int address, procedure::Procedure write, const QString& what, std::optional<int> refreshMs,
                  bool readNow = false);
    void startStateUpdate(bool askState, bool askLux);
    // A query of the page in the background under the lock; `then` shows its result.
    bool runQuery(procedure::Procedure query, const QString& lockName, std::function<void()> then);
    // The first readout after a selection binds the sensor record first.
    procedure::Procedure bindAndRead(int address, int type);
    procedure::Procedure askStatus(int address); // QUERY STATUS with retries into askedStatus_
    // The one place where a change of the selection becomes a readout or an empty pane.
    void followSelection();
    // Empties the pane and reads this channel (the refresh timer starts the readout).
    void readChannel(const network::ListEntry& entry);
    // The pane shows no channel: no reading, no values, the picture instead of the groups.
    void clearPane();
    void clearValues();
    // Where a write goes: the channel the pane shows (of that kind, 126 or 127, when given).
    std::optional<network::DeviceReading> target(std::optional<int> kind = std::nullopt) const;
    // Whether the sensor record (QuadrisClass, used by the tuning, calibration and information
    // windows) is bound to the sensor the pane shows.
    bool boundToShown() const;
    void buildUi();
    QWidget* buildAbout();
    QWidget* buildLight();
    QWidget* buildMotion();
    void wire();
    void refresh(int intervalMs = 0);
    void showReadout(const sensors::ChannelReadout& r);
    void showMotion(const sensors::ChannelReadout& r);
    void showLight(const sensors::ChannelReadout& r);
    // Connection checks: true when the handler may go on.
    bool connected() const;
    bool refusedInEditor();
    bool requireConnection(); // connected and not editor mode (with the refusal)
    bool editorMode() const { return s_.mode() == ConnectionMode::Editor; }
    // The sensor's group shown on the page (0..15), or nullopt (none or unknown).
    std::optional<int> shownGroup() const;
    bool working() const;
    void warnSwitchOnFirst();
    std::optional<int> integerOf(QLineEdit* edit);
    void setLabel(QLabel* label, const QString& text, std::uint32_t colour);

    // Handlers.
    void locate();
    void switchOnOff();
    void setGroup();
    void soundClicked();
    void aboutSensor();
    void setMode(bool constantLight);
    void calibrate();
    void setLux();
    void lightTuning();
    void setCorrectionRate();
    void thresholdEdited();
    void setThreshold();
    void motionTuning();
    void soundIndication();
    void testMode();
    void showLevel(QSlider* slider);
    void setBrightness();
    void setOrientingLevel();
    void orientingHoursEdited();
    void orientingMinutesEdited();
    void setOrientingTime();
    void setFadeTime();
    void setHoldTime();
    // A finished store on the status line: "Записано в датчик A5: порог 235", or the failure
    // naming the channel and the value. A readout that follows keeps a failure on the line.
    void stored(int address, bool ok, const QString& what);
    // The readout's result on the status line: what did not answer, else the store before it, else
    // "Настройки датчика A5 считаны".
    void announceReadout(const sensors::ChannelReadout& r);
    // A value that was neither read nor chosen is not written: says so and returns true.
    bool refuseUnread(bool known, const QString& what, int address);

    Services s_;
    struct StoreResult {
        QString text;
        bool failed = false;
    };
    std::optional<StoreResult> lastStore_;
    // The level sliders hold a value that may be written: read from this sensor or moved by the user.
    bool brightnessKnown_ = false;
    bool orientingLevelKnown_ = false;
    SensorPageHooks hooks_;
    network::NetworkListModel listModel_;
    int lastRow_ = -1;
    int pirPage_ = 0;
    std::optional<sensors::ChannelReadout> readout_;

    // The list side.
    QListView* list_ = nullptr;
    QLabel* placeholder_ = nullptr; // pSnsImg
    FlatButton* searchButton_ = nullptr;
    FlatButton* setupButton_ = nullptr;
    QWidget* updatePanel_ = nullptr; // pSnsUpdate
    QProgressBar* updateProgress_ = nullptr;
    QMenu* updateMenu_ = nullptr;
    // ОБ УСТРОЙСТВЕ
    QGroupBox* about_ = nullptr;
    QLabel* state_ = nullptr;
    QCheckBox* stateUpdate_ = nullptr;
    QLabel* locating_ = nullptr;
    FlatButton* updateButton_ = nullptr;
    QLabel* type_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* pair_ = nullptr;
    QLabel* group_ = nullptr;
    QComboBox* groupChooser_ = nullptr;
    FlatButton* setGroupButton_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    FlatButton* aboutLink_ = nullptr;
    FlatButton* locateButton_ = nullptr;
    FlatButton* onOffButton_ = nullptr;
    // НАСТРОЙКИ ДАТЧИКА ОСВЕЩЕННОСТИ
    QGroupBox* light_ = nullptr;
    FlatButton* modeThreshold_ = nullptr;
    FlatButton* modeConstant_ = nullptr;
    QLabel* calibrated_ = nullptr;
    FlatButton* calibrateButton_ = nullptr;
    QLabel* currentLux_ = nullptr;
    QLabel* targetLux_ = nullptr;
    QLineEdit* luxEdit_ = nullptr;
    FlatButton* setLuxButton_ = nullptr;
    QLabel* correction_ = nullptr;
    QCheckBox* luxUpdate_ = nullptr;
    FlatButton* lightTuneButton_ = nullptr;
    QLabel* correctionRate_ = nullptr;
    QComboBox* correctionRateChooser_ = nullptr;
    FlatButton* correctionRateButton_ = nullptr;
    // НАСТРОЙКИ ДАТЧИКА ДВИЖЕНИЯ
    QGroupBox* motion_ = nullptr;
    QLabel* pirTitle_ = nullptr;
    QProgressBar* pirPageBar_ = nullptr;
    QLabel* pirPrev_ = nullptr;
    QLabel* pirNext_ = nullptr;
    QStackedWidget* pirPages_ = nullptr;
    FlatButton* testButton_ = nullptr;
    QLabel* threshold_ = nullptr;
    QLineEdit* thresholdEdit_ = nullptr;
    FlatButton* thresholdButton_ = nullptr;
    FlatButton* visualiseButton_ = nullptr;
    FlatButton* soundIndicationButton_ = nullptr;
    QLabel* brightnessNow_ = nullptr;
    QSlider* brightness_ = nullptr;
    QLabel* brightnessValue_ = nullptr;
    FlatButton* brightnessTry_ = nullptr;
    FlatButton* brightnessSet_ = nullptr;
    QLabel* orientingLevelNow_ = nullptr;
    QSlider* orientingLevel_ = nullptr;
    QLabel* orientingLevelValue_ = nullptr;
    FlatButton* orientingTry_ = nullptr;
    FlatButton* orientingSet_ = nullptr;
    QLabel* fadeTime_ = nullptr;
    QComboBox* fadeTimeChooser_ = nullptr;
    FlatButton* fadeTimeButton_ = nullptr;
    QLabel* holdTime_ = nullptr;
    QComboBox* holdTimeChooser_ = nullptr;
    FlatButton* holdTimeButton_ = nullptr;
    QLabel* orientingPeriod_ = nullptr;
    QLineEdit* hoursEdit_ = nullptr;
    QLineEdit* minutesEdit_ = nullptr;
    QCheckBox* endless_ = nullptr;
    FlatButton* orientingTimeButton_ = nullptr;

    QTimer tSnsUpdate_;
    QTimer tSnsStateUpd_;

    // The jobs' exchanges run on a worker thread. Declared last: the run ends before what
    // it fills goes.
    sensors::ChannelReadout fetched_;
    // The channel the pane shows, and the one the readout in progress reads.
    std::optional<network::DeviceReading> reading_;
    std::optional<network::ListEntry> readingOf_;
    Job job_ = Job::None;
    struct PendingWrite {
        int address = 0;
        QString what;
        std::optional<int> refreshMs;
        bool readNow = false;
    } write_;
    bool writeOk_ = false;
    sensors::PageState pageState_;
    std::optional<int> stateChannel_; // the selected channel's address when the state update began
    bool stateAsked_ = false;
    bool luxAsked_ = false;
    bool setupTurningOn_ = false;
    std::optional<int> bindPending_; // the row chosen last, bound by the next readout
    std::function<void()> then_;
    std::optional<int> askedGroup_;
    std::optional<int> askedStatus_;
    procedure::ChannelRunner runner_{s_.mainChannel};
    procedure::ProcedureRun run_{runner_};
};

} // namespace brisa
