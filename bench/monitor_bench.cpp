// Brisa Monitor benchmark: feeds the monitor stream from a loopback server into the monitor
// window (offscreen) and prints
//   - records ingested per second with the views following the end and every record going into
//     the traffic journal (goal >= 100,000/s), and how long the journal takes to catch up,
//   - the resident memory with 1,000,000 rows in the table (goal < 200 MB),
//   - the CPU used while connected without traffic (goal < 1 % of one core).
#include "core/monitor/MonitorJournal.h"
#include "core/monitor/MonitorLog.h"
#include "core/monitor/MonitorSession.h"
#include "core/monitor/MonitorSettings.h"
#include "core/monitor/MonitorTable.h"
#include "core/monitor/StreamSource.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "monitor/MonitorTableView.h"
#include "monitor/MonitorWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

constexpr int RecordsPerChunk = 5000;
constexpr int Chunks = 200;
constexpr int TotalRecords = RecordsPerChunk * Chunks;   // 1,000,000

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return -1;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A loopback monitor port: accepts one client, sends the records when told, then stays
// connected without traffic until told to stop.
class LoopbackFeeder {
public:
    LoopbackFeeder()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Join after the monitor has disconnected.
    ~LoopbackFeeder()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    quint16 port() const { return port_; }
    void startSending() { send_ = true; }

private:
    void serve()
    {
        const int client = ::accept(listener_, nullptr, nullptr);
        QByteArray chunk;
        for (int i = 0; i < RecordsPerChunk; ++i)
            chunk += "REG25 A12 DAPC 254\r";
        while (!send_ && !stop_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < Chunks && !stop_; ++i) {
            qsizetype sent = 0;
            while (sent < chunk.size()) {
                const ssize_t n = ::send(client, chunk.constData() + sent, static_cast<size_t>(chunk.size() - sent), 0);
                if (n <= 0)
                    return;
                sent += n;
            }
        }
        // Connected without traffic: blocks until the monitor disconnects (no polling here, so
        // the idle figure is the monitor's own).
        char byte = 0;
        while (::recv(client, &byte, 1, 0) > 0) {
        }
        ::close(client);
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<bool> send_{false};
    std::atomic<bool> stop_{false};
};

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("BRISA_DATA_DIR", data.path().toLocal8Bit());

    brisa::RecordingPrompts prompts;
    brisa::SystemClock clock;
    brisa::monitor::SystemStreamOpener opener;
    brisa::monitor::MonitorSettingsFile settingsFile;
    brisa::monitor::MonitorWindow window(brisa::monitor::MonitorServices{
        prompts, clock, brisa::monitor::systemLocalNow(), opener, settingsFile, [] { return QStringList(); }});
    window.show();
    runFor(300);
    const double rssBefore = residentMegabytes();

    LoopbackFeeder feeder;
    brisa::monitor::MonitorSession& session = window.session();
    if (!session.connectTcp({1, 0, 0, 127}, feeder.port())) {
        std::fprintf(stderr, "monitor_bench: cannot connect to the loopback feeder\n");
        return 1;
    }
    runFor(600);   // the dialog's close timer, first paints

    QEventLoop ingest;
    QObject::connect(&session, &brisa::monitor::MonitorSession::rowsAppended, &ingest, [&] {
        if (window.table().rowCount() >= TotalRecords + 2)
            ingest.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &ingest, &QEventLoop::quit);
    guard.start(120000);
    QElapsedTimer elapsed;
    elapsed.start();
    feeder.startSending();
    ingest.exec();
    const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    const auto records = session.recordCount();
    runFor(200);   // let the view repaint at the end
    const int expectedTop = window.table().rowCount() - 25;

    std::printf("monitor ingest: %llu records in %.3f s = %.0f records/s with the view following (goal >= 100000)\n",
                static_cast<unsigned long long>(records), seconds, static_cast<double>(records) / seconds);
    std::printf("monitor view: %d rows, top row %d (expected %d)\n", window.table().rowCount(),
                window.view()->topRow(), expectedTop);
    const double rss = residentMegabytes();
    std::printf("monitor memory: %.1f MB resident with %d rows (%.1f MB before the stream; goal < 200 MB)\n", rss,
                window.table().rowCount(), rssBefore);

    {
        QTemporaryDir logs;
        brisa::RecordingPrompts savePrompts;
        QElapsedTimer save;
        save.start();
        const QString path = logs.filePath(QStringLiteral("bench.txt"));
        const bool saved = brisa::monitor::writeLogFile(path, session.startLine(), brisa::monitor::endLine(QDateTime::currentDateTime()),
                                                        session.recordCount(), window.table());
        std::printf("monitor log: %s %d rows in %.3f s (%.1f MB file), %.1f MB resident after\n", saved ? "saved" : "FAILED to save",
                    window.table().rowCount() - 1, static_cast<double>(save.nsecsElapsed()) / 1e9,
                    static_cast<double>(QFileInfo(path).size()) / 1048576.0, residentMegabytes());
    }

    {
        // The journal is written on its own thread and may still be behind after a burst.
        QElapsedTimer catchUp;
        catchUp.start();
        const bool written = window.journal().flush();
        std::printf("monitor journal: %s %lld records, caught up %.3f s after the table; %.1f MB resident\n",
                    written ? "stored" : "FAILED to store", static_cast<long long>(window.journal().store().storedRecords()),
                    static_cast<double>(catchUp.nsecsElapsed()) / 1e9, residentMegabytes());
    }

    const double cpuStart = processCpuSeconds();
    QElapsedTimer idle;
    idle.start();
    runFor(5000);
    const double idleCpu = processCpuSeconds() - cpuStart;
    const double idleWall = static_cast<double>(idle.nsecsElapsed()) / 1e9;
    std::printf("monitor idle: %.3f s CPU in %.1f s connected without traffic = %.2f %% of one core (goal < 1 %%)\n",
                idleCpu, idleWall, 100.0 * idleCpu / idleWall);

    session.disconnectTcp();

    // Worst case: every record arrives on its own (one append, one view update each).
    window.clearTable();
    constexpr int Single = 100000;
    QElapsedTimer single;
    single.start();
    for (int i = 0; i < Single; ++i) {
        session.ingest("REG25 A12 DAPC 254\r");
        QCoreApplication::processEvents();   // each record in its own turn of the event loop
    }
    session.publishStaged();
    const double singleSeconds = static_cast<double>(single.nsecsElapsed()) / 1e9;
    std::printf("monitor ingest, one record per arrival: %d records in %.3f s = %.0f records/s, top row %d (expected %d)\n",
                Single, singleSeconds, Single / singleSeconds, window.view()->topRow(), window.table().rowCount() - 25);

    const bool ok = records >= static_cast<std::uint64_t>(TotalRecords);
    return ok ? 0 : 1;
}
