#include "core/monitor/StreamSource.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace brisa::monitor {
namespace {

class TcpSource final : public StreamSource {
public:
    explicit TcpSource(std::unique_ptr<QTcpSocket> socket) : socket_(std::move(socket))
    {
        connect(socket_.get(), &QTcpSocket::readyRead, this, [this] { drain(); });
        connect(socket_.get(), &QTcpSocket::disconnected, this, [this] { reportLost(socket_->errorString()); });
        connect(socket_.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (socket_->state() != QAbstractSocket::ConnectedState)
                reportLost(socket_->errorString());
        });
    }
    ~TcpSource() override { close(); }

    void close() override
    {
        closing_ = true;
        socket_->abort();
    }

private:
    void drain()
    {
        const QByteArray bytes = socket_->readAll();
        if (!bytes.isEmpty())
            emit received(bytes);
    }
    void reportLost(const QString& reason)
    {
        if (closing_ || lost_)
            return;
        lost_ = true;
        drain();   // what arrived before the end still counts
        emit lost(reason);
    }

    std::unique_ptr<QTcpSocket> socket_;
    bool closing_ = false;
    bool lost_ = false;
};

class SerialSource final : public StreamSource {
public:
    explicit SerialSource(std::unique_ptr<QSerialPort> port) : port_(std::move(port))
    {
        connect(port_.get(), &QSerialPort::readyRead, this, [this] { drain(); });
        connect(port_.get(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
            // An unplugged adapter reports a resource error; a hung-up virtual port keeps
            // reporting read errors: both end the connection.
            if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError
                || error == QSerialPort::PermissionError)
                reportLost(port_->errorString());
        });
    }
    ~SerialSource() override { close(); }

    void close() override
    {
        closing_ = true;
        if (port_->isOpen())
            port_->close();
    }

private:
    void drain()
    {
        const QByteArray bytes = port_->readAll();
        if (!bytes.isEmpty())
            emit received(bytes);
    }
    void reportLost(const QString& reason)
    {
        if (closing_ || lost_)
            return;
        lost_ = true;
        // Reported from the event loop: the port must not be closed inside its own signal.
        QMetaObject::invokeMethod(this, [this, reason] {
            if (port_->isOpen())
                port_->close();
            emit lost(reason);
        }, Qt::QueuedConnection);
    }

    std::unique_ptr<QSerialPort> port_;
    bool closing_ = false;
    bool lost_ = false;
};

} // namespace

OpenResult SystemStreamOpener::openTcp(const QString& host, quint16 port, int timeoutMs)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, port, QIODevice::ReadOnly, QAbstractSocket::IPv4Protocol);
    if (!socket->waitForConnected(timeoutMs)) {
        OpenResult result;
        result.error = socket->error() == QAbstractSocket::SocketTimeoutError ? OpenError::TimedOut
                                                                               : OpenError::Failed;
        result.detail = socket->errorString();
        socket->abort();
        return result;
    }
    return OpenResult{std::make_unique<TcpSource>(std::move(socket)), OpenError::None, {}};
}

OpenResult SystemStreamOpener::openSerial(const QString& portName)
{
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(portName);
    OpenResult result;
    if (!port->open(QIODevice::ReadWrite)) {
        result.error = OpenError::CannotOpen;
        result.detail = port->errorString();
        return result;
    }
    const bool lineSet = port->setBaudRate(QSerialPort::Baud115200) && port->setDataBits(QSerialPort::Data8)
        && port->setParity(QSerialPort::NoParity) && port->setStopBits(QSerialPort::OneStop)
        && port->setFlowControl(QSerialPort::NoFlowControl);
    if (!lineSet) {
        result.error = OpenError::WriteSettings;
    } else if (!port->clear(QSerialPort::AllDirections)) {
        result.error = OpenError::Purge;
    }
    if (result.error != OpenError::None) {
        result.detail = port->errorString();
        port->close();
        return result;
    }
    // DTR and RTS off. A virtual port (a pseudo-terminal) has no modem lines; that is no error.
    port->setDataTerminalReady(false);
    port->setRequestToSend(false);
    port->clearError();
    return OpenResult{std::make_unique<SerialSource>(std::move(port)), OpenError::None, {}};
}

QStringList availableSerialPorts()
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names.push_back(info.portName());
    // COM2 before COM10: by the name's letters, then by its number.
    const auto split = [](const QString& name) {
        qsizetype digits = name.size();
        while (digits > 0 && name.at(digits - 1).isDigit())
            --digits;
        return std::pair(name.left(digits), name.mid(digits).toLongLong());
    };
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return split(a) < split(b); });
    return names;
}

} // namespace brisa::monitor
