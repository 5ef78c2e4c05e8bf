/*
 * Runs gateway administration as coroutine procedures of register exchanges over the shared
 * RegisterAccess. The refresh, the relay toggle and the bus fault look read that access's register
 * image, and the saves and relay writes go through it. Each blocking entry point builds a
 * RegisterRunner on that access and lets a BlockingDriver run a procedure to its end, then returns
 * the bool the procedure set through a reference. A save writes each register, sends the commit
 * only when every write was taken, and refreshes twice before telling the user the outcome. The
 * transparent mode writes a typed frame, polls the reply state and reads the answer once it is
 * ready.
 */
#include "core/gateway/GatewayAdmin.h"

#include "core/dali/DaliChannel.h"
#include "core/link/RegisterAccess.h"
#include "core/platform/ChannelFlags.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"
#include "core/procedure/BlockingDriver.h"
#include "core/procedure/ExchangeRunner.h"

namespace brisa::gateway {

namespace {
// Turns a UTF-8 C string, such as the texts constants, into a QString.
QString u(const char* text) { return QString::fromUtf8(text); }
} // namespace

QString TransparentResult::statusText() const
{
    // When no reply state was read, this gives the no-data text rather than 0.
    return replyState ? QString::number(*replyState) : u(texts::NoData);
}

QString TransparentResult::answerText() const
{
    return answer ? QString::number(*answer) : u(texts::NoData);
}

GatewayAdmin::GatewayAdmin(RegisterAccess& registers, StatusLine& status, Prompts& prompts, Clock& clock)
    : registers_(registers)
    , status_(status)
    , prompts_(prompts)
    , clock_(clock)
{
}

GatewayInfo GatewayAdmin::info() const { return GatewayInfo::fromImage(registers_.image()); }

// result must be the same bool the procedure was given by reference; it is read only after run
// returns, once the procedure has set it. Unlike the runners of the bus fault watch and the
// transparent mode, this runner is built with the clock, and every procedure run here can reach
// refresh and its pauses.
bool GatewayAdmin::runBlocking(procedure::Procedure procedure, const bool& result)
{
    procedure::RegisterRunner runner(registers_, &clock_);
    procedure::BlockingDriver(runner).run(procedure);
    return result;
}

bool GatewayAdmin::refreshGatewayInfo()
{
    bool valid = false;
    return runBlocking(refresh(valid), valid);
}

procedure::Procedure GatewayAdmin::refresh(bool& valid)
{
    // Only an image read now counts: an image left from an earlier read would show values the
    // gateway may no longer hold. A failed read (already retried by the link) ends the refresh;
    // a gateway still starting (register 1 reads 0) is given up to five reads.
    valid = false;
    for (int attempt = 0; attempt < 5 && !valid; ++attempt) {
        co_await procedure::pauseFor(Milliseconds(20));
        const DaliReply read = co_await procedure::ask(procedure::Exchange::readImage());
        if (read.kind() != DaliReply::Kind::Sent)
            break;
        // Register 1 is BoardVersion, so this is the same non-zero test that GatewayInfo::valid
        // makes on the decoded image.
        valid = registers_.image()[reg::BoardVersion] != 0;
    }
    if (!valid) {
        status_.showStatus(u(texts::ReadError), colours::Error);
        co_return;
    }
    status_.showStatus(u(texts::Updated));
}

procedure::Procedure GatewayAdmin::save(std::vector<RegisterWrite> writes, const char* caption, bool& confirmed)
{
    // confirmed starts true and is cleared by the first write whose reply is not Sent. The loop
    // never breaks, so later writes are still sent. An empty list stays true and sends the commit.
    confirmed = true;
    for (const auto& w : writes) {
        const DaliReply written = co_await procedure::ask(procedure::Exchange::writeRegister(w.reg, w.value));
        confirmed = written.kind() == DaliReply::Kind::Sent && confirmed;
    }
    // A partial set must not be committed: a gateway with half of a new address would be
    // unreachable after its restart.
    if (confirmed)
        co_await procedure::ask(procedure::Exchange::writeRegister(reg::Commit, 1, false));
    // refresh's own result is not used: the save's outcome rests only on the settings writes, and
    // the commit's reply is not checked either.
    bool shown = false;
    co_await refresh(shown);
    co_await refresh(shown);
    if (confirmed)
        prompts_.message(u(texts::RebootToApply), u(caption), PromptIcon::Information);
    else
        prompts_.message(u(texts::SaveIncomplete), u(caption), PromptIcon::Error);
}

procedure::Procedure GatewayAdmin::saveTcp(TcpSettings settings, bool& confirmed)
{
    // The settings arrive by value, so the procedure keeps its own copy while it is suspended
    // between exchanges.
    co_await save(tcpWrites(settings), texts::TcpCaption, confirmed);
}

procedure::Procedure GatewayAdmin::saveRtu(RtuSettings settings, bool& confirmed)
{
    co_await save(rtuWrites(settings), texts::RtuCaption, confirmed);
}

bool GatewayAdmin::saveTcpSettings(const TcpSettings& settings)
{
    bool confirmed = false;
    return runBlocking(saveTcp(settings, confirmed), confirmed);
}

bool GatewayAdmin::saveRtuSettings(const RtuSettings& settings)
{
    bool confirmed = false;
    return runBlocking(saveRtu(settings, confirmed), confirmed);
}

procedure::Procedure GatewayAdmin::toggle(int relayNumber, bool& confirmed)
{
    confirmed = false;
    // relay maps any number other than 1 to Relay2, so the range is checked first; an out-of-range
    // number ends with confirmed false and no exchange.
    if (relayNumber != 1 && relayNumber != 2)
        co_return;
    const auto r = relayNumber == 1 ? reg::Relay1 : reg::Relay2;
    // The new state is the opposite of the image's. A 0 in the relay register writes closed (1),
    // and any other value writes open (0).
    co_await relay(relayNumber, registers_.image()[r] == 0, confirmed);
}

bool GatewayAdmin::toggleRelay(int relayNumber)
{
    bool confirmed = false;
    return runBlocking(toggle(relayNumber, confirmed), confirmed);
}

bool GatewayAdmin::setRelay(int relayNumber, bool closed)
{
    bool confirmed = false;
    // This is the same range check as in toggle, made before any runner is built, so a bad number
    // makes no exchange.
    if (relayNumber != 1 && relayNumber != 2)
        return false;
    return runBlocking(relay(relayNumber, closed, confirmed), confirmed);
}

procedure::Procedure GatewayAdmin::relay(int relayNumber, bool closed, bool& confirmed)
{
    const auto r = relayNumber == 1 ? reg::Relay1 : reg::Relay2;
    const DaliReply written = co_await procedure::ask(procedure::Exchange::writeRegister(r, closed ? 1 : 0));
    // confirmed reflects the write alone; the refresh after it only updates the image and the
    // status line.
    confirmed = written.kind() == DaliReply::Kind::Sent;
    bool shown = false;
    co_await refresh(shown);
}

bool GatewayAdmin::rebootGateway(const std::function<void()>& dropConnection)
{
    if (!prompts_.askYesNo({u(texts::RebootQuestion), u(texts::RebootCaption), PromptIcon::Warning, true}))
        return false;
    reboot(dropConnection);
    return true;
}

void GatewayAdmin::reboot(const std::function<void()>& dropConnection)
{
    // The command is sent before the connection is dropped, while the link is still open.
    registers_.writeRegister(reg::Reboot, RebootCommand, false);
    if (dropConnection)
        dropConnection();
    status_.showStatus(u(texts::Rebooting), colours::Error);
}

void GatewayAdmin::watchBusFault(DaliChannel& mainChannel)
{
    // A tick while the channel is busy, with no connection or in editor mode, makes no exchange
    // and leaves the bus fault flag as it was.
    if (mainChannel.IsBusy())
        return;
    const ConnectionMode mode = registers_.mode();
    if (mode == ConnectionMode::None || mode == ConnectionMode::Editor)
        return;
    procedure::RegisterRunner runner(registers_);
    procedure::BlockingDriver(runner).run(busFaultLook(mainChannel.flags()));
}

procedure::Procedure GatewayAdmin::busFaultLook(ChannelFlags& flags)
{
    const DaliReply reply = co_await procedure::ask(procedure::Exchange::readRegister(reg::BusFault));
    const std::optional<int> word = reply.value();
    if (!word)
        co_return;
    const bool fault = *word != 0;
    // The flag is stored on every successful read, so a 0 clears a fault flagged earlier; the
    // status line is written only on a fault.
    flags.busFault.store(fault);
    if (fault)
        status_.showStatus(u(texts::BusFault), colours::Error);
}

std::optional<std::uint16_t> GatewayAdmin::transparentFrame(const QString& text)
{
    // Example: " 42 " trims to "42" and gives 42, "70000" passes the digit check but exceeds
    // 65535, and "-1" or "4 2" fail the digit check.
    const QString t = text.trimmed();
    bool ok = !t.isEmpty();
    for (const QChar c : t)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // Conversion is attempted only on at most 12 digits, which always fit a qulonglong; longer
    // input is refused without converting.
    const qulonglong value = ok && t.size() <= 12 ? t.toULongLong() : 0;
    if (!ok || t.size() > 12 || value > 65535) {
        prompts_.message(u(texts::TransparentValueError), u(texts::TransparentCaption), PromptIcon::Information);
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<TransparentResult> GatewayAdmin::transparentSend(const QString& text)
{
    const auto frame = transparentFrame(text);
    if (!frame)
        return std::nullopt;
    // A refused entry has already shown its message, so the nullopt needs no further report here.
    return transparentSend(*frame);
}

TransparentResult GatewayAdmin::transparentSend(std::uint16_t frame)
{
    TransparentResult result;
    procedure::RegisterRunner runner(registers_);
    // This runner is built without the clock; transparentExchange makes no pauses.
    procedure::BlockingDriver(runner).run(transparentExchange(frame, result));
    return result;
}

procedure::Procedure readRegisterImage(RegisterAccess& registers, std::optional<RegisterImage>& into)
{
    // Cleared first, so that a failed or cancelled read leaves nullopt rather than an earlier
    // image.
    into.reset();
    const DaliReply reply = co_await procedure::ask(procedure::Exchange::readImage());
    // The image is copied here, on the thread that runs the procedure, after the read has ended.
    if (reply.kind() == DaliReply::Kind::Sent)
        into = registers.image();
}

procedure::Procedure transparentExchange(std::uint16_t frame, TransparentResult& result)
{
    using procedure::ask;
    using procedure::Exchange;
    // Resets every field, so a result reused from an earlier send carries nothing over.
    result = {};
    const DaliReply written = co_await ask(Exchange::writeRegister(reg::ForwardFrame, frame, true));
    result.written = written.kind() == DaliReply::Kind::Sent;
    // After a frame the gateway did not take, register 24 would only describe older traffic.
    if (!result.written)
        co_return;
    // A failed read is a look without news, never the value 0: the status shows the last state
    // really read, and an answer whose read failed is looked for again.
    for (int i = 0; i < 5; ++i) {
        // A cancelled read ends the exchange at once. A failed read marks readFailed and uses up
        // one of the five passes. A state other than AnswerReady is kept in replyState and polled
        // again.
        const DaliReply state = co_await ask(Exchange::readRegister(reg::ReplyState));
        if (state.kind() == DaliReply::Kind::Cancelled)
            co_return;
        if (!state.answered()) {
            result.readFailed = true;
            continue;
        }
        result.replyState = state.value();
        if (*result.replyState != DaliChannel::AnswerReady)
            continue;
        // Once the state is ready the answer is read. If that read fails, the next pass reads the
        // state again before trying the answer once more. readFailed stays set even when a later
        // pass succeeds, and after five passes without an answer only the last state read remains.
        const DaliReply answer = co_await ask(Exchange::readRegister(reg::Answer));
        if (answer.answered()) {
            result.answer = answer.value();
            co_return;
        }
        result.readFailed = true;
    }
}

} // namespace brisa::gateway
