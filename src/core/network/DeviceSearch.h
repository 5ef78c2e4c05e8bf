#pragma once

#include <QObject>

namespace brisa {
class DaliChannel;
class ProcessRecord;
class RegisterAccess;
class StatusLine;
} // namespace brisa

namespace brisa::network {

class NetworkModel;

// The device search: asks every short address 0..63 for its device type and every device that
// answers for its groups, and fills the network model. One address per step(); the window calls
// step() from its 10 ms timer, tests and the command line call it directly.
//
// Progress is one scale everywhere: 0..100, cursor * 100 / 64 (100 after the last address).
class DeviceSearch : public QObject {
    Q_OBJECT
public:
    DeviceSearch(NetworkModel& model, DaliChannel& channel, RegisterAccess& registers, ProcessRecord& process,
                 StatusLine& status, QObject* parent = nullptr);

    // StartDeviceSearch. Refused (false) with no connection; restarts a running search.
    bool start();
    // DeviceSearchStep: probes the address at the cursor, or finishes after the last one.
    // Returns true while the search still runs.
    bool step();
    // Runs the remaining steps at once (command line, tests).
    void runToEnd();
    // Stops a running search at once (a compilation is about to start, or the connection is
    // gone): the addresses not yet probed stay absent and the lock is released.
    void abort();

    bool running() const { return running_; }
    int progress() const { return progress_; }

signals:
    // The search began: pages forget their last read rows and show their progress.
    void started();
    void progressChanged(int percent);
    // A device answered at this address and is in the model.
    void deviceFound(int address);
    // The search has ended and the lock is released.
    void finished();

private:
    void finish();
    void readGroups(int address);

    NetworkModel& model_;
    DaliChannel& channel_;
    RegisterAccess& registers_;
    ProcessRecord& process_;
    StatusLine& status_;
    bool running_ = false;
    int progress_ = 0;
};

} // namespace brisa::network
