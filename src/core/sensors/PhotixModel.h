#pragma once

#include "core/dali/DaliFrames.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/Procedure.h"
#include "core/procedure/ProcedureRun.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brisa {
class DaliChannel;
class ProcessRecord;
} // namespace brisa

// The Photix light-sensor controller (DALI device type 125): its commands, the device record
// (PhotixClass) and the operations that read and write each value over the Photix DALI channel.
namespace brisa::sensors {

inline constexpr int PhotixDeviceType = 125;

namespace photix_cmd {
inline constexpr int SetpointFromMeasured = 198;
inline constexpr int Locate = 200;
inline constexpr int StartCalibration = 201;
inline constexpr int CalibrationReference = 202;
inline constexpr int FinishCalibration = 203;
inline constexpr int SetSetpoint = 204;
inline constexpr int SetSceneEnableLow = 205;
inline constexpr int SetSceneEnableHigh = 206;
inline constexpr int QueryState = 207;
inline constexpr int QueryMeasuredHigh = 208;
inline constexpr int QueryMeasuredLow = 209;
inline constexpr int QueryCorrectedHigh = 210;
inline constexpr int QueryCorrectedLow = 211;
inline constexpr int QuerySetpointHigh = 212;
inline constexpr int QuerySetpointLow = 213;
inline constexpr int QuerySceneEnableLow = 214;
inline constexpr int QuerySceneEnableHigh = 215;
inline constexpr int SetHighLevel = 216;
inline constexpr int SetLowLevel = 217;
inline constexpr int QueryHighLevel = 218;
inline constexpr int QueryLowLevel = 219;
} // namespace photix_cmd

// Bits of QUERY STATUS of a Photix.
namespace photix_status {
inline constexpr int Working = 0x01;
inline constexpr int Locating = 0x02;
inline constexpr int Calibrated = 0x04;
} // namespace photix_status

inline constexpr int PhotixSceneCount = 16;
inline constexpr int PhotixMask = 65535;     // a scene value that is not set
inline constexpr int PhotixNoGroup = 255;    // the record's group when the device is in none
inline constexpr int PhotixGroupChoiceNone = 16; // "Нет" in the group chooser

// The state text of query 207.
QString photixStateText(int code);
// The fade time and correction rate labels and chooser items, the version and serial number texts
// are the sensors' shared ones (QuadrisCodes.h: fadeTimeLabel, correctionRateLabel, ...).

// PhotixClass: the controller selected on the page. A value that could not be read is nullopt and
// shown as "--"; nothing derived from it is sent.
struct PhotixRecord {
    int address = 0;
    QString model;
    QString bootLoaderVersion;
    QString firmwareVersion;
    QString imVersion;
    QString serialNumber;
    std::optional<bool> working;
    std::optional<int> setpoint;
    std::optional<int> sceneEnable;
    std::array<std::optional<int>, PhotixSceneCount> scenes{};
    std::optional<int> group;          // 0..15, PhotixNoGroup for none
    std::optional<int> fadeTime;       // 0..15
    std::optional<int> correctionRate; // the rate value (2 x chooser index)
    std::optional<bool> constantLight; // mode: true constant light, false threshold
    std::optional<int> lowLevel;
    std::optional<int> highLevel;
    std::optional<bool> sound;
    std::optional<bool> locate;
    std::optional<bool> calibrated;
    std::optional<int> measuredLux;
    std::optional<int> correctedLux;
    std::optional<int> stateCode;
};

// The operations of the frame map, each on the record's address through the Photix channel.
// Reads update the record and return what they read; writes update the record with what was
// sent. In editor mode the channel routes them (DTR0 writes and queries to the offline store;
// DTR1 loads, commands without data and group frames are not sent).
class PhotixController {
public:
    static constexpr int LinkAttempts = 3;
    explicit PhotixController(DaliChannel& channel);

    DaliChannel& channel() { return channel_; }
    // Runs the controller's procedures on its channel (blocking, or in a sequence's background).
    procedure::ExchangeRunner& runner() { return runner_; }
    PhotixRecord& record() { return record_; }
    const PhotixRecord& record() const { return record_; }
    // Runs one of the procedures below to its end on this thread (brisa-cli, tests).
    void blocking(procedure::Procedure p);
    // A new controller: the record is rebound and its values forgotten.
    void bind(int address);

    // Single query of the device type (125 for a Photix).
    std::optional<int> readDeviceType();
    // The same with its reply, so that a failed exchange is told from a silent address.
    procedure::Procedure fetchDeviceType(DaliReply& reply);

    // The writes return true when every frame went out; the record takes a written value only
    // then (a write that failed leaves the value unknown until it is read again).
    std::optional<int> readGroup();
    // Removes every group the device is in (as read now), then adds `group` (0..15); any other
    // value leaves it in none.
    bool writeGroup(int group);
    // QUERY FADE TIME/FADE RATE: fade time and correction rate.
    bool readFadeAndRate();
    bool writeFadeTime(int code);
    bool writeCorrectionRate(int index);
    std::optional<bool> readWorking(); // QUERY MAX LEVEL bit 7
    bool writeWorking(bool on);
    std::optional<bool> readMode();    // QUERY MIN LEVEL bit 7
    bool writeMode(bool constantLight);
    std::optional<bool> readSound();   // QUERY SYSTEM FAILURE LEVEL bit 7
    bool writeSound(bool on);
    std::optional<int> readSetpoint();
    bool writeSetpoint(int lux);
    bool setpointFromMeasured();
    std::optional<int> readSceneEnable();
    bool writeSceneEnable(int bits);
    std::optional<int> readScene(int scene);
    bool writeScene(int scene, int value);
    std::optional<int> readLowLevel();  // with retries
    bool writeLowLevel(int level);
    std::optional<int> readHighLevel(); // with retries
    bool writeHighLevel(int level);
    // QUERY STATUS: working, locate and calibrated.
    std::optional<int> readStatus();
    std::optional<int> readMeasured();
    std::optional<int> readCorrected();
    std::optional<int> readStateCode();
    // Command 200, then QUERY STATUS.
    void locate();
    // The calibration: command 201, the lux meter's reading (DTR0 low, DTR1 high, command 202
    // twice), command 203, then QUERY STATUS; true when the gateway took every frame.
    bool calibrate(int lux);
    // Memory bank 0: model "PHOTIX", boot loader, firmware and IM versions, serial number.
    void readIdentification();

    // The reads and writes as procedures (the blocking functions above run them to their end). A
    // query that failed as an exchange (link failure, gateway busy) is asked again as a whole; a
    // command is never re-sent alone (the channel repeats a DTR0 and its pair together).
    procedure::Procedure fetchWorking() { return fetchBit7(dali::cmd::QueryMaxLevel, record_.working); }
    procedure::Procedure fetchMode() { return fetchBit7(dali::cmd::QueryMinLevel, record_.constantLight); }
    procedure::Procedure fetchSound() { return fetchBit7(dali::cmd::QuerySystemFailureLevel, record_.sound); }
    procedure::Procedure fetchSetpoint();
    procedure::Procedure fetchSceneEnable();
    procedure::Procedure fetchLowLevel() { return fetchWithRetry(photix_cmd::QueryLowLevel, record_.lowLevel); }
    procedure::Procedure fetchHighLevel() { return fetchWithRetry(photix_cmd::QueryHighLevel, record_.highLevel); }
    procedure::Procedure fetchIlluminance();
    procedure::Procedure fetchStateCode();
    procedure::Procedure fetchIdentification();
    procedure::Procedure storeWorking(bool on);
    procedure::Procedure storeMode(bool constantLight);
    procedure::Procedure storeSound(bool on);
    procedure::Procedure storeFadeTime(int code);
    procedure::Procedure storeCorrectionRate(int index);
    procedure::Procedure storeSetpoint(int lux);
    procedure::Procedure storeSetpointFromMeasured();
    procedure::Procedure storeLowLevel(int level);
    procedure::Procedure storeHighLevel(int level);
    procedure::Procedure storeGroup(int group);
    // Command 200, then QUERY STATUS.
    procedure::Procedure locateAndRead();
    // Command 201 once; `sent` true when the gateway took it.
    procedure::Procedure beginCalibration(bool& sent);
    // The reference (DTR0 low, DTR1 high, command 202 twice), then command 203, then QUERY STATUS;
    // each frame only after the one before went out. `sent` true when all were taken.
    procedure::Procedure completeCalibration(int lux, bool& sent);
    // The reads of the readout.
    procedure::Procedure fetchGroup();
    procedure::Procedure fetchFadeAndRate();
    procedure::Procedure fetchBit7(int command, std::optional<bool>& into);
    procedure::Procedure fetchWord(int highCommand, int lowCommand, std::optional<int>& into);
    procedure::Procedure fetchWithRetry(int command, std::optional<int>& into);
    procedure::Procedure fetchScene(int scene);
    procedure::Procedure fetchStatus(std::optional<int>* status = nullptr);
    procedure::Procedure storeSceneEnable(int bits, bool* ok = nullptr);
    procedure::Procedure storeScene(int scene, int value, bool* ok = nullptr);

    // The steps of the full readout, in order, each with the progress it adds (5 per item, 3 per
    // scene). run() performs a step blocking.
    struct Step {
        std::function<procedure::Procedure()> procedure;
        int progress;
        procedure::ExchangeRunner* runner;
        void run() const;
    };
    // A step of this controller's runner (a sequence of one write and its read-back, ...).
    Step step(std::function<procedure::Procedure()> p, int progress = 0) { return stepOf(std::move(p), progress); }
    std::vector<Step> readoutSteps();
    std::vector<Step> sceneLoadSteps();
    // The identification: boot loader, firmware and IM versions, serial number (25 each).
    std::vector<Step> identificationSteps();
    // The scene save: the enable bits, then the values of the scenes.
    std::vector<Step> sceneSaveSteps(int enableBits, const std::array<int, PhotixSceneCount>& values);
    // The names of the values whose writes failed since the last call ("Scene 3", ...), cleared.
    QStringList takeUnwritten();

private:
    procedure::Procedure fetchSingle(int command, std::optional<int>& into);
    // A query asked again while the exchange itself fails (up to LinkAttempts); the last reply.
    procedure::Procedure askQuery(procedure::Exchange exchange, DaliReply& reply);
    // One DTR0 setting (DTR0 := value, command twice); `ok` true when it went out.
    procedure::Procedure storeByte(int command, int value, bool& ok);
    // Memory bank 0 at `location` through READ NEXT MEMORY LOCATION after the one before; when the
    // exchange fails, the location is read again as a whole (DTR1, DTR0 and the read).
    procedure::Procedure fetchNextMemory(int location, std::optional<int>& into);
    // A version from memory bank 0 at `location` (major) and the next (minor): "v1.4" or "--".
    procedure::Procedure fetchVersion(int location, QString& into);
    procedure::Procedure fetchSerial();
    // Keeps `value` in `field` when the write went out, else forgets the field and notes `name`.
    template <typename T>
    bool wrote(bool ok, std::optional<T>& field, T value, const QString& name)
    {
        if (ok) {
            field = value;
        } else {
            field.reset();
            unwritten_ << name;
        }
        return ok;
    }
    QStringList unwritten_;
    // In editor mode a DTR goes nowhere: a word setting goes on with its DTR0 command.
    bool editor() const;
    std::optional<int> single(int command);
    Step stepOf(std::function<procedure::Procedure()> p, int progress) { return {std::move(p), progress, &runner_}; }

    DaliChannel& channel_;
    procedure::ChannelRunner runner_;
    PhotixRecord record_;
};

// Runs a sequence of steps under the operation lock: blocking, one step per call of step()
// (command line, tests), or in the background (runInBackground(): the window; its exchanges on
// a worker thread), the progress row's cancel honoured between steps.
class PhotixSequence : public QObject {
    Q_OBJECT
public:
    // `showProgress` false for a short job (a write and its read-back): the lock without the
    // progress row.
    PhotixSequence(ProcessRecord& process, procedure::ExchangeRunner& runner, QString lockText,
                   std::vector<PhotixController::Step> steps, bool showProgress = true);

    // Takes the lock; false (and nothing runs) when it is held.
    bool start();
    // Runs the next step; returns true while steps remain. Releases the lock after the last step
    // or when cancel was asked for. In the background: waits for the next step.
    bool step();
    void runToEnd();
    void runInBackground();
    bool running() const { return running_; }
    bool cancelled() const { return cancelled_; }
    int progress() const { return progress_; }

signals:
    void progressChanged(int progress);
    // The sequence has ended (done or cancelled) and the lock is released.
    void finished();

private:
    procedure::Procedure all();
    void finish();

    ProcessRecord& process_;
    QString lockText_;
    std::vector<PhotixController::Step> steps_;
    bool showProgress_ = true;
    procedure::ProcedureRun run_;
    std::size_t next_ = 0;
    int progress_ = 0;
    bool running_ = false;
    bool cancelled_ = false;
};

} // namespace brisa::sensors
