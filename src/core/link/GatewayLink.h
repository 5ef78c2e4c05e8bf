#pragma once

#include "core/link/AnswerTimeout.h"
#include "core/link/LinkSettings.h"
#include "core/link/ModbusFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/link/Transport.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"

#include <atomic>
#include <functional>
#include <vector>
#include <mutex>
#include <map>
#include <vector>

namespace brisa {

// How the register operations of a link went, per kind ("read 24", "write 25", "block"): for
// benchmarks and diagnosis of a lossy link.
struct LinkTally {
    struct Kind {
        int operations = 0;
        int failed = 0;     // operations that ended without a value or confirmation
        int attempts = 0;   // requests sent
        int unanswered = 0; // attempts that ended without an accepted answer
        Milliseconds unansweredWait{0}; // time spent in those attempts
        Milliseconds pauses{0};         // retry intervals after them
    };
    std::map<QString, Kind> kinds;
};

// Everything the register operations report to or wait on.
struct LinkServices {
    Clock& clock;
    Prompts& prompts;
    StatusLine& status;
    TransmissionIndicator& indicator;
    TransactionCounter& transactions;
};

// The program's register access (WriteRegister, ReadRegister, ReadRegisterImage, ProbeDevice)
// over the TCP client or the serial line, chosen by the current ConnectionMode.
//
// The retry count, the TCP answer timeout, the retry interval and the serial send and answer
// timeouts are read from `settings` at every call. Every pause goes through the Clock. Answers
// are checked field by field (ModbusFrames.h): a late answer to an earlier request or an
// exception answer never passes for this register's value.
//
// Answer timeouts follow the measured round trips (AnswerTimeout.h) below the timeouts of the
// settings, which stay the ceiling; the last attempt of an operation always waits the ceiling. A
// write without verification keeps the fixed wait, so that a slow echo never makes the link send
// a register (a DALI frame in register 25) again; with verification a missed echo is settled by
// the read-back, never by sending again. setFixedTimeouts(true) switches the adaptation off.
//
// The ConnectionManager owns the mode; the link drops it to none by itself only when the
// connection breaks under an operation (TCP peer reset, serial device gone) and then calls
// onConnectionLost. A TCP connection the peer reset is first reopened once at the endpoint of
// setTcpEndpoint (status line "Соединение TCP восстановлено").
class GatewayLink final : public RegisterAccess {
public:
    enum class Carrier { Tcp, Serial };

    GatewayLink(LinkServices services, const LinkSettingsRecord& settings, TcpClient& tcp, SerialLine& serial);

    ConnectionMode mode() const override { return mode_.load(); }
    void setMode(ConnectionMode mode) { mode_.store(mode); }

    // The TCP unit id and the RTU bus address used by the register operations.
    int tcpUnitId() const { return tcpUnitId_; }
    void setTcpUnitId(int unit) { tcpUnitId_ = unit; }
    int rtuAddress() const { return rtuAddress_; }
    void setRtuAddress(int address) { rtuAddress_ = address; }
    // The programmer's fixed bus address: probes and, in mode USB, every register operation.
    static constexpr int ProgrammerAddress = 1;

    // The address the TCP client was connected to (empty: a reset is never reopened). Starts a
    // new round-trip estimate.
    void setTcpEndpoint(const QString& host, quint16 port);
    // The baud rate of the serial line just opened (the floor of its answer timeout). Starts a
    // new round-trip estimate.
    void setSerialBaudRate(qint32 baudRate);
    // Every attempt waits the full timeout of the settings.
    void setFixedTimeouts(bool fixed) { fixedTimeouts_ = fixed; }
    // The same switch asked at every operation (a program option that may change while
    // connected); when set it takes the place of setFixedTimeouts.
    void setFixedTimeoutSource(std::function<bool()> fixed) { fixedTimeoutSource_ = std::move(fixed); }
    bool fixedTimeouts() const { return fixedTimeoutSource_ ? fixedTimeoutSource_() : fixedTimeouts_; }
    const RoundTripEstimator& tcpRoundTrip() const { return tcpRoundTrip_; }
    const RoundTripEstimator& serialRoundTrip() const { return serialRoundTrip_; }
    const LinkTally& tally() const { return tally_; }
    void clearTally() { tally_ = {}; }

    static constexpr Milliseconds TcpTimeoutFloor{5};
    static constexpr Milliseconds SerialTimeoutMargin{5}; // above the frame time and answer delay
    static constexpr Milliseconds ReopenTimeout{3000};

    int writeRegister(std::uint8_t reg, std::uint16_t value, bool verify) override;
    std::optional<std::uint16_t> tryReadRegister(std::uint8_t reg) override;
    int writeRegisterUnpaced(std::uint8_t reg, std::uint16_t value, bool verify) override;
    int writeRegisterSingle(std::uint8_t reg, std::uint16_t value, bool verify, bool paced) override;
    std::optional<std::uint16_t> tryReadRegisterUnpaced(std::uint8_t reg) override;
    CopyWrite writeRegisterCopy(std::uint8_t reg, std::uint16_t value, bool paced) override;
    bool confirmCopies(std::uint8_t reg, std::uint16_t value) override;
    bool readRegisterImage() override;
    const RegisterImage& image() const override { return image_; }
    RegisterImage& image() override { return image_; }
    int deviceType() const override { return deviceType_; }
    void setDeviceType(int type) { deviceType_ = type; }

    // ProbeDevice: true when register 0 of `unit` answered; the value goes to deviceType().
    bool probeDevice(int unit, Carrier carrier);
    // How the last probe ended, so that a failed connection can say what happened.
    enum class ProbeOutcome {
        Answered,        // register 0 came back
        Silent,          // connected, but no valid answer came
        OtherUnit,       // a Modbus TCP answer came from another unit id
        ConnectionLost,  // the connection was closed or lost during the probe (or was not open)
    };
    ProbeOutcome lastProbe() const { return lastProbe_; }

    // Called after the link has dropped to mode none by itself; gets the mode that was lost.
    std::function<void(ConnectionMode lost)> onConnectionLost;

private:
    int retries() const;
    Milliseconds retryInterval() const;
    Milliseconds sendTimeout() const;
    Milliseconds answerTimeout() const;
    Milliseconds tcpAnswerTimeout() const;
    int serialAddress() const;
    // What a TCP attempt waits for: a one-register answer, the echo of a write that is read back
    // (the read-back decides, so the echo never needs the ceiling), a block answer.
    enum class TcpWait { Read, VerifiedEcho, Block };
    Milliseconds tcpWait(Milliseconds ceiling, int attempt, TcpWait kind) const;
    void mailboxPause(Milliseconds written);
    std::optional<std::uint16_t> readBack(std::uint8_t reg);
    // Whether reading `reg` back can prove a write of `value`: not when the forward-frame
    // register may hold that value already after this link's writes (a frame repeating the one
    // before, a repeat after a write whose fate is unknown), since a write that never arrived
    // reads back the same. Then the echo decides.
    bool readBackProves(std::uint8_t reg, std::uint16_t value) const;
    void wroteForwardFrame(std::uint8_t reg, std::uint16_t value, bool confirmed);
    Microseconds serialTransfer(int answerBytes) const;
    Milliseconds serialFloor(int answerBytes) const;
    Milliseconds serialWait(int answerBytes, int attempt) const;
    void tcpSample(const ExchangeResult& r);
    void tcpLateSample(Milliseconds requestSent);
    void serialSample(const ExchangeResult& r, int answerBytes, int attempt);
    void drainSerial(int answerBytes);
    void settleSerialRetries(Milliseconds firstSent, Milliseconds lastSent);
    bool reopenTcp();

    int writeTcp(std::uint8_t reg, std::uint16_t value, bool verify);
    CopyWrite copyTcp(std::uint8_t reg, std::uint16_t value);
    CopyWrite copySerial(std::uint8_t reg, std::uint16_t value);
    int writeSerial(std::uint8_t reg, std::uint16_t value, bool verify);
    std::optional<std::uint16_t> readTcp(std::uint8_t reg);
    std::optional<std::uint16_t> readSerial(std::uint8_t reg);
    bool imageTcp();
    bool imageSerial();
    void peerReset();
    void deviceLost();
    void error(const QString& text);
    void invalidSlaveId();

    LinkTally::Kind& tallyOf(const char* operation, int reg);
    void pauseAfter(LinkTally::Kind& kind, Milliseconds attemptBegan);

    LinkServices s_;
    const LinkSettingsRecord& settings_;
    TcpClient& tcp_;
    SerialLine& serial_;
    std::atomic<ConnectionMode> mode_{ConnectionMode::None};
    // One register operation at a time: a procedure's exchanges run on a worker thread while the
    // window thread may also reach the gateway. Recursive: operations call each other.
    mutable std::recursive_mutex operation_;
    bool mailboxPauses_ = true; // off during the unpaced accesses
    bool singleAttempt_ = false; // on during writeRegisterSingle
    int tcpUnitId_ = 1;
    int rtuAddress_ = 1;
    int deviceType_ = 0;
    ProbeOutcome lastProbe_ = ProbeOutcome::Silent;
    RegisterImage image_{};
    // The values register 25 may hold after this link's writes (empty before the first).
    std::vector<std::uint16_t> forwardFrameMayHold_;
    bool fixedTimeouts_ = false;
    std::function<bool()> fixedTimeoutSource_;
    QString tcpHost_;
    quint16 tcpPort_ = 0;
    qint32 baudRate_ = 19200;
    RoundTripEstimator tcpRoundTrip_;
    RoundTripEstimator serialRoundTrip_;
    LinkTally tally_;
    // The requests of a verified write's read-backs (and the write requests themselves): an answer
    // to any of them settles the write, however late it comes.
    struct ReadCarry {
        std::uint8_t reg = 0;
        std::uint16_t value = 0;             // the value written
        std::vector<QByteArray> requests;    // read-back requests so far
        std::vector<Milliseconds> sentAt;
        std::vector<QByteArray> echoes;      // the write's requests, whose echo also settles it
        std::optional<Milliseconds> firstWrite; // when the first of them was sent
        bool echoed = false;                 // a write echo came during a read-back
    };
    ReadCarry* carry_ = nullptr;
};

} // namespace brisa
