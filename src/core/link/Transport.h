#pragma once

#include "core/platform/Clock.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace brisa {

// How an open connection broke down during an exchange.
enum class LinkFailure {
    None,
    PeerClosed,   // TCP: the peer reset or closed the connection (the "connection reset" case)
    DeviceLost,   // serial: the device disappeared or failed while open
};

// Tells whether the bytes received so far complete the answer (or can no longer become one).
using AnswerComplete = std::function<bool(const QByteArray& received)>;

struct ExchangeResult {
    bool sent = false;       // the request left within the send timeout
    bool complete = false;   // `complete` became true within the answer timeout
    QByteArray received;     // the bytes received since this exchange began
    LinkFailure failure = LinkFailure::None;
    // From the request leaving to `complete` becoming true; only for a complete exchange.
    std::optional<std::chrono::microseconds> roundTrip;
};

// What an exchange does with the bytes that came since the last exchange began.
enum class PendingInput {
    Drop, // a new operation: whatever came before is stale
    Keep, // a retry of the same operation: a late answer to an earlier attempt still answers it
};

// A byte stream to the gateway or the programmer. exchange() discards whatever input is
// pending (unless told to keep it: then the received bytes go on from the exchange before),
// sends the request, waits up to sendTimeout for it to leave (zero: no such wait) and then up to
// answerTimeout until `complete` says the received bytes are enough. The waits are event-driven
// and block only the calling thread; they run no event loop on it.
class Transport {
public:
    virtual ~Transport() = default;
    virtual bool isOpen() const = 0;
    virtual ExchangeResult exchange(const QByteArray& request, Milliseconds sendTimeout, const AnswerComplete& complete,
                                    Milliseconds answerTimeout, PendingInput pending = PendingInput::Drop) = 0;
    // The bytes received since the last exchange began, also those that came after it ended (a
    // late answer), without sending anything.
    virtual QByteArray received() const { return {}; }
    virtual void close() = 0;
    // How the connection was lost since it was opened (None while it is fine or after a
    // deliberate close). Lets a caller tell "never connected" from "the peer dropped us".
    virtual LinkFailure failure() const = 0;
};

enum class ConnectOutcome { Connected, Refused, TimedOut, Failed };

// The TCP client (one per program): host, port, connect with a timeout, disconnect.
class TcpClient : public Transport {
public:
    virtual ConnectOutcome connectToHost(const QString& host, quint16 port, Milliseconds timeout) = 0;
    // Text of the last connect failure, for logs and the command line.
    virtual QString errorText() const = 0;
};

enum class SerialParity { None, Even, Odd };

struct SerialLineSettings {
    qint32 baudRate = 19200;
    SerialParity parity = SerialParity::None;
    bool twoStopBits = false;
    // 8 data bits, no flow control, DTR and RTS off: fixed for both serial modes.
    static SerialLineSettings usb() { return {115200, SerialParity::None, false}; }
};

// Result of opening a COM port. settingsCode is the code of the program's "Ошибка настройки
// COM-порта (Код: 0x0N)" message: 1 reading the line settings, 2 applying them, 3 purging,
// 4 the port timeouts.
struct SerialOpenOutcome {
    bool opened = false;
    int settingsCode = 0;   // 0 when the port could not be opened at all or opened fine
    QString errorText;
    bool ok() const { return opened && settingsCode == 0; }
};

// The serial line (one per program). The port is opened exclusively.
class SerialLine : public Transport {
public:
    virtual SerialOpenOutcome open(const QString& portName, const SerialLineSettings& settings) = 0;
    // Waits until nothing was sent or received for `quiet` (a late answer has ended), at most
    // `limit`; the next exchange then discards what came.
    virtual void drain(Milliseconds quiet, Milliseconds limit)
    {
        (void)quiet;
        (void)limit;
    }
};

} // namespace brisa
