#pragma once

#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/Procedure.h"
#include "core/procedure/ProcedureRun.h"

#include <QObject>

#include <set>

namespace brisa {
class Clock;
class DaliChannel;
class ProcessRecord;
class RegisterAccess;
class StatusLine;
} // namespace brisa

namespace brisa::network {

class NetworkModel;

// The device search: asks every short address 0..63 for its device type and every device that
// answers for its groups, and fills the network model. It is one procedure (procedure()): the
// window runs it in the background (runInBackground(), cancel()), the command line and tests
// block on it (runToEnd(), or step() for one probe of one address at a time).
//
// Progress is one scale everywhere: 0..100, cursor * 100 / 64 (100 after the last address).
//
// A link failure (no Modbus answer, a frame the gateway did not take) is not a DALI "no answer":
// the address is asked again (up to LinkAttempts times); an address that still cannot be asked
// stays unknown; a gateway that stays busy past the channel's bound ends the search at that
// address (it cannot be asked about the others either). Several devices answering at once make
// the address unknown, not empty. A faulty bus ends the search at once with the bus fault message: the addresses
// not asked are unknown, not absent. A search that ends with unknown addresses (or devices
// whose groups could not be read) is incomplete and says which on the status line.
class DeviceSearch : public QObject {
    Q_OBJECT
public:
    DeviceSearch(NetworkModel& model, DaliChannel& channel, RegisterAccess& registers, ProcessRecord& process,
                 StatusLine& status, Clock& clock, QObject* parent = nullptr);
    ~DeviceSearch() override;

    // StartDeviceSearch. Refused (false) with no connection; restarts a running search.
    bool start();
    // DeviceSearchStep: probes the address at the cursor (blocking), or finishes after the last
    // one. Returns true while the search still runs. While the search runs in the background,
    // step() and runToEnd() wait for its next probe or its end in a local event loop.
    bool step();
    // Runs the remaining steps at once (command line, tests).
    void runToEnd();
    // Runs the started search in the background (windows): the exchanges go to a worker thread,
    // the model is filled on the calling thread; finished() comes at the end.
    void runInBackground();
    // The user's "Отмена": the exchange in flight ends, the addresses not yet probed are unknown
    // and the search ends incomplete, with a message.
    void cancel();
    // Stops a running search at once (a compilation is about to start, or the connection is
    // gone): the addresses not yet probed stay absent and the lock is released.
    void abort();

    bool running() const { return running_; }
    bool inBackground() const;
    bool cancelled() const { return cancelled_; }
    int progress() const { return progress_; }

    // After the search: the addresses whose presence is unknown, the devices whose groups could
    // not be read, whether the bus fault ended it, and whether every address was read.
    const std::set<int>& unknownAddresses() const { return unknown_; }
    const std::set<int>& unknownGroups() const { return unknownGroups_; }
    bool endedByBusFault() const { return busFaultEnd_; }
    bool complete() const { return !running_ && !cancelled_ && unknown_.empty() && unknownGroups_.empty(); }

    static constexpr int LinkAttempts = 3;

signals:
    // The search began: pages forget their last read rows and show their progress.
    void started();
    void progressChanged(int percent);
    // A device answered at this address and is in the model.
    void deviceFound(int address);
    // The search has ended and the lock is released.
    void finished();

private:
    // The whole search, from the cursor to the last address.
    procedure::Procedure procedure();
    // Probes one address: true when the search goes on.
    procedure::Procedure probe(int address, bool& goOn);
    procedure::Procedure readGroups(int address);
    void finish();
    // Ends the search before its end: the addresses from `from` on are unknown.
    void stopIncomplete(int from);
    void reportIncomplete();

    NetworkModel& model_;
    RegisterAccess& registers_;
    ProcessRecord& process_;
    StatusLine& status_;
    procedure::ChannelRunner runner_;
    procedure::ProcedureRun run_;
    bool probed_ = false; // the procedure reported a probe
    bool running_ = false;
    bool cancelled_ = false;
    int progress_ = 0;
    int linkFailures_ = 0; // at the cursor's address
    std::set<int> unknown_;
    std::set<int> unknownGroups_;
    bool busFaultEnd_ = false;
};

} // namespace brisa::network
