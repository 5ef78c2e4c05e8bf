// Traffic journal benchmark: fills a journal with N records (default 10,000,000: two weeks of a
// busy line, 64 addresses) and prints
//   - the store's own ingest rate (batches as the monitor writes them),
//   - a filtered query, one address over one day (goal < 100 ms), first page and whole result,
//   - the monitor window's resident memory with the journal of N records opened (goal < 150 MB),
//   - the journal's idle CPU (no traffic; goal < 1 %).
// The ingest with the window following is printed by monitor_bench (its window stores too).
// Usage: bench_journal_bench [RECORDS] [--keep FOLDER]
#include "core/monitor/LocalTime.h"
#include "core/monitor/MonitorJournal.h"
#include "core/monitor/MonitorSettings.h"
#include "core/monitor/RecordDecoder.h"
#include "core/monitor/StreamSource.h"
#include "core/monitor/TrafficStore.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "monitor/MonitorWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using namespace brisa::monitor;

// Takes the VmRSS figure, which is in kB, from /proc/self/status and converts it to MB. For
// example, "VmRSS:   153600 kB" gives 150.0. It returns -1 when the file cannot be opened or has
// no such line.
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

// Gives the processor time used by all threads of the process, in seconds. The difference between
// two calls is the CPU spent between them.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs a local event loop for the given time, so the window's timers and painting proceed while
// main waits.
void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double ms(const QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    // The offscreen platform lets the window run without a display, unless the caller has chosen a
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Line buffering makes each result line appear as soon as it is printed, even through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    qint64 total = 10'000'000;
    QString keep;
    // Every argument other than --keep FOLDER is read as the record count, with a minimum of 1000.
    // A non-number reads as 0 and becomes 1000, and so does a trailing --keep with no folder.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--keep") && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else
            total = std::max<qint64>(1000, arg.toLongLong());
    }
    QTemporaryDir temporary;
    const QString folder = keep.isEmpty() ? temporary.path() : keep;
    QDir().mkpath(folder);
    // With --keep the journal stays in that folder, and the window below is given the same folder.
    qputenv("BRISA_DATA_DIR", folder.toLocal8Bit());
    const QString path = QDir(folder).filePath(QStringLiteral("monitor-log.sqlite"));

    // Two weeks ending now: a query and an answer per address in turn, evenly spread.
    const qint64 now = toWallMs(QDateTime::currentDateTime());
    // 14 days is 1,209,600,000 ms.
    const qint64 span = 14LL * 86400000;
    const qint64 start = now - span;
    {
        TrafficStore store(path);
        if (!store.open()) {
            std::fprintf(stderr, "journal_bench: %s\n", qPrintable(store.problem()));
            return 1;
        }
        // Filling starts after the records already present, so a kept journal is topped up to the
        // total, not refilled.
        const qint64 already = store.storedRecords();
        RecordDecoder decoder;
        QElapsedTimer fill;
        fill.start();
        const double cpuAtStart = processCpuSeconds();
        double writing = 0;
        for (qint64 i = already; i < total; ++i) {
            // Records come in pairs per address: i = 0 and 1 go to address 0, i = 2 and 3 to
            // address 1, and i = 128 wraps back to address 0.
            const int address = static_cast<int>((i / 2) % 64);
            // An even i gives a two-hex-digit query byte, (address << 1) | 1, followed by "A0".
            // Address 17 gives "23A0". An odd i gives one answer byte, i % 255; i = 301 gives
            // "2E".
            const QString record = i % 2 == 0 ? QStringLiteral("%1A0").arg((address << 1) | 1, 2, 16, QLatin1Char('0')).toUpper()
                                              : QStringLiteral("%1").arg(static_cast<int>(i % 255), 2, 16, QLatin1Char('0')).toUpper();
            // Stamps rise linearly from start to just before now. i = total / 2 lands one week
            // before now.
            store.append(decoder.decode(record, start + span * i / total));
            // The store is flushed every 50000 pending records and after the last one. Only the
            // flush time is added to writing, which gives the writes-alone rate.
            if (store.pending() >= 50000 || i + 1 == total) {
                QElapsedTimer write;
                write.start();
                if (!store.flush()) {
                    std::fprintf(stderr, "journal_bench: %s\n", qPrintable(store.problem()));
                    return 1;
                }
                writing += ms(write);
            }
        }
        const double filled = ms(fill) / 1000.0;
        const double cpu = processCpuSeconds() - cpuAtStart;
        // This is zero when a kept journal already holds the total, and then no ingest line is
        // printed.
        const qint64 added = total - already;
        // The machine may be shared: the processor time says what one free core would do.
        if (added > 0)
            std::printf("journal ingest: %lld records in %.1f s = %.0f records/s decoded and stored (%.0f records/s "
                        "for the writes alone); %.1f s of processor time = %.0f records per processor second\n",
                        static_cast<long long>(added), filled, static_cast<double>(added) / filled,
                        static_cast<double>(added) / (writing / 1000.0), cpu, static_cast<double>(added) / cpu);
        std::printf("journal file: %.0f MB for %lld records\n", static_cast<double>(QFileInfo(path).size()) / 1048576.0,
                    static_cast<long long>(store.storedRecords()));
    }

    // Baseline memory before the window exists, printed next to the later figure.
    const double rssBefore = residentMegabytes();
    brisa::RecordingPrompts prompts;
    brisa::SystemClock clock;
    SystemStreamOpener opener;
    MonitorSettingsFile settingsFile;
    MonitorWindow window(MonitorServices{prompts, clock, systemLocalNow(), opener, settingsFile,
                                         [] { return QStringList(); }, folder});
    window.show();
    // Gives the window 300 ms to open and settle before the timings.
    runFor(300);

    TrafficFilter filter;
    // Covers one address over the whole day starting three days ago, with the end inclusive and 1
    // ms short of the next day. With 10,000,000 records, address 17 holds 1/32 of them, and one
    // day is 1/14 of the span, which is about 22,321 records.
    filter.target = target::shortAddress(17);
    filter.fromMs = now - 3 * 86400000;
    filter.toMs = filter.fromMs.value() + 86400000 - 1;
    std::vector<double> firstPage, whole, wholeCpu;
    size_t found = 0;
    // There are seven runs, and after sorting, element 3 is the median.
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer q;
        q.start();
        const double cpu = processCpuSeconds();
        // The first page of 500 has no cursor and is timed apart from the full walk.
        const auto page = window.journal().store().page(filter, std::nullopt, 500);
        firstPage.push_back(ms(q));
        q.restart();
        std::optional<PageCursor> cursor;
        found = 0;
        // Pages of 5000 continue from the stamp and id of the last row. A short page ends the
        // walk, so an exact multiple of 5000 costs one extra empty page.
        for (;;) {
            const auto rows = window.journal().store().page(filter, cursor, 5000);
            found += rows.size();
            if (rows.size() < 5000)
                break;
            cursor = PageCursor{rows.back().event.stampMs, rows.back().id};
        }
        whole.push_back(ms(q));
        wholeCpu.push_back(1000.0 * (processCpuSeconds() - cpu));
        Q_UNUSED(page);
    }
    std::sort(firstPage.begin(), firstPage.end());
    std::sort(whole.begin(), whole.end());
    std::sort(wholeCpu.begin(), wholeCpu.end());
    std::printf("journal query: one address, one day of %lld records: first page of 500 in %.2f ms, all %zu records in "
                "%.2f ms, %.2f ms of processor time (medians of 7; goal < 100 ms)\n",
                static_cast<long long>(total), firstPage[3], found, whole[3], wholeCpu[3]);

    // Memory is measured after the journal view has had 300 ms to open.
    window.openJournal();
    runFor(300);
    std::printf("journal memory: %.1f MB resident with the monitor window and the journal of %lld records open "
                "(%.1f MB before the window; goal < 150 MB)\n",
                residentMegabytes(), static_cast<long long>(total), rssBefore);

    const double cpuStart = processCpuSeconds();
    QElapsedTimer idle;
    idle.start();
    // Five idle seconds give a percentage such as 0.03 s of CPU in 5.0 s, which is 0.6 %.
    runFor(5000);
    const double idleCpu = processCpuSeconds() - cpuStart;
    const double idleWall = static_cast<double>(idle.nsecsElapsed()) / 1e9;
    std::printf("journal idle: %.3f s CPU in %.1f s with the statistics panel and the journal open = %.2f %% of one "
                "core (goal < 1 %%)\n",
                idleCpu, idleWall, 100.0 * idleCpu / idleWall);
    return 0;
}
