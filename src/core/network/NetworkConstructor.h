#pragma once

#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/Procedure.h"
#include "core/procedure/ProcedureRun.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>
#include <optional>

namespace brisa {
class DaliChannel;
class ProcessRecord;
class Prompts;
class RegisterAccess;
class StatusLine;
} // namespace brisa

namespace brisa::network {

class DeviceSearch;
class NetworkModel;

// Runs the constructor's exchanges: a single frame (Exchange::frame) and a single query
// (Exchange::queryOnce) go straight into register 25 without the guard sequence, the query's
// reply looked at once; every other exchange goes through the channel.
class DirectFrameRunner final : public procedure::ExchangeRunner {
public:
    explicit DirectFrameRunner(DaliChannel& channel) : channel_(channel), onChannel_(channel) {}
    DaliReply run(const procedure::Exchange& exchange) override;

private:
    DaliChannel& channel_;
    procedure::ChannelRunner onChannel_;
};

// The actions of the network constructor: group membership, names, locating, changing and
// deleting short addresses. Every change goes to the device first and then into the model,
// followed by a rebuild of the views. A sequence of frames stops at the first frame the gateway
// did not take (nothing after it is sent: a STORE after a lost DTR0 would act on a stale value),
// says so with its own message and leaves the model as it was. In editor mode the DALI parts are answered by the offline
// store through the channel, and names go to the store through the name sinks.
//
// The DALI part of each action is a procedure. By default an action runs it to its end and
// returns its result (brisa-cli, tests); after runInBackground(true) (windows) an action starts it
// on a worker thread and returns whether it started, and operationEnded() gives the result. The
// busy flag of the process record is held while it runs; a second action meanwhile is refused.
class NetworkConstructor : public QObject {
    Q_OBJECT
public:
    // Stores a device's or a group's name in the offline store (editor mode only).
    using DeviceNameSink = std::function<void(int address, const QString& name)>;
    using GroupNameSink = std::function<void(int group, const QString& name)>;

    NetworkConstructor(NetworkModel& model, DaliChannel& mainChannel, RegisterAccess& registers, DeviceSearch& search,
                       ProcessRecord& process, Prompts& prompts, StatusLine& status, std::function<int()> retryCount,
                       QObject* parent = nullptr);
    ~NetworkConstructor() override;

    void setEditorNameSinks(DeviceNameSink deviceNames, GroupNameSink groupNames);

    // Windows: the actions' exchanges run on a worker thread from now on.
    void runInBackground(bool on) { background_ = on; }
    // An action's procedure runs (in the background).
    bool operationRunning() const { return run_.active(); }
    // Waits (in a local event loop) for the action running in the background to end.
    void waitForOperation();

    // ADD TO GROUP g (DTR0 = 0, the command twice) and the read-back of the groups. Returns false
    // when no device is present at address, or when the frames did not all go out (then with
    // "Не удалось добавить устройство в группу" / "...исключить..." and no read-back).
    bool addToGroup(int address, int group);
    bool removeFromGroup(int address, int group);

    // Makes the device show itself: luminaires go to their maximum while all others go to their
    // minimum; a Quadris channel gets its locate command. Other kinds: nothing. False when no
    // device is there, it cannot show itself, or a frame was not taken.
    bool locate(int address);

    // Name and saved name; false when no device is present at address any more.
    bool renameDevice(int address, const QString& name);
    void renameGroup(int group, const QString& name);
    // ResetDeviceName of one device, or (after the question unless askUser is false) of all.
    bool resetDeviceName(int address);
    bool resetAllNames(bool askUser = true);

    // ChangeShortAddress: moves the device at oldAddress to the free address newAddress with
    // DTR0 and STORE DTR AS SHORT ADDRESS twice (re-sent only as that group), checking the
    // device type before and after. Returns
    // false when no device is at oldAddress, newAddress is taken or out of range, a frame was
    // not taken, or the line does not confirm the move (the configuration read-back: the device
    // answers at newAddress with its type, nothing answers at oldAddress on a bus that stayed
    // healthy); the model changes only on success.
    bool changeShortAddress(int oldAddress, int newAddress);
    // The dialog's Ok: on failure the error message and a new device search.
    bool changeShortAddressOrSearch(int oldAddress, int newAddress);

    // Deletes the device's short address (after the question unless askUser is false): DTR0 :=
    // 255, STORE DTR AS SHORT ADDRESS twice, then nothing may answer at the address any more, on
    // a bus that was not faulty meanwhile (the configuration read-back, ConfigReadBack.h).
    // On failure "Не удалось удалить устройство!" and the model as it was. In editor mode only
    // the model changes.
    bool deleteDevice(int address, bool askUser = true);

signals:
    // A Quadris channel changed groups: "Обновить" turns red for a second.
    void quadrisMoved();
    // A Quadris channel was told to locate itself: the sensor page refreshes every 100 ms.
    void quadrisLocated(int address);
    // A device or group name changed: the network profile has unsaved changes.
    void profileEdited();
    // The action's procedure has ended (both ways of running); `ok` is its result.
    void operationEnded(bool ok);

private:
    // QUERY DEVICE TYPE straight through registers 25/24/26, up to N attempts: the answer, or
    // why there is none (silent only when an attempt ended cleanly without an answer).
    struct DirectAnswer {
        std::optional<int> type;
        bool silent = false; // the line said "no answer" (not a link failure)
    };
    // Runs an action's procedure: blocking to its end (its result), or started in the background.
    bool perform(procedure::Procedure job);
    bool changeGroup(int address, int command);
    procedure::Procedure changeGroupJob(int address, int command);
    procedure::Procedure locateJob(int address);
    procedure::Procedure changeAddressJob(int oldAddress, int newAddress, bool searchOnFailure);
    procedure::Procedure deleteJob(int address);
    procedure::Procedure queryTypeDirect(int address, DirectAnswer& into);
    // Frames straight into register 25 (verified), stopping at the first not taken.
    procedure::Procedure writeFramesDirect(std::vector<std::uint16_t> frames, bool& taken);
    bool editorMode() const;
    // The checks before an address change: false when it cannot be made.
    bool addressChangeAllowed(int oldAddress, int newAddress) const;

    NetworkModel& model_;
    DaliChannel& channel_;
    RegisterAccess& registers_;
    DeviceSearch& search_;
    ProcessRecord& process_;
    Prompts& prompts_;
    StatusLine& status_;
    std::function<int()> retryCount_;
    DeviceNameSink deviceNames_;
    GroupNameSink groupNames_;
    DirectFrameRunner runner_;
    procedure::ProcedureRun run_;
    bool background_ = false;
    bool ok_ = false; // the result of the running action
    bool searchAfter_ = false;
};

} // namespace brisa::network
