/*
 * Runs serial and TCP I/O on a dedicated Qt thread while callers block on a mutex and condition
 * variable. IoThreadChannel owns the thread and a QObject context living on it, along with the
 * receive buffer and the open and failure state. Device signals update that state under the mutex
 * and wake waiters through notify. exchange posts the send to the I/O thread, then waits first for
 * the bytes to be written and then for the caller's completion predicate; drain waits for a quiet
 * gap. QtTcpClient and QtSerialLine create their socket or port on the I/O thread through run,
 * attach it, and turn its signals into markOpen, markLost and markClosed.
 */
#include "core/link/QtTransports.h"

#include <QMetaObject>
#include <QSerialPort>
#include <QTcpSocket>

namespace brisa {

using SteadyClock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// IoThreadChannel

IoThreadChannel::IoThreadChannel(int capacity) : capacity_(capacity)
{
    // context_ has no parent and lives on thread_, so lambdas connected or invoked with it as
    // receiver run on the I/O thread. It is deleted with deleteLater once the thread finishes.
    context_ = new QObject;
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("brisa-link-io"));
    thread_.start();
}

IoThreadChannel::~IoThreadChannel()
{
    // After wait returns, no more queued work runs on the I/O thread.
    thread_.quit();
    thread_.wait();
}

// Runs f synchronously. It is called directly when already on the I/O thread, since a blocking
// queued call to one's own thread would deadlock. Otherwise the call blocks until the I/O thread
// has run f, so f may capture the caller's locals by reference, as connectToHost and open do.
void IoThreadChannel::run(const std::function<void()>& f)
{
    if (QThread::currentThread() == &thread_)
        f();
    else
        QMetaObject::invokeMethod(context_, f, Qt::BlockingQueuedConnection);
}

bool IoThreadChannel::isOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

LinkFailure IoThreadChannel::failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

void IoThreadChannel::notify()
{
    changed_.notify_all();
}

// With context_ as receiver, both handlers run on the I/O thread. written_ feeds the send wait in
// exchange. purgeInput is the device-level input discard that exchange uses: the serial line
// passes a port clear, and TCP passes nothing.
void IoThreadChannel::attach(QIODevice* device, std::function<void()> purgeInput)
{
    device_ = device;
    purgeInput_ = std::move(purgeInput);
    QObject::connect(device, &QIODevice::readyRead, context_, [this] { onReadyRead(); });
    QObject::connect(device, &QIODevice::bytesWritten, context_, [this](qint64 count) {
        {
            std::lock_guard lock(mutex_);
            written_ += count;
        }
        notify();
    });
}

// Only connections to context_ are removed, so later device signals no longer reach the buffer.
void IoThreadChannel::detach()
{
    if (device_ != nullptr)
        QObject::disconnect(device_, nullptr, context_, nullptr);
    device_ = nullptr;
    purgeInput_ = nullptr;
}

void IoThreadChannel::markOpen()
{
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        failure_ = LinkFailure::None;
        // Clearing the buffer keeps bytes from a previous connection out of the new one.
        buffer_.clear();
    }
    notify();
}

void IoThreadChannel::markLost(LinkFailure failure)
{
    {
        std::lock_guard lock(mutex_);
        // Only the first loss after an open records its cause. A later loss, or a loss after a
        // close, leaves failure_ as it is.
        if (open_) {
            open_ = false;
            failure_ = failure;
        }
    }
    notify();
}

void IoThreadChannel::markClosed()
{
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        // Unlike markLost, this resets the failure, because a deliberate close is not a failure.
        failure_ = LinkFailure::None;
    }
    notify();
}

void IoThreadChannel::onReadyRead()
{
    if (device_ == nullptr)
        return;
    const QByteArray data = device_->readAll();
    {
        std::lock_guard lock(mutex_);
        // The buffer is capped at capacity_. With capacity 65536 and 65530 bytes stored, a 10-byte
        // read keeps only 6. lastActivity_ moves even when nothing is stored, so drain still sees
        // the traffic.
        const qsizetype room = capacity_ - buffer_.size();
        if (room > 0)
            buffer_.append(data.left(room)); // bytes beyond the capacity are not stored
        lastActivity_ = SteadyClock::now();
    }
    notify();
}

ExchangeResult IoThreadChannel::exchange(const QByteArray& request, Milliseconds sendTimeout,
                                         const AnswerComplete& complete, Milliseconds answerTimeout,
                                         PendingInput pending)
{
    ExchangeResult result;
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        if (!open_) {
            result.failure = failure_;
            return result;
        }
        // The wait predicates compare startedNumber_ with this number, so the state left by an
        // earlier exchange is not taken for this one.
        number = ++exchangeNumber_;
    }
    // On the I/O thread: drop stale input, start the exchange's buffer, send.
    QMetaObject::invokeMethod(
        context_,
        [this, number, request, pending] {
            // If the device was detached after this was posted, nothing is sent, and the caller's
            // wait ends on timeout or on a lost link.
            if (device_ == nullptr)
                return;
            // With Keep, what the device still holds is read into the buffer and earlier bytes
            // stay, so answers to earlier retries still count. Otherwise input is purged at the
            // driver, leftovers are read and dropped, and the buffer is cleared.
            const bool keep = pending == PendingInput::Keep;
            if (keep)
                onReadyRead(); // whatever the device still holds goes after what came before
            else if (purgeInput_)
                purgeInput_();
            if (!keep)
                device_->readAll();
            {
                std::lock_guard lock(mutex_);
                if (!keep)
                    buffer_.clear();
                // These are reset before write, so the bytesWritten counts of this write are what
                // the send wait measures.
                written_ = 0;
                startedNumber_ = number;
                sentAt_ = SteadyClock::now();
                lastActivity_ = sentAt_;
            }
            device_->write(request);
            notify();
        },
        Qt::QueuedConnection);

    // With no send timeout, the first wait only waits for the send to have started, bounded by
    // answerTimeout.
    const bool waitForSent = sendTimeout.count() > 0;
    std::unique_lock lock(mutex_);
    // The predicate holds when the link is gone, or when this exchange's send has started and, if
    // required, every request byte has been written. On timeout the result comes back with sent
    // false.
    const bool sent = changed_.wait_until(lock, SteadyClock::now() + (waitForSent ? sendTimeout : answerTimeout), [&] {
        return !open_ || (startedNumber_ == number && (!waitForSent || written_ >= request.size()));
    });
    if (!sent)
        return result;
    if (open_)
        result.sent = true;
    if (open_) {
        // complete runs with the channel's mutex held, on every wake-up and once more below.
        changed_.wait_until(lock, SteadyClock::now() + answerTimeout,
                            [&] { return !open_ || complete(buffer_); });
    }
    // The buffer is read only if this exchange's send actually started. With Keep, the buffer may
    // hold bytes from before the answer.
    if (startedNumber_ == number) {
        result.received = buffer_;
        result.complete = complete(buffer_);
        if (result.complete)
            result.roundTrip = std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - sentAt_);
    }
    // A complete answer stays usable even when the link dropped right after it. The failure is
    // reported only when the answer is incomplete.
    if (!result.complete && !open_)
        result.failure = failure_;
    return result;
}

QByteArray IoThreadChannel::received() const
{
    std::lock_guard lock(mutex_);
    return buffer_;
}

// Returns once nothing has arrived for `quiet` since lastActivity_, after `limit`, or when the
// link closes. With quiet 20 ms and the last byte 5 ms ago, it waits about 15 ms and then checks
// again; a new byte moves quietAt forward.
void IoThreadChannel::drain(Milliseconds quiet, Milliseconds limit)
{
    const auto deadline = SteadyClock::now() + limit;
    std::unique_lock lock(mutex_);
    while (open_) {
        const auto now = SteadyClock::now();
        const auto quietAt = lastActivity_ + quiet;
        if (quietAt <= now || now >= deadline)
            return;
        changed_.wait_until(lock, std::min(quietAt, deadline));
    }
}

// ---------------------------------------------------------------------------------------------
// QtTcpClient

QtTcpClient::QtTcpClient() : IoThreadTransport(1 << 16)
{
    io_.run([this] {
        // The socket is created on the I/O thread with the context as parent, so its signals are
        // handled there. TCP passes no input purge and relies on readAll and clearing the buffer.
        socket_ = new QTcpSocket(io_.context());
        io_.attach(socket_, {});
        QObject::connect(socket_, &QTcpSocket::connected, io_.context(), [this] {
            // LowDelayOption disables Nagle's algorithm, so the short requests go out without
            // delay.
            socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            {
                std::lock_guard lock(io_.mutex());
                connecting_ = Connecting::Done;
            }
            io_.markOpen();
        });
        QObject::connect(socket_, &QAbstractSocket::errorOccurred, io_.context(),
                         [this](QAbstractSocket::SocketError error) {
                             bool wasConnecting = false;
                             {
                                 std::lock_guard lock(io_.mutex());
                                 // During a pending connect, an error settles it as Refused or
                                 // Failed and wakes the waiter. Once connected, an error counts as
                                 // a loss unless closing_ marks an abort of our own.
                                 wasConnecting = connecting_ == Connecting::Pending;
                                 if (wasConnecting) {
                                     connecting_ = error == QAbstractSocket::ConnectionRefusedError ? Connecting::Refused
                                                                                                    : Connecting::Failed;
                                     errorText_ = socket_->errorString();
                                 }
                             }
                             if (wasConnecting)
                                 io_.notify();
                             else if (!closing_)
                                 io_.markLost(LinkFailure::PeerClosed);
                         });
        QObject::connect(socket_, &QAbstractSocket::disconnected, io_.context(), [this] {
            // closing_ keeps the disconnected signal caused by our own abort from being reported
            // as PeerClosed.
            if (!closing_)
                io_.markLost(LinkFailure::PeerClosed);
        });
    });
}

QtTcpClient::~QtTcpClient()
{
    io_.run([this] {
        closing_ = true;
        socket_->abort();
        io_.detach();
        delete socket_;
        socket_ = nullptr;
        io_.markClosed();
    });
}

ConnectOutcome QtTcpClient::connectToHost(const QString& host, quint16 port, Milliseconds timeout)
{
    io_.run([&] {
        // The previous connection is aborted with closing_ set so its signals are not a loss.
        // Pending is set before the connect starts, so the waiter sees Pending until a signal
        // settles it.
        closing_ = true;
        socket_->abort();
        closing_ = false;
        io_.markClosed();
        {
            std::lock_guard lock(io_.mutex());
            connecting_ = Connecting::Pending;
            errorText_.clear();
        }
        socket_->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    });
    const bool finished =
        io_.waitUntil(SteadyClock::now() + timeout, [this] { return connecting_ != Connecting::Pending; });
    Connecting state = Connecting::Idle;
    {
        std::lock_guard lock(io_.mutex());
        state = connecting_;
        // Going back to Idle makes later errors count as losses rather than as connect results.
        connecting_ = Connecting::Idle;
        if (!finished)
            errorText_ = QStringLiteral("Connect timed out.");
    }
    if (finished && state == Connecting::Done)
        return ConnectOutcome::Connected;
    // Every outcome other than Connected aborts the socket, so a connection that completes after a
    // timeout is not left open.
    close();
    if (!finished)
        return ConnectOutcome::TimedOut;
    return state == Connecting::Refused ? ConnectOutcome::Refused : ConnectOutcome::Failed;
}

QString QtTcpClient::errorText() const
{
    std::lock_guard lock(const_cast<IoThreadChannel&>(io_).mutex());
    return errorText_;
}

void QtTcpClient::close()
{
    io_.run([this] {
        closing_ = true;
        socket_->abort();
        closing_ = false;
        io_.markClosed();
    });
}

// ---------------------------------------------------------------------------------------------
// QtSerialLine

QtSerialLine::QtSerialLine() : IoThreadTransport(BufferSize) {}

QtSerialLine::~QtSerialLine()
{
    io_.run([this] {
        closeOnIoThread();
        io_.markClosed();
    });
}

// This runs only on the I/O thread. deleteLater defers destroying the port until control returns
// to the event loop.
void QtSerialLine::closeOnIoThread()
{
    if (port_ == nullptr)
        return;
    io_.detach();
    QObject::disconnect(port_, nullptr, io_.context(), nullptr);
    port_->close();
    port_->deleteLater();
    port_ = nullptr;
}

SerialOpenOutcome QtSerialLine::open(const QString& portName, const SerialLineSettings& settings)
{
    // opened stays true once open succeeds, even if a later step fails. settingsCode is 2 when the
    // line settings are refused and 3 when clearing the buffers fails.
    SerialOpenOutcome outcome;
    io_.run([&] {
        closeOnIoThread();
        io_.markClosed();
        // Created on the I/O thread with the context as parent. On failure it is deleted at once,
        // since it was never attached.
        auto* port = new QSerialPort(io_.context());
        port->setPortName(portName); // a name such as COM3 or ttyUSB0, or a full device path
        if (!port->open(QIODevice::ReadWrite)) {
            outcome.errorText = port->errorString();
            delete port;
            return;
        }
        outcome.opened = true;
        // Any parity other than Even or Odd maps to no parity.
        const QSerialPort::Parity parity = settings.parity == SerialParity::Even ? QSerialPort::EvenParity
                                         : settings.parity == SerialParity::Odd  ? QSerialPort::OddParity
                                                                                 : QSerialPort::NoParity;
        const bool applied = port->setBaudRate(settings.baudRate) && port->setDataBits(QSerialPort::Data8)
            && port->setParity(parity)
            && port->setStopBits(settings.twoStopBits ? QSerialPort::TwoStop : QSerialPort::OneStop)
            && port->setFlowControl(QSerialPort::NoFlowControl);
        if (!applied) {
            outcome.settingsCode = 2;
            outcome.errorText = port->errorString();
            port->close();
            delete port;
            return;
        }
        // DTR and RTS off; a pseudo-terminal has no modem lines, so a refusal here is harmless.
        port->setDataTerminalReady(false);
        port->setRequestToSend(false);
        // This clears any error left by refusing the modem lines, so it does not affect the buffer
        // clear below.
        port->clearError();
        if (!port->clear(QSerialPort::AllDirections)) {
            outcome.settingsCode = 3;
            outcome.errorText = port->errorString();
            port->close();
            delete port;
            return;
        }
        port_ = port;
        // The purge clears the driver's input buffer before each exchange that does not keep
        // pending input.
        io_.attach(port_, [this] { port_->clear(QSerialPort::Input); });
        QObject::connect(port_, &QSerialPort::errorOccurred, io_.context(), [this](QSerialPort::SerialPortError error) {
            // Only ResourceError is taken as a loss; other port errors leave the line open.
            if (error != QSerialPort::ResourceError)
                return;
            // The device went away (unplugged adapter, closed pseudo-terminal).
            io_.markLost(LinkFailure::DeviceLost);
            // The close is queued, so the port is disconnected and closed after this handler
            // returns rather than while its own signal is being emitted.
            QMetaObject::invokeMethod(io_.context(), [this] { closeOnIoThread(); }, Qt::QueuedConnection);
        });
        io_.markOpen();
    });
    return outcome;
}

void QtSerialLine::close()
{
    io_.run([this] {
        closeOnIoThread();
        io_.markClosed();
    });
}

} // namespace brisa
