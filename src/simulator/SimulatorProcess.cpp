/*
 * Drives the simulator program as a child process through its standard streams. start() fills in
 * port arguments, launches the program and reads its first stdout line, whose key=value words set
 * the ports and paths the accessors return. readLine() is the only reader of stdout and keeps
 * unread bytes in buffer_ between calls, so command() and waitForLine() see lines in order, and a
 * line consumed by one is gone for the other. stderr stays on its own channel and is read only
 * when start() fails; the destructor calls stop().
 */
#include "simulator/SimulatorProcess.h"

#include <QDeadlineTimer>

namespace brisa::sim {

SimulatorProcess::SimulatorProcess(QString program) : program_(std::move(program))
{
    process_.setProcessChannelMode(QProcess::SeparateChannels);
}

SimulatorProcess::~SimulatorProcess()
{
    stop();
}

QString SimulatorProcess::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int nl = buffer_.indexOf('\n');
        if (nl >= 0) {
            const QString line = QString::fromUtf8(buffer_.left(nl));
            buffer_.remove(0, nl + 1);
            return line;
        }
        // A timeout or an exited program gives an empty string, which cannot be told apart from an
        // empty line of output.
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            return {};
        // A wait of at least 1 ms keeps each wait bounded when the remaining time is 0, or -1 for
        // a deadline that never expires.
        if (process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
            buffer_ += process_.readAllStandardOutput();
    }
}

bool SimulatorProcess::start(QStringList arguments, int timeoutMs)
{
    // With --programmer no port arguments are added; otherwise port 0 lets the program pick free
    // ports, which the ready line then reports.
    if (!arguments.contains(QStringLiteral("--programmer"))) {
        if (!arguments.contains(QStringLiteral("--tcp-port")) && !arguments.contains(QStringLiteral("--no-tcp")))
            arguments << QStringLiteral("--tcp-port") << QStringLiteral("0");
        if (!arguments.contains(QStringLiteral("--monitor-port")) && !arguments.contains(QStringLiteral("--no-monitor")))
            arguments << QStringLiteral("--monitor-port") << QStringLiteral("0");
    }
    process_.start(program_, arguments);
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(program_, process_.errorString());
        return false;
    }
    readyLine_ = readLine(timeoutMs);
    if (!readyLine_.startsWith(QStringLiteral("ready"))) {
        // Gives an exiting program a moment, so that its stderr can explain the failure.
        process_.waitForFinished(1000);
        error_ = QStringLiteral("no ready line (got \"%1\"); stderr: %2")
                     .arg(readyLine_, QString::fromUtf8(process_.readAllStandardError()));
        return false;
    }
    // For "ready tcp=40123 monitor=/tmp/m" this sets tcpPort_ to 40123 and, since the monitor
    // value is not a number, monitorPath_; the word "ready" has no '=' and matches no key.
    for (const QString& part : readyLine_.split(QLatin1Char(' '))) {
        const QString key = part.section(QLatin1Char('='), 0, 0), value = part.section(QLatin1Char('='), 1);
        bool isNumber = false;
        const int n = value.toInt(&isNumber);
        if (key == QStringLiteral("tcp"))
            tcpPort_ = n;
        else if (key == QStringLiteral("rtu"))
            rtuPath_ = value;
        else if (key == QStringLiteral("monitor") && isNumber)
            monitorPort_ = n;
        else if (key == QStringLiteral("monitor"))
            monitorPath_ = value;
        else if (key == QStringLiteral("control"))
            controlPort_ = n;
    }
    return true;
}

QString SimulatorProcess::command(const QString& line, int timeoutMs)
{
    process_.write((line + QLatin1Char('\n')).toUtf8());
    process_.waitForBytesWritten(timeoutMs);
    // Skip the lines a reboot prints on its own.
    for (;;) {
        const QString answer = readLine(timeoutMs);
        // A command's answer is thus never a rebooted line, and rebooted lines read here are no
        // longer there for waitForLine().
        if (!answer.startsWith(QStringLiteral("rebooted")))
            return answer;
    }
}

int SimulatorProcess::monitorClients()
{
    bool ok = false;
    const int n = command(QStringLiteral("monitors")).toInt(&ok);
    // An empty answer after a timeout also gives -1.
    return ok ? n : -1;
}

QString SimulatorProcess::waitForLine(const QString& prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QString line = readLine(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        if (line.startsWith(prefix))
            return line;
        if (line.isEmpty() && process_.state() == QProcess::NotRunning)
            break;
    }
    return {};
}

int SimulatorProcess::stop(int timeoutMs)
{
    // When the program has already exited, a crash gives -1, as does the forced kill below.
    if (process_.state() == QProcess::NotRunning)
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    process_.terminate();
    if (!process_.waitForFinished(timeoutMs)) {
        process_.kill();
        process_.waitForFinished(timeoutMs);
        return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

} // namespace brisa::sim
