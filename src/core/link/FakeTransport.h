#pragma once

#include "core/link/ModbusFrames.h"
#include "core/link/Transport.h"

#include <vector>

namespace brisa {

// What a scripted peer does with one request.
struct FakeAnswer {
    std::vector<QByteArray> pieces;          // arrive one after another
    bool sent = true;                        // false: the request never leaves (send timeout)
    LinkFailure failure = LinkFailure::None; // the connection breaks after the pieces
    std::chrono::microseconds roundTrip{100}; // reported when the answer is complete
};

// In-memory peer for tests of everything above the transport: answers come from `respond`,
// nothing waits in real time, and every request and wait is recorded.
class FakePeer {
public:
    std::function<FakeAnswer(const QByteArray& request)> respond = [](const QByteArray&) { return FakeAnswer{}; };

    std::vector<QByteArray> requests;
    std::vector<Milliseconds> sendTimeouts;
    std::vector<Milliseconds> answerTimeouts;
    int capacity = 1 << 16;   // bytes kept per exchange (the serial line keeps 231)

    ExchangeResult run(const QByteArray& request, Milliseconds sendTimeout, const AnswerComplete& complete,
                       Milliseconds answerTimeout)
    {
        requests.push_back(request);
        sendTimeouts.push_back(sendTimeout);
        answerTimeouts.push_back(answerTimeout);
        const FakeAnswer answer = respond(request);
        ExchangeResult result;
        result.sent = answer.sent;
        if (!answer.sent)
            return result;
        for (const QByteArray& piece : answer.pieces) {
            result.received += piece;
            result.received.truncate(capacity);
            if (complete(result.received)) {
                result.complete = true;
                result.roundTrip = answer.roundTrip;
                return result;
            }
        }
        result.failure = answer.failure;
        return result;
    }
};

// A device answering the read of register 0 with `type` (its device type), over TCP and over
// RTU: the answers that identify a gateway or programmer.
inline FakeAnswer tcpDeviceTypeAnswer(const QByteArray& request, std::uint16_t type)
{
    QByteArray a = request.left(4) + QByteArray::fromHex("0005");
    a.append(request[6]).append(char(3)).append(char(2)).append(char(type >> 8)).append(char(type & 0xFF));
    return {{a}};
}

inline FakeAnswer rtuDeviceTypeAnswer(const QByteArray& request, std::uint16_t type)
{
    QByteArray a = request.left(2);
    a.append(char(2)).append(char(type >> 8)).append(char(type & 0xFF));
    const std::uint16_t crc = Crc16Modbus(a);
    a.append(char(crc & 0xFF)).append(char(crc >> 8));
    return {{a}};
}

// What the fake TCP client and the fake serial line share: the scripted peer, the open flag,
// and a connection that breaks when the peer's answer says so.
template <typename Base>
class FakeChannel : public Base {
public:
    FakePeer peer;
    int closes = 0;
    bool open_ = false;
    LinkFailure lost = LinkFailure::None;

    bool isOpen() const override { return open_; }
    // How each exchange treated the bytes that came before it.
    std::vector<PendingInput> pendingInputs;
    // Bytes that arrive after an exchange ended (a late answer), as received() shows them.
    QByteArray lateBytes;

    ExchangeResult exchange(const QByteArray& request, Milliseconds sendTimeout, const AnswerComplete& complete,
                            Milliseconds answerTimeout, PendingInput pending = PendingInput::Drop) override
    {
        pendingInputs.push_back(pending);
        lateBytes.clear();
        ExchangeResult result = peer.run(request, sendTimeout, complete, answerTimeout);
        if (result.failure != LinkFailure::None) {
            open_ = false;
            lost = result.failure;
        }
        return result;
    }
    QByteArray received() const override { return lateBytes; }
    void close() override
    {
        ++closes;
        open_ = false;
        lost = LinkFailure::None;
    }
    LinkFailure failure() const override { return lost; }
};

class FakeTcpClient final : public FakeChannel<TcpClient> {
public:
    ConnectOutcome outcome = ConnectOutcome::Connected;
    QString host;
    quint16 port = 0;
    Milliseconds connectTimeout{0};
    int connects = 0;

    ConnectOutcome connectToHost(const QString& h, quint16 p, Milliseconds timeout) override
    {
        ++connects;
        host = h;
        port = p;
        connectTimeout = timeout;
        open_ = outcome == ConnectOutcome::Connected;
        lost = LinkFailure::None;
        return outcome;
    }
    QString errorText() const override { return open_ ? QString() : QStringLiteral("fake connect failure"); }
};

class FakeSerialLine final : public FakeChannel<SerialLine> {
public:
    FakeSerialLine() { peer.capacity = 231; }
    SerialOpenOutcome outcome{true, 0, {}};
    QString portName;
    SerialLineSettings settings;
    int opens = 0;

    // Every drain(quiet, limit) asked for.
    std::vector<std::pair<Milliseconds, Milliseconds>> drains;
    void drain(Milliseconds quiet, Milliseconds limit) override { drains.emplace_back(quiet, limit); }

    SerialOpenOutcome open(const QString& name, const SerialLineSettings& s) override
    {
        ++opens;
        portName = name;
        settings = s;
        open_ = outcome.ok();
        lost = LinkFailure::None;
        return outcome;
    }
};

} // namespace brisa
