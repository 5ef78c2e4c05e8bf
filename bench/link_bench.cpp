// Speed of the gateway link against brisa-gateway-sim in instant mode on 127.0.0.1:
// median ReadRegister over TCP, a verified write of register 25 (its 25 ms pause included),
// and transactions per second over TCP and over the RTU pseudo-terminal. Prints figures only.
#include "core/link/GatewayLink.h"
#include "core/link/QtTransports.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace brisa;
using Steady = std::chrono::steady_clock;

namespace {

// Starts the simulator and waits up to 5 s for it to start and 5 s for each read until it prints a
// line. That first line is kept in ready, and start succeeds only when it begins with "ready".
// main parses the ports from it. The destructor terminates the process, waits 3 s, then kills it.
struct Sim {
    QProcess process;
    QString ready;
    bool start(const QStringList& args)
    {
        process.setProgram(QStringLiteral(BRISA_BIN_DIR "/brisa-gateway-sim"));
        process.setArguments(args);
        process.start();
        if (!process.waitForStarted(5000))
            return false;
        while (!process.canReadLine())
            if (!process.waitForReadyRead(5000))
                return false;
        ready = QString::fromUtf8(process.readLine()).trimmed();
        return ready.startsWith(QLatin1String("ready"));
    }
    ~Sim()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
};

double micros(Steady::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// v is taken by value, so the caller's order is kept. For an even size this returns the upper of
// the two middle values, and 0 when empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size())))];
}

// The members are declared before link, so they are constructed before it, as the references link
// holds need. status is passed for two services.
struct Rig {
    SystemClock clock;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    TransactionCounter transactions;
    LinkSettingsRecord settings = LinkSettingsRecord::defaults();
    QtTcpClient tcp;
    QtSerialLine serial;
    GatewayLink link{LinkServices{clock, prompts, status, status, transactions}, settings, tcp, serial};
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("BRISA_DATA_DIR", dir.path().toLocal8Bit());
    // The first argument sets the TCP read count, with a minimum of 100 and a default of 5000.
    const int reads = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;

    Sim sim;
    if (!sim.start({"--tcp-port", "0", "--no-monitor", "--no-stdin", "--timing", "instant", "--rtu", dir.filePath("rtu")})) {
        std::fprintf(stderr, "link_bench: the simulator did not start (%s)\n", qPrintable(sim.ready));
        return 1;
    }
    // The TCP port and the pseudo-terminal path come from the ready line. Without a match the port
    // reads as 0.
    const auto port = static_cast<quint16>(
        QRegularExpression(QStringLiteral("tcp=(\\d+)")).match(sim.ready).captured(1).toUInt());
    const QString rtu = QRegularExpression(QStringLiteral("rtu=(\\S+)")).match(sim.ready).captured(1);

    Rig rig;
    if (rig.tcp.connectToHost(QStringLiteral("127.0.0.1"), port, Milliseconds(3000)) != ConnectOutcome::Connected) {
        std::fprintf(stderr, "link_bench: cannot connect to 127.0.0.1:%u\n", port);
        return 1;
    }
    rig.link.setMode(ConnectionMode::Tcp);

    // ReadRegister over TCP.
    for (int i = 0; i < 200; ++i)
        rig.link.readRegister(7); // warm-up
    std::vector<double> readTimes;
    int failures = 0;
    const auto tcpStart = Steady::now();
    // Each read is timed on its own, and tryReadRegister's result counts failures without stopping
    // the loop.
    for (int i = 0; i < reads; ++i) {
        const auto t0 = Steady::now();
        failures += rig.link.tryReadRegister(7) ? 0 : 1;
        readTimes.push_back(micros(Steady::now() - t0));
    }
    const double tcpSeconds = micros(Steady::now() - tcpStart) / 1e6;
    std::printf("tcp ReadRegister: median %.1f us, p90 %.1f us, p99 %.1f us over %d reads (%d failed); goal: median < 300 us\n",
                median(readTimes), percentile(readTimes, 0.9), percentile(readTimes, 0.99), reads, failures);
    // The rate is reads over the whole loop's time, so the per-read timing and the vector appends
    // are included.
    std::printf("tcp transactions per second: %.0f\n", reads / tcpSeconds);

    // A verified write of register 25: the 25 ms pause plus the exchanges.
    std::vector<double> writeTimes;
    // A result other than 1 counts as a failure in the same tally as the TCP reads. Times are
    // converted from microseconds to milliseconds.
    for (int i = 0; i < 40; ++i) {
        const auto t0 = Steady::now();
        if (rig.link.writeRegister(25, 0xFF00, true) != 1)
            ++failures;
        writeTimes.push_back(micros(Steady::now() - t0) / 1000.0);
    }
    const double writeMedian = median(writeTimes);
    // The extra is the median minus the 25 ms pause.
    std::printf("tcp verified write of register 25: median %.2f ms (25 ms pause + %.2f ms); goal: extra < 1 ms\n",
                writeMedian, writeMedian - 25.0);

    // The RTU pseudo-terminal.
    SerialLineSettings line;
    // Opens the pseudo-terminal reported by the simulator with default line settings.
    if (!rig.serial.open(rtu, line).ok()) {
        std::fprintf(stderr, "link_bench: cannot open %s\n", qPrintable(rtu));
        return 1;
    }
    // The RTU address is set before switching the link to RTU. The RTU read count is a fifth of
    // the TCP count, with a minimum of 100, so 5000 gives 1000.
    rig.link.setRtuAddress(21);
    rig.link.setMode(ConnectionMode::Rtu);
    const int serialReads = std::max(100, reads / 5);
    std::vector<double> serialTimes;
    int serialFailures = 0;
    const auto rtuStart = Steady::now();
    for (int i = 0; i < serialReads; ++i) {
        const auto t0 = Steady::now();
        serialFailures += rig.link.tryReadRegister(7) ? 0 : 1;
        serialTimes.push_back(micros(Steady::now() - t0));
    }
    const double rtuSeconds = micros(Steady::now() - rtuStart) / 1e6;
    std::printf("rtu (pseudo-terminal) ReadRegister: median %.1f us over %d reads (%d failed)\n", median(serialTimes),
                serialReads, serialFailures);
    std::printf("rtu transactions per second: %.0f\n", serialReads / rtuSeconds);
    // Any failed TCP read, write or RTU read makes the exit status 1.
    return failures + serialFailures == 0 ? 0 : 1;
}
