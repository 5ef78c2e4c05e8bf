/*
 * Runs the gateway simulator as a child process and talks to it one line at a time. The
 * constructor starts it, reads its first output line, and takes the TCP port and RTU path from
 * that line. command() writes one line to stdin and reads one reply line. stop(), which the
 * destructor also calls, ends the process. Every read goes through readLine, which blocks until a
 * whole line arrives or five seconds pass with no new data.
 */
#pragma once

#include "common/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace brisa::test {

// brisa-gateway-sim as a child process on loopback: started with the given options, its ready
// line read, control commands sent on its stdin.
class SimProcess {
public:
    explicit SimProcess(QStringList options)
    {
        process_.setProgram(binaryPath(QStringLiteral("brisa-gateway-sim")));
        process_.setArguments(options);
        process_.start();
        started_ = process_.waitForStarted(5000);
        const QString line = readLine();
        // ready() needs both a started process and a first line that begins with "ready". A
        // timed-out read returns an empty line, so in that case it stays false.
        ready_ = line.startsWith(QLatin1String("ready"));
        const auto tcp = QRegularExpression(QStringLiteral("tcp=(\\d+)")).match(line);
        if (tcp.hasMatch())
            tcpPort = static_cast<quint16>(tcp.captured(1).toUInt());
        const auto rtu = QRegularExpression(QStringLiteral("rtu=(\\S+)")).match(line);
        if (rtu.hasMatch())
            rtuPath = rtu.captured(1);
        readyLine = line;
    }

    ~SimProcess() { stop(); }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        // Terminate is tried first; the process is killed only if it has not exited within three
        // seconds.
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

    bool ready() const { return started_ && ready_; }

    // Sends one control command and returns its reply line.
    QString command(const QString& text)
    {
        process_.write((text + QLatin1Char('\n')).toUtf8());
        process_.waitForBytesWritten(2000);
        return readLine();
    }

    quint16 tcpPort = 0;
    QString rtuPath;
    QString readyLine;

private:
    QString readLine()
    {
        // A partial line is not taken: each wait adds data until a newline arrives, and a wait
        // that times out gives an empty string.
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(5000))
                return {};
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    QProcess process_;
    bool started_ = false;
    bool ready_ = false;
};

} // namespace brisa::test
