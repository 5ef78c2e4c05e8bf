#pragma once

#include "core/link/Transport.h"

#include <QThread>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class QIODevice;
class QObject;
class QSerialPort;
class QTcpSocket;

namespace brisa {

// The common machinery of the real transports: one I/O thread owns the Qt device; the caller
// blocks on a condition variable with a deadline while the I/O thread collects the bytes. The
// caller's thread runs no event loop while it waits, so no timer or user event of the program
// runs in between, and a wait returns as soon as the answer is complete.
class IoThreadChannel {
public:
    explicit IoThreadChannel(int capacity);
    ~IoThreadChannel();
    IoThreadChannel(const IoThreadChannel&) = delete;
    IoThreadChannel& operator=(const IoThreadChannel&) = delete;

    bool isOpen() const;
    LinkFailure failure() const;
    ExchangeResult exchange(const QByteArray& request, Milliseconds sendTimeout, const AnswerComplete& complete,
                            Milliseconds answerTimeout, PendingInput pending);
    QByteArray received() const;
    // Waits until the last byte sent or received is `quiet` old, at most `limit`.
    void drain(Milliseconds quiet, Milliseconds limit);

    // Runs f on the I/O thread and waits for it to finish.
    void run(const std::function<void()>& f);
    // The object that lives on the I/O thread (parent and signal context of the device).
    QObject* context() const { return context_; }

    // I/O thread side.
    void attach(QIODevice* device, std::function<void()> purgeInput);
    void detach();                  // forget the device (it is closed by its owner)
    void markOpen();
    void markLost(LinkFailure failure);
    void markClosed();              // a deliberate close: no failure

    // Waits until pred() holds (evaluated under the lock) or the deadline passes.
    template <typename Pred>
    bool waitUntil(std::chrono::steady_clock::time_point deadline, Pred pred)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, pred);
    }
    void notify();
    std::mutex& mutex() { return mutex_; }

private:
    void onReadyRead();

    QThread thread_;
    QObject* context_ = nullptr;
    QIODevice* device_ = nullptr;          // lives on the I/O thread
    std::function<void()> purgeInput_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    LinkFailure failure_ = LinkFailure::None;
    const int capacity_;
    QByteArray buffer_;
    qint64 written_ = 0;
    std::uint64_t exchangeNumber_ = 0;
    std::uint64_t startedNumber_ = 0;
    std::chrono::steady_clock::time_point sentAt_{};       // the current exchange's request written
    std::chrono::steady_clock::time_point lastActivity_{}; // the last byte written or received
};

// A transport whose bytes go through an IoThreadChannel: state, failure and exchanges are the
// channel's; the TCP client and the serial line add how their device is opened and closed.
template <typename Base>
class IoThreadTransport : public Base {
public:
    bool isOpen() const override { return io_.isOpen(); }
    ExchangeResult exchange(const QByteArray& request, Milliseconds sendTimeout, const AnswerComplete& complete,
                            Milliseconds answerTimeout, PendingInput pending = PendingInput::Drop) override
    {
        return io_.exchange(request, sendTimeout, complete, answerTimeout, pending);
    }
    QByteArray received() const override { return io_.received(); }
    LinkFailure failure() const override { return io_.failure(); }

protected:
    explicit IoThreadTransport(int capacity) : io_(capacity) {}

    IoThreadChannel io_;
};

// The TCP client over QTcpSocket (IPv4, no delay). Refusal and the connect timeout are told
// apart; a reset or close by the peer marks the client lost (LinkFailure::PeerClosed).
class QtTcpClient final : public IoThreadTransport<TcpClient> {
public:
    QtTcpClient();
    ~QtTcpClient() override;

    void close() override;

    ConnectOutcome connectToHost(const QString& host, quint16 port, Milliseconds timeout) override;
    QString errorText() const override;

private:
    enum class Connecting { Idle, Pending, Done, Refused, Failed };

    QTcpSocket* socket_ = nullptr;   // lives on the I/O thread
    Connecting connecting_ = Connecting::Idle;   // guarded by io_.mutex()
    QString errorText_;                          // guarded by io_.mutex()
    bool closing_ = false;                       // I/O thread only
};

// The serial line over QSerialPort. Any device path is accepted besides the system's port names
// (pseudo-terminals, USB adapters). A device that disappears while open marks the line lost
// (LinkFailure::DeviceLost). At most 231 received bytes are kept per exchange.
class QtSerialLine final : public IoThreadTransport<SerialLine> {
public:
    static constexpr int BufferSize = 231;

    QtSerialLine();
    ~QtSerialLine() override;

    void close() override;

    SerialOpenOutcome open(const QString& portName, const SerialLineSettings& settings) override;
    void drain(Milliseconds quiet, Milliseconds limit) override { io_.drain(quiet, limit); }

private:
    void closeOnIoThread();

    QSerialPort* port_ = nullptr;    // lives on the I/O thread
};

} // namespace brisa
