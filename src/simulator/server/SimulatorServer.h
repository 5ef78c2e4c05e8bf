#pragma once

#include "simulator/RequestFaults.h"
#include "simulator/Scenario.h"
#include "simulator/server/Faults.h"
#include "simulator/server/SharedGateway.h"
#include "simulator/server/SimOptions.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace brisa::sim {

// The brisa-gateway-sim program: Modbus TCP, Modbus RTU on a pseudo-terminal, the monitor
// stream (TCP, or a second pseudo-terminal for the programmer), control commands on stdin and
// an optional loopback control port, and the real-time clock of the DALI line. One thread per
// listening socket and per connection; the gateway is shared under one lock.
class SimulatorServer {
public:
    SimulatorServer(SimOptions options, Scenario scenario);
    ~SimulatorServer();
    SimulatorServer(const SimulatorServer&) = delete;
    SimulatorServer& operator=(const SimulatorServer&) = delete;

    // Opens every service; false with a message when one cannot be opened.
    bool start(QString* error);
    // "ready tcp=PORT rtu=PATH monitor=PORT[ control=PORT]" with the parts served.
    QString readyLine() const;
    // Blocks until stop is requested (signal, "quit" command); then shuts everything down.
    void run();
    // Safe from a signal handler.
    void requestStop();

    // One control command line; returns the answer line(s) without the final newline.
    QString execute(const QString& line);

private:
    struct Listener {
        int fd = -1;
        int port = 0;
    };
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    bool openTcpServices(QString* error);
    void closeTcpServices();
    bool listenOn(int port, Listener& out, QString* error);
    void acceptLoop(Listener listener, int kind);
    void modbusTcpClient(Connection* connection);
    void controlClient(Connection* connection);
    void rtuLoop();
    void stdinLoop();
    void tickLoop();
    void commandLoop(int inFd, int outFd, Connection* connection);
    void sendAnswer(int fd, QByteArray answer, bool tcp, bool* closed);
    void broadcastMonitor(const QByteArray& line);
    void reapConnections();
    void shutdown();
    void resetTcpClients();
    void wake(char reason);
    void writeOut(const QByteArray& text);

    SimOptions options_;
    std::unique_ptr<SharedGateway> gateway_;
    Faults faults_;
    RequestFaults requestFaults_;
    bool realTime_ = false;

    int wakePipe_[2] = {-1, -1};   // main loop: 'q' quit, 'r' reboot
    int stopPipe_[2] = {-1, -1};   // read end polled by every thread; closed write end stops them
    std::atomic<bool> stopping_{false};

    Listener modbus_, monitor_, control_;
    std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_; // Modbus TCP and control clients
    std::set<int> modbusFds_;
    std::mutex monitorMutex_;
    std::set<int> monitorFds_;
    std::vector<std::thread> serviceThreads_; // accept loops (restarted on reboot)
    int serviceStop_[2] = {-1, -1};           // stops the accept loops on reboot

    // Pseudo-terminals.
    int rtuMaster_ = -1, rtuSlave_ = -1;
    int monMaster_ = -1, monSlave_ = -1;
    std::thread rtuThread_, stdinThread_, tickThread_, controlThread_;
    std::mutex outMutex_;
    int addedDevices_ = 0;
    // Control commands waiting for a number of Modbus answers ("after N COMMAND").
    struct Deferred {
        int remaining;
        QString command;
    };
    std::mutex afterMutex_;
    std::vector<Deferred> after_;
    // Counts one Modbus answer down and runs the commands that are due (before the answer goes).
    bool runDeferred();
};

} // namespace brisa::sim
