#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSerialPort;
class QTcpSocket;

namespace brisa::monitor {

// One open, receive-only connection to a monitor stream. Bytes are delivered as they arrive
// (the socket's or the port's ready-read), never polled; a dropped connection is reported once.
class StreamSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StreamSource() override = default;
    virtual void close() = 0;

signals:
    void received(const QByteArray& bytes);
    void lost(const QString& reason);
};

// Why a connection could not be opened. The serial codes 1 to 4 are the numbers shown in
// "Ошибка настройки COM-порта (Код: 0x0N)".
enum class OpenError {
    None = 0,
    ReadSettings = 1,   // serial: the line settings cannot be read
    WriteSettings = 2,  // serial: the line settings cannot be set
    Purge = 3,          // serial: the buffers cannot be purged
    Timeouts = 4,       // serial: the time-outs cannot be set
    TimedOut = 10,      // TCP: no answer within the connect time-out
    Failed,             // TCP: refused, unreachable, bad address
    CannotOpen,         // serial: the port cannot be opened
};

struct OpenResult {
    std::unique_ptr<StreamSource> source;   // set on success
    OpenError error = OpenError::None;
    QString detail;                         // the system's words, for logs and the CLI
};

// Opens monitor connections. The session asks this for every connect, so tests can stand in
// for errors that a loopback cannot produce (a connect time-out, a port that rejects settings).
class StreamOpener {
public:
    virtual ~StreamOpener() = default;
    virtual OpenResult openTcp(const QString& host, quint16 port, int timeoutMs) = 0;
    virtual OpenResult openSerial(const QString& portName) = 0;
};

// The real connections: Qt's TCP socket and serial port (115200 baud, 8 data bits, no parity,
// 1 stop bit, no flow control, DTR and RTS off).
class SystemStreamOpener final : public StreamOpener {
public:
    OpenResult openTcp(const QString& host, quint16 port, int timeoutMs) override;
    OpenResult openSerial(const QString& portName) override;
};

// The serial ports of the system for the dialog's list (names as Qt gives them: "COM3",
// "ttyUSB0").
QStringList availableSerialPorts();

} // namespace brisa::monitor
