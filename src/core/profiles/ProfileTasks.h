#pragma once

#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/Procedure.h"
#include "core/procedure/ProcedureRun.h"
#include "core/profiles/NetworkProfile.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace brisa {
class DaliChannel;
class ProcessRecord;
class Prompts;
class StatusLine;
} // namespace brisa

namespace brisa::network {
class NetworkModel;
}

namespace brisa::profiles {

class OfflineDeviceStore;

// The unsaved-changes flag of the network profile: set when a device or a group gets a new name,
// cleared only when a profile has been written (loading a profile leaves it as it was).
class ProfileChanges {
public:
    bool modified() const { return modified_; }
    void markModified() { modified_ = true; }
    void clear() { modified_ = false; }

private:
    bool modified_ = false;
};

// Reads the settings of devices as the profile save does, one DALI query per next() (a
// procedure; step() runs it blocking):
// QUERY DEVICE TYPE, then (when it answers) fade time/rate, min, max, system failure, power on,
// physical minimum, groups 8-15, groups 0-7 and the 16 scene levels, all with QueryWithRetry.
// Each failed query but the physical minimum counts one failure and leaves -1; a device that
// does not answer its type keeps -1 everywhere.
class SettingsReadout {
public:
    static constexpr int QueriesPerDevice = 25;
    // Tries of a query whose exchange failed (the gateway did not answer, or stayed busy).
    static constexpr int LinkAttempts = 3;

    explicit SettingsReadout(DaliChannel& channel) : channel_(channel), runner_(channel) {}

    // The devices to read: address, name and type as the network model holds them.
    void begin(std::vector<ProfileRecord> targets);
    // The next query; step() runs it blocking and is false once every device has been read.
    procedure::Procedure next();
    bool step();
    bool done() const { return device_ >= records_.size(); }
    // True (once) after a step whose type query was answered.
    bool takeAnsweredDevice();

    int failures() const { return failures_; }
    const std::vector<ProfileRecord>& records() const { return records_; }
    // One line per device with an unanswered query, naming it and the values by their profile
    // keys: "Устройство A30 не ответило: Power_on, Phys_min"; a device silent from its type
    // query on: "Устройство A17 не ответило".
    QStringList unanswered() const;

private:
    void noteUnanswered(int address, const QString& value);

    DaliChannel& channel_;
    procedure::ChannelRunner runner_;
    std::vector<ProfileRecord> records_;
    std::vector<std::pair<int, QStringList>> unanswered_;
    std::size_t device_ = 0;
    int query_ = 0;
    int failures_ = 0;
    bool answered_ = false;
};

// Writes the settings of profile records into the devices, one DALI operation per step():
// QueryOnce (QUERY DEVICE TYPE) with the "Устройство недоступно" question when it goes
// unanswered; then each value of 0 or more: StoreValue fade time (46), fade rate (47), min (43),
// max (42), system failure (44), power on (45); ADD/REMOVE FROM GROUP per bit of each group half
// that has a value (SendConfig); the scene levels (StoreValue 64 + scene).
class ProfileWriteBack {
public:
    ProfileWriteBack(DaliChannel& channel, Prompts& prompts) : channel_(channel), prompts_(prompts), runner_(channel) {}

    void begin(std::vector<ProfileRecord> records);
    // The next operation; step() runs it blocking.
    procedure::Procedure next();
    bool step();
    bool done() const { return device_ >= records_.size(); }
    // True (once) after a step that finished a device (written or skipped).
    bool takeFinishedDevice();

    // Devices whose every setting went out.
    int written() const { return written_; }
    std::vector<int> skipped() const { return skipped_; }
    // Devices with a setting that did not go out (a lost frame, a bus fault): they may hold only
    // part of the profile.
    std::vector<int> incomplete() const { return incomplete_; }
    // A bus fault stopped a setting; anySent(): some setting had gone out before.
    bool busFaultSeen() const { return busFaultSeen_; }
    bool anySent() const { return anySent_; }
    const std::vector<ProfileRecord>& records() const { return records_; }

    // The operations of one record after its type query, in order (for tests and the benchmark).
    // A Photix device's scenes are illuminance values of two bytes, of which a profile holds only
    // the byte the scene query answers: they are never written back (that byte would replace the
    // device's scene), whatever the file says.
    struct Operation {
        bool config = false; // SendConfig, else StoreValue
        int command = 0;
        int value = 0;
        friend bool operator==(const Operation&, const Operation&) = default;
    };
    static std::vector<Operation> operationsFor(const ProfileRecord& record);

private:
    void nextDevice();

    DaliChannel& channel_;
    Prompts& prompts_;
    procedure::ChannelRunner runner_;
    std::vector<ProfileRecord> records_;
    std::size_t device_ = 0;
    bool typeAsked_ = false;
    std::vector<Operation> operations_;
    std::size_t operation_ = 0;
    int written_ = 0;
    std::vector<int> skipped_;
    std::vector<int> incomplete_;
    bool deviceIncomplete_ = false;
    bool busFaultSeen_ = false;
    bool anySent_ = false;
    bool finishedDevice_ = false;
};

// What the profile save and load need of the program.
struct ProfileServices {
    network::NetworkModel& model;
    DaliChannel& channel; // the Quadris channel in the configurator
    ProcessRecord& process;
    Prompts& prompts;
    StatusLine& status;
    OfflineDeviceStore& store;
    ProfileChanges& changes;
};

// "Сохранить профиль сети": in TCP, RTU and USB modes the devices of the model are read
// (SettingsReadout) one query per step() under the operation lock, with progress and cancel;
// then the failures question, the save dialog and the file. In editor mode the store is copied
// out at once. The window runs it in the background (runInBackground()); the command line and
// tests call runToEnd() (or step(), one query at a time).
class ProfileSave : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Written, NoConnection, Busy, NothingToSave, Cancelled, Declined, NoFileChosen, WriteFailed };

    explicit ProfileSave(const ProfileServices& services, QObject* parent = nullptr);

    // True when steps follow; false when the save ended at once (see outcome()).
    bool start();
    bool step();
    void runToEnd();
    void runInBackground();
    bool running() const { return running_; }
    std::optional<Outcome> outcome() const { return outcome_; }
    QString writtenPath() const { return writtenPath_; }
    const SettingsReadout& readout() const { return readout_; }

signals:
    void finished(brisa::profiles::ProfileSave::Outcome outcome);

private:
    procedure::Procedure reading();
    void finish(Outcome outcome);
    void complete();
    // The save dialog and the file; the outcome.
    Outcome writeFile();

    ProfileServices s_;
    SettingsReadout readout_;
    procedure::ChannelRunner runner_;
    procedure::ProcedureRun run_;
    bool running_ = false;
    int progressStep_ = 0;
    std::optional<Outcome> outcome_;
    QString writtenPath_;
};

// "Открыть профиль сети ": the open dialog, the file read and checked completely (a bad file is
// refused with a message and changes nothing), the group names, the store (editor mode), the
// missing-values question, the model rebuilt from the records, and in TCP, RTU and USB modes the
// write-back question and ProfileWriteBack one operation per step() with progress and cancel.
class ProfileLoad : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Loaded, WrittenBack, Cancelled, NoConnection, Busy, NoFileChosen, Refused, Declined };

    explicit ProfileLoad(const ProfileServices& services, QObject* parent = nullptr);

    // With the open dialog, or the given file. True when write-back steps follow.
    bool start();
    bool startWithFile(const QString& path);
    bool step();
    void runToEnd();
    void runInBackground();
    bool running() const { return running_; }
    std::optional<Outcome> outcome() const { return outcome_; }
    const ProfileWriteBack& writeBack() const { return writeBack_; }

signals:
    void finished(brisa::profiles::ProfileLoad::Outcome outcome);

private:
    bool load(const QString& path);
    procedure::Procedure writing();
    void applyToModel(const NetworkProfile& profile);
    void finish(Outcome outcome);

    ProfileServices s_;
    ProfileWriteBack writeBack_;
    procedure::ChannelRunner runner_;
    procedure::ProcedureRun run_;
    bool running_ = false;
    int progressStep_ = 0;
    std::optional<Outcome> outcome_;
};

// Reads a profile file: the problem text names the file. Used by the load and the command line.
ProfileReading readProfileFile(const QString& path, QByteArray* bytes = nullptr);

} // namespace brisa::profiles
