#include "core/monitor/StreamSource.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace brisa::monitor {
namespace {

// What both sources share: the device they own, its bytes delivered as they arrive, and a lost
// connection reported once and never after close().
template <class Device>
class DeviceSource : public StreamSource {
protected:
    explicit DeviceSource(std::unique_ptr<Device> device) : device_(std::move(device))
    {
        connect(device_.get(), &Device::readyRead, this, [this] { drain(); });
    }

    Device& device() { return *device_; }
    void drain()
    {
        const QByteArray bytes = device_->readAll();
        if (!bytes.isEmpty())
            emit received(bytes);
    }
    void markClosing() { closing_ = true; }
    // True the first time a loss is to be reported: not after close(), never twice.
    bool takeLoss()
    {
        if (closing_ || lost_)
            return false;
        lost_ = true;
        return true;
    }

private:
    std::unique_ptr<Device> device_;
    bool closing_ = false;
    bool lost_ = false;
};

class TcpSource final : public DeviceSource<QTcpSocket> {
public:
    explicit TcpSource(std::unique_ptr<QTcpSocket> socket) : DeviceSource(std::move(socket))
    {
        connect(&device(), &QTcpSocket::disconnected, this, [this] { reportLost(device().errorString()); });
        connect(&device(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (device().state() != QAbstractSocket::ConnectedState)
                reportLost(device().errorString());
        });
    }
    ~TcpSource() override { close(); }

    void close() override
    {
        markClosing();
        device().abort();
    }

private:
    void reportLost(const QString& reason)
    {
        if (!takeLoss())
            return;
        drain();   // what arrived before the end still counts
        emit lost(reason);
    }
};

class SerialSource final : public DeviceSource<QSerialPort> {
public:
    explicit SerialSource(std::unique_ptr<QSerialPort> port) : DeviceSource(std::move(port))
    {
        connect(&device(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
            // An unplugged adapter reports a resource error; a hung-up virtual port keeps
            // reporting read errors: both end the connection.
            if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError
                || error == QSerialPort::PermissionError)
                reportLost(device().errorString());
        });
    }
    ~SerialSource() override { close(); }

    void close() override
    {
        markClosing();
        if (device().isOpen())
            device().close();
    }

private:
    void reportLost(const QString& reason)
    {
        if (!takeLoss())
            return;
        // Reported from the event loop: the port must not be closed inside its own signal.
        QMetaObject::invokeMethod(this, [this, reason] {
            if (device().isOpen())
                device().close();
            emit lost(reason);
        }, Qt::QueuedConnection);
    }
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
