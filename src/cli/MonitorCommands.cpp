// brisa-cli monitor: a headless bus monitor that prints the monitor stream of a gateway (TCP) or
// of a DALI-USB programmer (serial port), one record per line with local date and time, and can
// keep the log file in the monitor program's format.
#include "cli/Args.h"
#include "cli/CommandTable.h"
#include "core/monitor/LocalTime.h"
#include "core/monitor/MonitorLog.h"
#include "core/monitor/MonitorTable.h"
#include "core/monitor/RecordSplitter.h"
#include "core/monitor/StreamSource.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <ostream>

namespace brisa::cli {
namespace {

const QString MonitorUsage = QStringLiteral(
    "usage: brisa-cli monitor (--tcp HOST[:PORT] | --usb DEVICE) [--log FILE] [--count N]\n"
    "  Prints each record of the DALI monitor stream as \"DATE TIME RECORD\", one per line, until\n"
    "  interrupted (Ctrl+C) or the connection ends.\n"
    "  --tcp HOST[:PORT]  the gateway's monitor port (default port 5000)\n"
    "  --usb DEVICE       the programmer's serial port (115200 8N1), e.g. COM3 or /dev/ttyUSB0\n"
    "  --log FILE         also keep FILE as a monitor log (written at the end and every minute)\n"
    "  --count N          stop after N records\n"
    "  Exit status: 0 when interrupted or after N records, 1 when the connection fails or ends.\n");

constexpr int LogRewriteMs = 60000;

std::atomic<bool> interrupted{false};

void onInterrupt(int)
{
    interrupted = true;
}

struct Target {
    bool tcp = true;
    QString host;
    quint16 port = 5000;
    QString device;
};

Target parseTarget(Args& args)
{
    const std::optional<QString> tcp = args.option(QStringLiteral("--tcp"));
    const std::optional<QString> usb = args.option(QStringLiteral("--usb"));
    if (tcp.has_value() == usb.has_value())
        throw UsageError("give exactly one of --tcp HOST[:PORT] and --usb DEVICE");
    Target target;
    if (usb) {
        target.tcp = false;
        target.device = *usb;
        if (target.device.isEmpty())
            throw UsageError("--usb needs a device name");
        return target;
    }
    const qsizetype colon = tcp->lastIndexOf(QLatin1Char(':'));
    target.host = colon < 0 ? *tcp : tcp->left(colon);
    if (colon >= 0)
        target.port = static_cast<quint16>(parseNumber(tcp->mid(colon + 1), 1, 65535, QStringLiteral("port")));
    if (target.host.isEmpty())
        throw UsageError("--tcp needs a host");
    return target;
}

// What a record looks like on a terminal: control characters (the LF of CR LF line ends) left out.
QString printable(QByteArrayView record)
{
    QString text = QString::fromLatin1(record);
    text.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    return text;
}

int runMonitor(const QStringList& arguments, Output& io)
{
    Args args(arguments);
    const Target target = parseTarget(args);
    const std::optional<QString> logPath = args.option(QStringLiteral("--log"));
    const std::optional<std::int64_t> count = args.number(QStringLiteral("--count"), 1, std::numeric_limits<std::int32_t>::max());
    args.finish();
    if (!args.positionals().isEmpty())
        throw UsageError(QStringLiteral("unexpected argument %1").arg(args.positionals().front()).toStdString());

    monitor::SystemStreamOpener opener;
    monitor::OpenResult opened = target.tcp ? opener.openTcp(target.host, target.port, 3000)
                                            : opener.openSerial(target.device);
    const QString where = target.tcp ? QStringLiteral("%1:%2").arg(target.host).arg(target.port) : target.device;
    if (!opened.source) {
        io.err << "brisa-cli monitor: cannot connect to " << where.toStdString() << ": "
               << opened.detail.toStdString() << "\n";
        return 1;
    }
    io.err << "brisa-cli monitor: connected to " << where.toStdString() << "\n";

    const monitor::LocalNow now = monitor::systemLocalNow();
    const QString startLine = monitor::startLine(now());
    monitor::MonitorTable table;
    monitor::RecordSplitter splitter;
    QEventLoop loop;
    int status = 0;
    bool logDirty = false;
    std::uint64_t taken = 0;   // records printed (a --count run ignores what follows the last)

    const auto writeLog = [&] {
        if (!logPath || !logDirty)
            return;
        if (!monitor::writeLogFile(*logPath, startLine, monitor::endLine(now()), taken, table))
            io.err << "brisa-cli monitor: cannot write the log " << logPath->toStdString() << "\n";
        logDirty = false;
    };

    QObject::connect(opened.source.get(), &monitor::StreamSource::received, &loop, [&](const QByteArray& bytes) {
        const QDateTime stamp = now();
        const QString prefix = monitor::formatDate(stamp) + QLatin1Char(' ') + monitor::formatTime(stamp) + QLatin1Char(' ');
        std::string lines;
        splitter.feed(bytes, [&](QByteArrayView record) {
            if (count && taken >= static_cast<std::uint64_t>(*count))
                return;
            ++taken;
            lines += (prefix + printable(record)).toStdString();
            lines += '\n';
            if (logPath)
                table.stageRecord(record, monitor::toWallSeconds(stamp));
            logDirty = logDirty || logPath.has_value();
        });
        io.out << lines << std::flush;
        if (count && taken >= static_cast<std::uint64_t>(*count))
            loop.quit();
    });
    QObject::connect(opened.source.get(), &monitor::StreamSource::lost, &loop, [&](const QString& reason) {
        io.err << "brisa-cli monitor: connection lost: " << reason.toStdString() << "\n";
        status = 1;
        loop.quit();
    });

    interrupted = false;
    const auto previousInt = std::signal(SIGINT, onInterrupt);
    const auto previousTerm = std::signal(SIGTERM, onInterrupt);
    QTimer interruptCheck;
    QObject::connect(&interruptCheck, &QTimer::timeout, &loop, [&] {
        if (interrupted)
            loop.quit();
    });
    interruptCheck.start(200);
    QTimer logTimer;
    QObject::connect(&logTimer, &QTimer::timeout, &loop, writeLog);
    if (logPath) {
        logDirty = true;   // the header at once, so the file exists from the start
        writeLog();
        logTimer.start(LogRewriteMs);
    }

    loop.exec();

    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    opened.source->close();
    logDirty = logDirty || logPath.has_value();
    writeLog();
    return status;
}

} // namespace

void registerMonitorCommands(CommandTable& table)
{
    table.add(Command{QStringLiteral("monitor"), QStringLiteral("print the DALI monitor stream of a gateway or programmer"),
                      MonitorUsage, runMonitor});
}

} // namespace brisa::cli
