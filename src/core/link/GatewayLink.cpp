#include "core/link/GatewayLink.h"

#include <QScopedValueRollback>

#include <algorithm>

namespace brisa {

namespace {

constexpr Milliseconds MailboxPause{25};          // after a confirmed write of 25, before a read of 24
constexpr Milliseconds TcpWriteAndBlockWait{500}; // 500 polls of 1 ms
constexpr Milliseconds SerialProbePause{200};
constexpr int SerialProbeAttempts = 3;
constexpr int ReplyStateRegister = 24;
constexpr int ForwardFrameRegister = 25;

bool decided(modbus::AnswerState state)
{
    return state != modbus::AnswerState::Incomplete;
}

// A failure text that names the gateway's exception, when there was one, instead of claiming
// silence.
QString exceptionFailure(const QString& head, std::uint8_t code)
{
    return QStringLiteral("%1: шлюз ответил исключением Modbus %2").arg(head, modbus::exceptionText(code));
}

QString failureText(const QString& head, const std::optional<std::uint8_t>& exception)
{
    return exception.has_value() ? exceptionFailure(head, exception.value()) : head;
}

QString serialTag(ConnectionMode mode)
{
    return mode == ConnectionMode::Usb ? QStringLiteral(" [USB]") : QStringLiteral(" [RTU]");
}

} // namespace

GatewayLink::GatewayLink(LinkServices services, const LinkSettingsRecord& settings, TcpClient& tcp, SerialLine& serial)
    : s_(services), settings_(settings), tcp_(tcp), serial_(serial)
{
}

int GatewayLink::retries() const
{
    if (singleAttempt_)
        return 1;
    return std::clamp(settings_.retryCount, 1, 10);
}

Milliseconds GatewayLink::retryInterval() const
{
    return Milliseconds(std::clamp(settings_.retryIntervalMs, 10, 500));
}

Milliseconds GatewayLink::sendTimeout() const
{
    return Milliseconds(std::clamp(settings_.serialSendTimeoutMs, 5, 2000));
}

Milliseconds GatewayLink::answerTimeout() const
{
    return Milliseconds(std::clamp(settings_.serialAnswerTimeoutMs, 20, 5000));
}

Milliseconds GatewayLink::tcpAnswerTimeout() const
{
    return Milliseconds(std::clamp(settings_.tcpTimeout, 10, 800));
}

int GatewayLink::serialAddress() const
{
    return mode_ == ConnectionMode::Usb ? ProgrammerAddress : rtuAddress_;
}

void GatewayLink::setTcpEndpoint(const QString& host, quint16 port)
{
    tcpHost_ = host;
    tcpPort_ = port;
    tcpRoundTrip_.reset();
}

void GatewayLink::setSerialBaudRate(qint32 baudRate)
{
    baudRate_ = baudRate;
    serialRoundTrip_.reset();
}

Milliseconds GatewayLink::tcpWait(Milliseconds ceiling, int attempt, TcpWait kind) const
{
    if (fixedTimeouts())
        return ceiling;
    const std::optional<Microseconds> estimate = tcpRoundTrip_.estimate();
    switch (kind) {
    case TcpWait::VerifiedEcho:
        // Never the last attempt: a missed echo is settled by reading the register back.
        return attemptTimeout(estimate, TcpTimeoutFloor, ceiling, attempt, attempt + 2);
    case TcpWait::Read:
    case TcpWait::Block:
        break;
    }
    return attemptTimeout(estimate, TcpTimeoutFloor, ceiling, attempt, retries());
}

// After a confirmed write of register 25: the frame went to the bus when the gateway took the
// request, so with adaptive timeouts the pause counts from when it was sent (a missed echo and
// its read-back already took part of it); with fixed timeouts it follows the confirmation.
void GatewayLink::mailboxPause(Milliseconds written)
{
    if (fixedTimeouts()) {
        s_.clock.sleep(MailboxPause);
        return;
    }
    const Milliseconds now = s_.clock.now();
    if (written + MailboxPause > now)
        s_.clock.sleep(written + MailboxPause - now);
}

// The read-back of a verified write. Reading a register sends nothing to the bus, so it has
// every attempt of the settings even when the write itself has one.
std::optional<std::uint16_t> GatewayLink::readBack(std::uint8_t reg)
{
    const QScopedValueRollback<bool> allAttempts(singleAttempt_, false);
    return tryReadRegister(reg);
}

bool GatewayLink::readBackProves(std::uint8_t reg, std::uint16_t value) const
{
    // Before the link's first write of the register nothing is known of it; it is taken to hold
    // another value, as it did before this check.
    if (reg != ForwardFrameRegister)
        return true;
    return std::find(forwardFrameMayHold_.begin(), forwardFrameMayHold_.end(), value) == forwardFrameMayHold_.end();
}

void GatewayLink::wroteForwardFrame(std::uint8_t reg, std::uint16_t value, bool confirmed)
{
    if (reg != ForwardFrameRegister)
        return;
    if (confirmed)
        forwardFrameMayHold_.assign(1, value);
    else
        forwardFrameMayHold_.push_back(value); // it may or may not have arrived
}

// The request and the answer on the line.
Microseconds GatewayLink::serialTransfer(int answerBytes) const
{
    return serialFrameTime(modbus::RtuRequestSize + answerBytes, baudRate_);
}

// Frame times, the gateway's answer delay (register 23 of the last block read; the programmer
// has none) and a margin.
Milliseconds GatewayLink::serialFloor(int answerBytes) const
{
    const Milliseconds delay(mode_ == ConnectionMode::Rtu ? (image_[23] & 0xFF) : 0);
    const Milliseconds transfer((serialTransfer(answerBytes).count() + 999) / 1000);
    return transfer + delay + SerialTimeoutMargin;
}

// The serial estimate is of the time beyond the frames themselves, so that the short answers
// of one-register reads also give the timeout of the long block answer.
Milliseconds GatewayLink::serialWait(int answerBytes, int attempt) const
{
    if (fixedTimeouts())
        return answerTimeout();
    std::optional<Microseconds> estimate = serialRoundTrip_.estimate();
    if (estimate)
        *estimate += serialTransfer(answerBytes);
    return attemptTimeout(estimate, serialFloor(answerBytes), answerTimeout(), attempt, retries());
}

void GatewayLink::tcpSample(const ExchangeResult& r)
{
    // Every TCP request has its own transaction id: an accepted answer is always its own.
    if (r.roundTrip)
        tcpRoundTrip_.addSample(*r.roundTrip);
}

// An answer to an earlier attempt of the operation, told by its transaction id: the gateway turned
// slower than the estimate. The estimate starts again from this round trip (counted from that
// attempt's request), so that the next operations wait for it instead of queueing retries behind
// a gateway that answers one request after the other.
void GatewayLink::tcpLateSample(Milliseconds requestSent)
{
    tcpRoundTrip_.reset();
    tcpRoundTrip_.addSample(std::chrono::duration_cast<Microseconds>(s_.clock.now() - requestSent));
}

void GatewayLink::serialSample(const ExchangeResult& r, int answerBytes, int attempt)
{
    // An RTU answer carries no transaction id: after a retry it might be the late answer to the
    // attempt before, so only first attempts are measured.
    if (r.roundTrip && attempt == 0)
        serialRoundTrip_.addSample(std::max(Microseconds(0), *r.roundTrip - serialTransfer(answerBytes)));
}

// Before a retry: a late answer to the attempt before must not run into the next request.
void GatewayLink::drainSerial(int answerBytes)
{
    serial_.drain(serialFloor(answerBytes), answerTimeout());
}

// After an answer that came while retries were out. An RTU answer does not say which request it
// answers, so the answers to the other attempts may still be on their way: they are let come (as
// slow as the answer taken, counted from the last request) and the next exchange drops them, so
// that none passes for the answer to another register.
void GatewayLink::settleSerialRetries(Milliseconds firstSent, Milliseconds lastSent)
{
    const Milliseconds now = s_.clock.now();
    const Milliseconds slowest = std::min(now - firstSent, answerTimeout());
    const Milliseconds until = lastSent + slowest + SerialTimeoutMargin;
    if (until > now)
        s_.clock.sleep(until - now);
}

bool GatewayLink::reopenTcp()
{
    if (tcpHost_.isEmpty())
        return false;
    if (tcp_.connectToHost(tcpHost_, tcpPort_, ReopenTimeout) != ConnectOutcome::Connected)
        return false;
    tcpRoundTrip_.reset();
    s_.status.showStatus(QStringLiteral("Соединение TCP восстановлено"), colours::Maroon);
    return true;
}

LinkTally::Kind& GatewayLink::tallyOf(const char* operation, int reg)
{
    return tally_.kinds[reg < 0 ? QString::fromLatin1(operation)
                                : QStringLiteral("%1 %2").arg(QLatin1String(operation)).arg(reg)];
}

// The retry interval before the next attempt. With fixed timeouts it follows the attempt's full
// wait; with adaptive ones it is the interval between the two requests, so that a short wait
// does not add a whole interval on top.
void GatewayLink::pauseAfter(LinkTally::Kind& kind, Milliseconds attemptBegan)
{
    Milliseconds pause = retryInterval();
    if (!fixedTimeouts())
        pause = std::max(Milliseconds(0), attemptBegan + retryInterval() - s_.clock.now());
    kind.pauses += pause;
    if (pause > Milliseconds(0))
        s_.clock.sleep(pause);
}

void GatewayLink::error(const QString& text)
{
    s_.status.showStatus(text, colours::Error);
}

void GatewayLink::invalidSlaveId()
{
    s_.prompts.message(QStringLiteral("Недопустимый SlaveID"));
}

void GatewayLink::peerReset()
{
    const ConnectionMode lost = mode_;
    mode_ = ConnectionMode::None;
    tcp_.close();
    s_.prompts.message(QStringLiteral("Соединение TCP разорвано. \r\nПожалуйста, восстановите соединение"),
                       QStringLiteral("Ошибка соединения TCP"), PromptIcon::Error);
    if (onConnectionLost)
        onConnectionLost(lost);
}

void GatewayLink::deviceLost()
{
    const ConnectionMode lost = mode_;
    mode_ = ConnectionMode::None;
    serial_.close();
    if (onConnectionLost)
        onConnectionLost(lost);
}

// ---------------------------------------------------------------------------------------------
// WriteRegister

int GatewayLink::writeRegister(std::uint8_t reg, std::uint16_t value, bool verify)
{
    const std::lock_guard lock(operation_);
    switch (mode_) {
    case ConnectionMode::Tcp:
        return writeTcp(reg, value, verify);
    case ConnectionMode::Rtu:
    case ConnectionMode::Usb:
        return writeSerial(reg, value, verify);
    case ConnectionMode::None:
    case ConnectionMode::Editor:
        break;
    }
    return static_cast<int>(mode_.load());
}

int GatewayLink::writeTcp(std::uint8_t reg, std::uint16_t value, bool verify)
{
    if (tcpUnitId_ < 0 || tcpUnitId_ > 63) {
        invalidSlaveId();
        return 0;
    }
    const QString failure = QStringLiteral("Ошибка записи в регистр #%1").arg(reg);
    if (!tcp_.isOpen() && tcp_.failure() == LinkFailure::PeerClosed && !reopenTcp()) {
        // The peer dropped the connection while the link was idle and it cannot be reopened.
        peerReset();
        error(failure);
        return 0;
    }
    const auto unit = static_cast<std::uint8_t>(tcpUnitId_);
    std::optional<std::uint8_t> exception;
    bool reopened = false;
    LinkTally::Kind& tally = tallyOf("write", reg);
    ++tally.operations;
    // A read-back that cannot tell this write from an earlier one leaves the echo to decide.
    verify = verify && readBackProves(reg, value);
    // The echo of any attempt's request says that the gateway took the write; the read-backs of
    // a verified write take the answer to any of their requests, and for a DALI frame its echo.
    ReadCarry carry;
    carry.reg = reg;
    carry.value = value;
    const QScopedValueRollback<ReadCarry*> carried(carry_, verify ? &carry : carry_);
    std::vector<QByteArray> requests;
    const auto echoAmong = [&](const QByteArray& got) {
        return std::any_of(requests.begin(), requests.end(),
                           [&](const QByteArray& request) { return modbus::tcpEchoAmong(request, got); });
    };
    const auto settled = [&] {
        if (!verify)
            return false;
        if (readBack(reg) == value)
            return true;
        return reg == ForwardFrameRegister && carry.echoed;
    };
    PendingInput pending = PendingInput::Drop;
    for (int attempt = 0; attempt < retries(); ++attempt) {
        const Milliseconds began = s_.clock.now();
        // Before the frame goes again: a write that got there late is settled by its read-back,
        // never by sending it once more.
        if (attempt > 0 && verify && tcp_.isOpen() && settled()) {
            wroteForwardFrame(reg, value, true);
            if (reg == ForwardFrameRegister && mailboxPauses_)
                mailboxPause(began);
            return 1;
        }
        if (mode_ != ConnectionMode::Tcp)
            break;
        const QByteArray request = modbus::tcpWriteRequest(s_.transactions.next(), unit, reg, value);
        bool echoed = false;
        exception.reset();
        ++tally.attempts;
        requests.push_back(request);
        if (reg == ForwardFrameRegister)
            carry.echoes.push_back(request);
        if (!carry.firstWrite)
            carry.firstWrite = began;
        if (tcp_.isOpen()) {
            // Without verification the echo alone decides: its wait stays fixed so that a slow
            // echo never makes the register be written again.
            const Milliseconds wait =
                verify ? tcpWait(TcpWriteAndBlockWait, attempt, TcpWait::VerifiedEcho) : TcpWriteAndBlockWait;
            const ExchangeResult r = tcp_.exchange(
                request, Milliseconds(0),
                [&](const QByteArray& got) {
                    return echoAmong(got) || modbus::checkTcpWriteEcho(request, got) == modbus::AnswerState::Exception;
                },
                wait, pending);
            pending = PendingInput::Keep;
            s_.indicator.flashTransmission();
            if (r.failure == LinkFailure::PeerClosed) {
                if (reopened || !reopenTcp()) {
                    peerReset();
                    break;
                }
                reopened = true;
                // Nothing more comes on the connection that broke.
                requests.clear();
                carry.requests.clear();
                carry.sentAt.clear();
                carry.echoes.clear();
                pending = PendingInput::Drop;
                if (!verify)
                    break; // whether the gateway took the write is unknown: it is not sent twice
            }
            echoed = echoAmong(r.received);
            if (modbus::tcpEchoAmong(request, r.received))
                tcpSample(r);
            exception = modbus::tcpExceptionCode(request, r.received);
        }
        // An echo in time leaves the verification to the read-back; only a late one settles it.
        if (echoed)
            carry.echoes.clear();
        if (!echoed) {
            ++tally.unanswered;
            tally.unansweredWait += s_.clock.now() - began;
        }
        if (exception && modbus::exceptionIsFinal(*exception))
            break; // the gateway refused the write; asking again gets the same answer
        // With verification the register is read back; a failed read never confirms a write,
        // not even one of the value 0.
        const bool confirmed = verify ? settled() : echoed;
        if (confirmed) {
            wroteForwardFrame(reg, value, true);
            if (reg == ForwardFrameRegister && mailboxPauses_)
                mailboxPause(began);
            return 1;
        }
        if (mode_ != ConnectionMode::Tcp)
            break; // the connection broke during the verification read
        pauseAfter(tally, began);
    }
    ++tally.failed;
    wroteForwardFrame(reg, value, false);
    error(failureText(failure, exception));
    return 0;
}

int GatewayLink::writeSerial(std::uint8_t reg, std::uint16_t value, bool verify)
{
    const int address = serialAddress();
    if (address < 0 || address > 63) {
        invalidSlaveId();
        return 0;
    }
    const ConnectionMode mode = mode_;
    const QString failure = QStringLiteral("Ошибка записи в регистр #%1%2").arg(reg).arg(serialTag(mode));
    const QByteArray request = modbus::rtuWriteRequest(static_cast<std::uint8_t>(address), reg, value);
    std::optional<std::uint8_t> exception;
    verify = verify && readBackProves(reg, value);
    // A DALI frame in register 25 is confirmed by its echo alone on the serial carriers: the echo
    // says the gateway took the frame, and a read-back would only delay the next frame. The echo
    // then has the whole answer wait, so that a slow one never sends the frame again.
    const bool echoAlone = !verify || reg == ForwardFrameRegister;
    for (int attempt = 0; attempt < retries(); ++attempt) {
        if (attempt > 0) {
            drainSerial(modbus::RtuWriteAnswerSize);
            // The echo of the attempt before came after all: the write is done.
            if (echoAlone && modbus::checkRtuWriteEcho(request, serial_.received()) == modbus::AnswerState::Accepted) {
                wroteForwardFrame(reg, value, true);
                if (reg == ForwardFrameRegister && mailboxPauses_)
                    s_.clock.sleep(MailboxPause);
                return 1;
            }
        }
        const Milliseconds wait = echoAlone ? answerTimeout() : serialWait(modbus::RtuWriteAnswerSize, attempt);
        const ExchangeResult r = serial_.exchange(
            request, sendTimeout(), [&](const QByteArray& got) { return decided(modbus::checkRtuWriteEcho(request, got)); },
            wait);
        if (r.failure == LinkFailure::DeviceLost) {
            deviceLost();
            break;
        }
        bool echoed = false;
        exception.reset();
        if (r.sent && r.complete) {
            echoed = modbus::checkRtuWriteEcho(request, r.received) == modbus::AnswerState::Accepted;
            if (echoed)
                serialSample(r, modbus::RtuWriteAnswerSize, attempt);
            exception = modbus::rtuExceptionCode(request, r.received);
            s_.indicator.flashTransmission();
        }
        if (exception && modbus::exceptionIsFinal(*exception))
            break;
        if (!echoAlone && r.sent && !r.complete)
            drainSerial(modbus::RtuWriteAnswerSize); // a slow echo must not run into the read-back
        // The echo only says that the register write arrived; with verification a gateway register
        // is read back as over TCP (a register the gateway does not take keeps its old value).
        const bool confirmed = !echoAlone ? readBack(reg) == value : echoed;
        if (confirmed) {
            wroteForwardFrame(reg, value, true);
            if (reg == ForwardFrameRegister && mailboxPauses_)
                s_.clock.sleep(MailboxPause);
            return 1;
        }
        if (mode_ != mode)
            break; // the device went away during the verification read
        s_.clock.sleep(retryInterval());
    }
    wroteForwardFrame(reg, value, false);
    error(failureText(failure, exception));
    return 0;
}

int GatewayLink::writeRegisterUnpaced(std::uint8_t reg, std::uint16_t value, bool verify)
{
    const std::lock_guard lock(operation_);
    const QScopedValueRollback<bool> unpaced(mailboxPauses_, false);
    return writeRegister(reg, value, verify);
}

int GatewayLink::writeRegisterSingle(std::uint8_t reg, std::uint16_t value, bool verify, bool paced)
{
    const std::lock_guard lock(operation_);
    const QScopedValueRollback<bool> single(singleAttempt_, true);
    return paced ? writeRegister(reg, value, verify) : writeRegisterUnpaced(reg, value, verify);
}

// ---------------------------------------------------------------------------------------------
// The copies of a frame that must arrive twice

namespace {

Milliseconds wholeMs(Microseconds us) { return Milliseconds((us.count() + 999) / 1000); }

} // namespace

RegisterAccess::CopyWrite GatewayLink::writeRegisterCopy(std::uint8_t reg, std::uint16_t value, bool paced)
{
    const std::lock_guard lock(operation_);
    const QScopedValueRollback<bool> pacing(mailboxPauses_, paced);
    switch (mode_) {
    case ConnectionMode::Tcp:
        return copyTcp(reg, value);
    case ConnectionMode::Rtu:
    case ConnectionMode::Usb:
        return copySerial(reg, value);
    case ConnectionMode::None:
    case ConnectionMode::Editor:
        break;
    }
    return {};
}

bool GatewayLink::confirmCopies(std::uint8_t reg, std::uint16_t value)
{
    const std::lock_guard lock(operation_);
    switch (mode_) {
    case ConnectionMode::Tcp:
        return readBack(reg) == value;
    case ConnectionMode::Rtu:
    case ConnectionMode::Usb:
        return true; // the echo is the confirmation on the serial carriers
    case ConnectionMode::None:
    case ConnectionMode::Editor:
        break;
    }
    return false;
}

// One attempt; the echo has the whole write wait, since a copy that is not confirmed cannot be
// sent again alone and the read-back of the register follows the pair, not each copy.
RegisterAccess::CopyWrite GatewayLink::copyTcp(std::uint8_t reg, std::uint16_t value)
{
    CopyWrite w;
    if (tcpUnitId_ < 0 || tcpUnitId_ > 63) {
        invalidSlaveId();
        return w;
    }
    const QString failure = QStringLiteral("Ошибка записи в регистр #%1").arg(reg);
    if (!tcp_.isOpen() && (tcp_.failure() != LinkFailure::PeerClosed || !reopenTcp())) {
        if (tcp_.failure() == LinkFailure::PeerClosed)
            peerReset();
        error(failure);
        return w;
    }
    LinkTally::Kind& tally = tallyOf("copy", reg);
    ++tally.operations;
    ++tally.attempts;
    const QByteArray request = modbus::tcpWriteRequest(s_.transactions.next(), static_cast<std::uint8_t>(tcpUnitId_), reg, value);
    const Milliseconds began = s_.clock.now();
    const ExchangeResult r = tcp_.exchange(
        request, Milliseconds(0),
        [&](const QByteArray& got) {
            return modbus::tcpEchoAmong(request, got) || modbus::checkTcpWriteEcho(request, got) == modbus::AnswerState::Exception;
        },
        TcpWriteAndBlockWait);
    s_.indicator.flashTransmission();
    if (modbus::tcpEchoAmong(request, r.received)) {
        tcpSample(r);
        w.outcome = CopyWrite::Outcome::Echoed;
        w.roundTrip = wholeMs(r.roundTrip.value_or(Microseconds(0)));
        w.earliest = began;
        w.latest = std::max(s_.clock.now(), began + *w.roundTrip);
        wroteForwardFrame(reg, value, true);
        if (reg == ForwardFrameRegister && mailboxPauses_)
            mailboxPause(began);
        return w;
    }
    ++tally.unanswered;
    ++tally.failed;
    tally.unansweredWait += s_.clock.now() - began;
    const std::optional<std::uint8_t> exception = modbus::tcpExceptionCode(request, r.received);
    if (r.failure == LinkFailure::PeerClosed && !reopenTcp())
        peerReset();
    // An exception answer says the gateway did not take the write; silence says nothing.
    w.outcome = exception ? CopyWrite::Outcome::Refused : CopyWrite::Outcome::Unknown;
    if (!exception)
        wroteForwardFrame(reg, value, false);
    error(failureText(failure, exception));
    return w;
}

RegisterAccess::CopyWrite GatewayLink::copySerial(std::uint8_t reg, std::uint16_t value)
{
    CopyWrite w;
    const int address = serialAddress();
    if (address < 0 || address > 63) {
        invalidSlaveId();
        return w;
    }
    const QString failure = QStringLiteral("Ошибка записи в регистр #%1%2").arg(reg).arg(serialTag(mode_));
    const QByteArray request = modbus::rtuWriteRequest(static_cast<std::uint8_t>(address), reg, value);
    const Milliseconds began = s_.clock.now();
    const ExchangeResult r = serial_.exchange(
        request, sendTimeout(), [&](const QByteArray& got) { return decided(modbus::checkRtuWriteEcho(request, got)); },
        answerTimeout());
    if (r.failure == LinkFailure::DeviceLost) {
        deviceLost();
        w.outcome = CopyWrite::Outcome::Unknown;
        error(failure);
        return w;
    }
    if (!r.sent) {
        error(failure); // the request did not leave the port
        return w;
    }
    s_.indicator.flashTransmission();
    if (r.complete && modbus::checkRtuWriteEcho(request, r.received) == modbus::AnswerState::Accepted) {
        serialSample(r, modbus::RtuWriteAnswerSize, 0);
        const Microseconds roundTrip = r.roundTrip.value_or(Microseconds(0));
        // The gateway took the frame once the whole request had come and before its echo began.
        const Microseconds onLine = serialFrameTime(modbus::RtuRequestSize, baudRate_);
        const Microseconds taken = std::max(Microseconds(0), roundTrip - onLine);
        w.outcome = CopyWrite::Outcome::Echoed;
        w.roundTrip = wholeMs(roundTrip);
        w.earliest = began + std::chrono::duration_cast<Milliseconds>(onLine);
        w.latest = std::max(*w.earliest, began + wholeMs(taken));
        wroteForwardFrame(reg, value, true);
        // As over TCP the 25 ms count from the write, so that the second copy follows the first
        // as soon as the first was confirmed and the frame had its time on the bus.
        if (reg == ForwardFrameRegister && mailboxPauses_)
            mailboxPause(began);
        return w;
    }
    const std::optional<std::uint8_t> exception = modbus::rtuExceptionCode(request, r.received);
    w.outcome = exception ? CopyWrite::Outcome::Refused : CopyWrite::Outcome::Unknown;
    if (!exception)
        wroteForwardFrame(reg, value, false);
    error(failureText(failure, exception));
    return w;
}

std::optional<std::uint16_t> GatewayLink::tryReadRegisterUnpaced(std::uint8_t reg)
{
    const std::lock_guard lock(operation_);
    const QScopedValueRollback<bool> unpaced(mailboxPauses_, false);
    return tryReadRegister(reg);
}

// ---------------------------------------------------------------------------------------------
// ReadRegister

std::optional<std::uint16_t> GatewayLink::tryReadRegister(std::uint8_t reg)
{
    const std::lock_guard lock(operation_);
    switch (mode_) {
    case ConnectionMode::Tcp:
        return readTcp(reg);
    case ConnectionMode::Rtu:
    case ConnectionMode::Usb:
        return readSerial(reg);
    case ConnectionMode::None:
    case ConnectionMode::Editor:
        break;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> GatewayLink::readTcp(std::uint8_t reg)
{
    if (!tcp_.isOpen()) {
        if (tcp_.failure() != LinkFailure::PeerClosed) {
            error(QStringLiteral("Ошибка чтения TCP: шлюз не подключен"));
            return std::nullopt;
        }
        if (!reopenTcp()) {
            // The peer dropped the connection while the link was idle.
            peerReset();
            error(QStringLiteral("Ошибка чтения TCP: шлюз не отвечает"));
            return std::nullopt;
        }
    }
    if (reg == ReplyStateRegister && mailboxPauses_)
        s_.clock.sleep(MailboxPause);
    std::optional<std::uint8_t> exception;
    bool reopened = false;
    LinkTally::Kind& tally = tallyOf("read", reg);
    ++tally.operations;
    // Every attempt's request: a slow answer to an earlier one answers the read as well as the
    // answer to the last one (the same unit, register and quantity; told by transaction id). The
    // read-backs of one verified write share theirs, and the write's echo settles them too.
    ReadCarry own;
    ReadCarry& carry = carry_ != nullptr && carry_->reg == reg ? *carry_ : own;
    std::vector<QByteArray>& requests = carry.requests;
    std::vector<Milliseconds>& sentAt = carry.sentAt;
    // An earlier read-back's answer may tell of the register before the write went again: it
    // settles the write only when it shows the value written.
    const std::size_t firstOwn = requests.size();
    const auto answerAmong = [&](const QByteArray& got) -> std::optional<std::pair<std::size_t, std::uint16_t>> {
        for (std::size_t k = requests.size(); k-- > 0;) {
            const modbus::ReadAnswer a = modbus::checkTcpReadAnswer(requests[k], got);
            if (a.state == modbus::AnswerState::Accepted && (k >= firstOwn || a.value == carry.value))
                return std::pair{k, a.value};
        }
        return std::nullopt;
    };
    const auto echoAmong = [&](const QByteArray& got) {
        return std::any_of(carry.echoes.begin(), carry.echoes.end(),
                           [&](const QByteArray& write) { return modbus::tcpEchoAmong(write, got); });
    };
    PendingInput pending = &carry == &own ? PendingInput::Drop : PendingInput::Keep;
    for (int attempt = 0; attempt < retries(); ++attempt) {
        if (tcpUnitId_ < 0 || tcpUnitId_ > 63) {
            error(QStringLiteral("Ошибка соединения: проверьте SlaveID"));
            return std::nullopt;
        }
        const QByteArray request = modbus::tcpReadRequest(s_.transactions.next(), static_cast<std::uint8_t>(tcpUnitId_), reg);
        ++tally.attempts;
        const Milliseconds began = s_.clock.now();
        requests.push_back(request);
        sentAt.push_back(began);
        const ExchangeResult r = tcp_.exchange(
            request, Milliseconds(0),
            [&](const QByteArray& got) {
                return answerAmong(got).has_value() || echoAmong(got)
                    || decided(modbus::checkTcpReadAnswer(request, got).state);
            },
            tcpWait(tcpAnswerTimeout(), attempt, TcpWait::Read), pending);
        pending = PendingInput::Keep;
        if (!r.received.isEmpty())
            s_.indicator.flashTransmission();
        if (const auto answer = answerAmong(r.received)) {
            if (answer->first + 1 == requests.size())
                tcpSample(r);
            else if (answer->first >= firstOwn)
                tcpLateSample(sentAt[answer->first]);
            return answer->second;
        }
        if (echoAmong(r.received)) {
            carry.echoed = true; // the write's own echo came late: it settles the write
            // and says how slow the gateway has become (the read-backs queued behind it)
            if (carry.firstWrite)
                tcpLateSample(*carry.firstWrite);
            return std::nullopt;
        }
        ++tally.unanswered;
        tally.unansweredWait += s_.clock.now() - began;
        if (r.failure == LinkFailure::PeerClosed) {
            if (reopened || !reopenTcp()) {
                peerReset();
                break;
            }
            reopened = true;
            // Nothing more comes on the connection that broke.
            requests.clear();
            sentAt.clear();
            pending = PendingInput::Drop;
            --attempt; // asked again at once on the new connection; the cut attempt does not count
            continue;
        }
        exception = modbus::tcpExceptionCode(request, r.received);
        if (exception && modbus::exceptionIsFinal(*exception))
            break;
        pauseAfter(tally, began);
    }
    ++tally.failed;
    error(exception ? failureText(QStringLiteral("Ошибка чтения TCP"), exception)
                    : QStringLiteral("Ошибка чтения TCP: шлюз не отвечает"));
    return std::nullopt;
}

std::optional<std::uint16_t> GatewayLink::readSerial(std::uint8_t reg)
{
    if (reg == ReplyStateRegister && mailboxPauses_)
        s_.clock.sleep(MailboxPause);
    const int address = serialAddress();
    std::optional<std::uint8_t> exception;
    if (address >= 0 && address <= 63) {
        const QByteArray request = modbus::rtuReadRequest(static_cast<std::uint8_t>(address), reg);
        std::optional<Milliseconds> firstSent;
        Milliseconds lastSent{0};
        for (int attempt = 0; attempt < retries(); ++attempt) {
            if (attempt > 0) {
                drainSerial(modbus::RtuReadAnswerSize);
                // A slow answer to the attempt before is an answer to this read (the same request).
                const modbus::ReadAnswer late = modbus::checkRtuReadAnswer(request, serial_.received());
                if (late.state == modbus::AnswerState::Accepted) {
                    settleSerialRetries(*firstSent, lastSent);
                    return late.value;
                }
            }
            lastSent = s_.clock.now();
            if (!firstSent)
                firstSent = lastSent;
            const ExchangeResult r = serial_.exchange(
                request, sendTimeout(),
                [&](const QByteArray& got) { return decided(modbus::checkRtuReadAnswer(request, got).state); },
                serialWait(modbus::RtuReadAnswerSize, attempt));
            if (r.failure == LinkFailure::DeviceLost) {
                deviceLost();
                break;
            }
            if (r.sent) {
                const modbus::ReadAnswer answer = modbus::checkRtuReadAnswer(request, r.received);
                if (answer.state == modbus::AnswerState::Accepted) {
                    serialSample(r, modbus::RtuReadAnswerSize, attempt);
                    if (attempt > 0)
                        settleSerialRetries(*firstSent, lastSent);
                    return answer.value;
                }
                s_.indicator.flashTransmission();
                exception = modbus::rtuExceptionCode(request, r.received);
                if (exception && modbus::exceptionIsFinal(*exception))
                    break;
            }
            s_.clock.sleep(retryInterval());
        }
    }
    error(exception ? failureText(QStringLiteral("Ошибка чтения RTU"), exception)
                    : QStringLiteral("Ошибка чтения RTU: шлюз не отвечает"));
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// ReadRegisterImage

bool GatewayLink::readRegisterImage()
{
    const std::lock_guard lock(operation_);
    switch (mode_) {
    case ConnectionMode::Tcp:
        return imageTcp();
    case ConnectionMode::Rtu:
    case ConnectionMode::Usb:
        return imageSerial();
    case ConnectionMode::None:
    case ConnectionMode::Editor:
        break;
    }
    return false;
}

bool GatewayLink::imageTcp()
{
    const QString failure = QStringLiteral("Ошибка TCP: Не удалось обновить сведения о шлюзе");
    if (!tcp_.isOpen()) {
        if (tcp_.failure() != LinkFailure::PeerClosed)
            return false;
        if (!reopenTcp()) {
            // The peer dropped the connection while the link was idle.
            peerReset();
            error(failure);
            return false;
        }
    }
    std::optional<std::uint8_t> exception;
    bool reopened = false;
    LinkTally::Kind& tally = tallyOf("block", -1);
    ++tally.operations;
    // As for a one-register read, an answer to any attempt's request answers the block read.
    std::vector<QByteArray> requests;
    std::vector<Milliseconds> sentAt;
    const auto answerAmong = [&](const QByteArray& got) -> std::optional<std::pair<std::size_t, modbus::BlockAnswer>> {
        // Whole frames of other transactions in front of the answer are skipped by the check.
        for (std::size_t k = requests.size(); k-- > 0;) {
            const modbus::BlockAnswer a = modbus::checkTcpBlockAnswer(requests[k], got);
            if (a.state == modbus::AnswerState::Accepted)
                return std::pair{k, a};
        }
        return std::nullopt;
    };
    PendingInput pending = PendingInput::Drop;
    for (int attempt = 0; attempt < retries(); ++attempt) {
        if (tcpUnitId_ < 0 || tcpUnitId_ > 63) {
            invalidSlaveId();
            return false;
        }
        const QByteArray request = modbus::tcpBlockRequest(s_.transactions.next(), static_cast<std::uint8_t>(tcpUnitId_));
        ++tally.attempts;
        const Milliseconds began = s_.clock.now();
        requests.push_back(request);
        sentAt.push_back(began);
        const ExchangeResult r = tcp_.exchange(
            request, Milliseconds(0),
            [&](const QByteArray& got) {
                return answerAmong(got).has_value() || decided(modbus::checkTcpBlockAnswer(request, got).state);
            },
            tcpWait(TcpWriteAndBlockWait, attempt, TcpWait::Block), pending);
        pending = PendingInput::Keep;
        if (const auto answer = answerAmong(r.received)) {
            if (answer->first + 1 == requests.size())
                tcpSample(r);
            std::copy(answer->second.values.begin(), answer->second.values.end(), image_.begin());
            s_.indicator.flashTransmission();
            return true;
        }
        ++tally.unanswered;
        tally.unansweredWait += s_.clock.now() - began;
        if (r.failure == LinkFailure::PeerClosed) {
            if (reopened || !reopenTcp()) {
                peerReset();
                break;
            }
            reopened = true;
            requests.clear();
            sentAt.clear();
            pending = PendingInput::Drop;
            --attempt;
            continue;
        }
        exception = modbus::tcpExceptionCode(request, r.received);
        if (exception && modbus::exceptionIsFinal(*exception))
            break;
        pauseAfter(tally, began);
    }
    ++tally.failed;
    error(failureText(failure, exception));
    return false;
}

bool GatewayLink::imageSerial()
{
    const ConnectionMode mode = mode_;
    const int address = serialAddress();
    std::optional<std::uint8_t> exception;
    if (address >= 0 && address <= 63) {
        const QByteArray request = modbus::rtuBlockRequest(static_cast<std::uint8_t>(address));
        for (int attempt = 0; attempt < retries(); ++attempt) {
            if (attempt > 0)
                drainSerial(modbus::RtuBlockAnswerSize);
            const ExchangeResult r = serial_.exchange(
                request, sendTimeout(),
                [&](const QByteArray& got) { return decided(modbus::checkRtuBlockAnswer(request, got).state); },
                serialWait(modbus::RtuBlockAnswerSize, attempt));
            if (r.failure == LinkFailure::DeviceLost) {
                deviceLost();
                break;
            }
            const modbus::BlockAnswer answer = modbus::checkRtuBlockAnswer(request, r.received);
            if (r.sent && answer.state == modbus::AnswerState::Accepted) {
                serialSample(r, modbus::RtuBlockAnswerSize, attempt);
                std::copy(answer.values.begin(), answer.values.end(), image_.begin());
                s_.indicator.flashTransmission();
                return true;
            }
            exception = modbus::rtuExceptionCode(request, r.received);
            if (exception && modbus::exceptionIsFinal(*exception))
                break;
            s_.clock.sleep(retryInterval());
        }
    }
    const QString failure = mode == ConnectionMode::Usb ? QStringLiteral("Ошибка USB: Не удалось обновить сведения об устройстве")
                                                        : QStringLiteral("Ошибка RTU: Не удалось обновить сведения об устройстве");
    error(failureText(failure, exception));
    return false;
}

// ---------------------------------------------------------------------------------------------
// ProbeDevice

bool GatewayLink::probeDevice(int unit, Carrier carrier)
{
    const std::lock_guard lock(operation_);
    lastProbe_ = ProbeOutcome::Silent;
    if (unit < 0 || unit > 63)
        return false;
    const auto u = static_cast<std::uint8_t>(unit);
    if (carrier == Carrier::Tcp) {
        if (!tcp_.isOpen()) {
            lastProbe_ = ProbeOutcome::ConnectionLost;
            return false;
        }
        const Milliseconds wait((tcpAnswerTimeout().count() / 5) * 5); // T/5 polls, 5 ms apart
        for (int attempt = 0; attempt < retries(); ++attempt) {
            const QByteArray request = modbus::tcpReadRequest(s_.transactions.next(), u, 0);
            const ExchangeResult r = tcp_.exchange(
                request, Milliseconds(0),
                [&](const QByteArray& got) { return decided(modbus::checkTcpReadAnswer(request, got).state); }, wait);
            const modbus::ReadAnswer answer = modbus::checkTcpReadAnswer(request, r.received);
            if (answer.state == modbus::AnswerState::Accepted) {
                tcpSample(r);
                deviceType_ = answer.value;
                lastProbe_ = ProbeOutcome::Answered;
                return true;
            }
            if (modbus::tcpOtherUnitAnswer(request, r.received))
                lastProbe_ = ProbeOutcome::OtherUnit;
            if (r.failure != LinkFailure::None) {
                lastProbe_ = ProbeOutcome::ConnectionLost;
                return false;
            }
        }
        return false;
    }
    if (!serial_.isOpen()) {
        lastProbe_ = ProbeOutcome::ConnectionLost;
        return false;
    }
    const QByteArray request = modbus::rtuReadRequest(u, 0);
    for (int attempt = 0; attempt < SerialProbeAttempts; ++attempt) {
        const ExchangeResult r = serial_.exchange(
            request, sendTimeout(),
            [&](const QByteArray& got) { return decided(modbus::checkRtuReadAnswer(request, got).state); },
            answerTimeout());
        const modbus::ReadAnswer answer = modbus::checkRtuReadAnswer(request, r.received);
        if (r.sent && answer.state == modbus::AnswerState::Accepted) {
            serialSample(r, modbus::RtuReadAnswerSize, attempt);
            deviceType_ = answer.value;
            lastProbe_ = ProbeOutcome::Answered;
            return true;
        }
        if (r.failure != LinkFailure::None) {
            lastProbe_ = ProbeOutcome::ConnectionLost;
            return false;
        }
        s_.clock.sleep(SerialProbePause);
    }
    return false;
}

} // namespace brisa
