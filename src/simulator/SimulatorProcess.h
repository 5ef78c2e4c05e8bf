#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace brisa::sim {

// Runs brisa-gateway-sim as a child process for integration tests and benchmarks: starts it on
// free loopback ports, reads its ready line, sends control commands on its stdin and reads their
// answers, and stops it with SIGTERM.
//
//   SimulatorProcess sim(binaryPath("brisa-gateway-sim"));
//   ASSERT_TRUE(sim.start({"--scenario", sourcePath("scenarios/small.json"), "--timing", "instant"}));
//   connect to 127.0.0.1:sim.tcpPort() ...; sim.command("busfault on") == "ok"
class SimulatorProcess {
public:
    explicit SimulatorProcess(QString program);
    ~SimulatorProcess();

    // Adds --tcp-port 0 and --monitor-port 0 unless the arguments choose ports or --programmer.
    // Waits up to `timeoutMs` for the ready line; false (with errorText()) when it does not come.
    bool start(QStringList arguments, int timeoutMs = 10000);
    // SIGTERM and wait; returns the exit code (-1 when it had to be killed).
    int stop(int timeoutMs = 5000);

    // One control command; the answer's first line ("ok ...", "error ...", or the JSON of dump).
    QString command(const QString& line, int timeoutMs = 5000);

    // How many clients the monitor stream port holds now (the simulator takes them on its own
    // thread, so frames written right after a client connects may reach nobody); -1 when the
    // program does not answer.
    int monitorClients();

    // Waits for a line of the program's output that begins with `prefix` (for example
    // "rebooted" after 85 was written to register 32); returns it, or an empty string.
    QString waitForLine(const QString& prefix, int timeoutMs = 5000);

    int tcpPort() const { return tcpPort_; }
    int monitorPort() const { return monitorPort_; }
    int controlPort() const { return controlPort_; }
    QString rtuPath() const { return rtuPath_; }
    QString monitorPath() const { return monitorPath_; }
    QString readyLine() const { return readyLine_; }
    QString errorText() const { return error_; }
    QProcess& process() { return process_; }

private:
    QString readLine(int timeoutMs);

    QString program_;
    QProcess process_;
    QByteArray buffer_;
    QString readyLine_;
    QString error_;
    int tcpPort_ = -1;
    int monitorPort_ = -1;
    int controlPort_ = -1;
    QString rtuPath_;
    QString monitorPath_;
};

} // namespace brisa::sim
