/*
 * Runs the gateway's network compilation or extension as one coroutine procedure. run() writes the
 * start command to register 30, then polls registers 31 and 30 every pollInterval_ until the
 * gateway reports an end, and writes any pending stop before each poll. The run shares its state
 * through members: procedure_ (None means not running), the counter fields, and stopRequested_,
 * which requestCancel() sets for the running procedure to act on. Every end after a taken start
 * goes through end(); Finished and Cancelled also start the device search. tickSecond() and
 * pulse() do no I/O and only change what the window shows.
 */
#include "core/network/NetworkCompilation.h"

#include "core/link/RegisterAccess.h"
#include "core/dali/DaliReply.h"
#include "core/network/DeviceSearch.h"
#include "core/network/NetworkModel.h"
#include "core/network/NetworkTexts.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"

namespace brisa::network {

namespace {
// Commands written to register 30; the states below are read from the same register, which is why
// writeStart can compare a read-back state with the command it wrote.
constexpr std::uint16_t StartCompilation = 1;
constexpr std::uint16_t StartExtension = 2;
constexpr std::uint16_t Stop = 3;
constexpr int StateIdle = 0;
constexpr int StateCancelled = 3;
constexpr int StateExtensionFailed = 6;
// A count at or above this never changes the counter text, though deviceCountRaised is still
// emitted for it.
constexpr int HiddenCount = 64; // counts from here on are not shown on the counter
// pulse() rises until the value exceeds this, so the value swings over 0..79, matching the 79 that
// end() restores.
constexpr int PulseTop = 78;

QString u(const char* text) { return QString::fromUtf8(text); }
} // namespace

NetworkCompilation::NetworkCompilation(NetworkModel& model, RegisterAccess& registers, ProcessRecord& process,
                                       DeviceSearch& search, Clock& clock, Prompts& prompts, StatusLine& status,
                                       procedure::ExchangeRunner* runner, QObject* parent)
    : QObject(parent)
    , model_(model)
    , registers_(registers)
    , process_(process)
    , search_(search)
    , prompts_(prompts)
    , status_(status)
    , ownRunner_(registers, &clock)
    , run_(runner ? *runner : ownRunner_)
{
}

// The run may be in the background; dropping it first keeps a coroutine from touching members of a
// destroyed object.
NetworkCompilation::~NetworkCompilation()
{
    // No more of the procedure's code may run once its object goes.
    run_.drop();
}

// Only the three gateway links qualify; Editor and None do not, and the poll loop rechecks this to
// notice a closed connection.
bool NetworkCompilation::gatewayMode() const
{
    const ConnectionMode m = registers_.mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

bool NetworkCompilation::refuseWhileRunning()
{
    if (!running())
        return false;
    status_.showStatus(u(texts::ProcedureRunning), colours::Error);
    return true;
}

// Returns true once launched, even if the gateway later refuses the start: that refusal arrives as
// ended(NotStarted).
bool NetworkCompilation::startCompilation(bool askUser)
{
    if (refuseWhileRunning())
        return false;
    if (!gatewayMode()) {
        prompts_.message(u(texts::CompilationInEditor), u(texts::Warning), PromptIcon::Information);
        return false;
    }
    if (askUser && !prompts_.askOkCancel({u(texts::ConfirmCompilation), u(texts::Warning), PromptIcon::Warning, true}))
        return false;
    return launch(Procedure::Compilation);
}

// Editor mode gets an explanation; any other mode without a gateway is refused silently.
bool NetworkCompilation::startExtension(bool askUser)
{
    if (refuseWhileRunning())
        return false;
    const ConnectionMode m = registers_.mode();
    if (m == ConnectionMode::Editor) {
        prompts_.message(u(texts::ExtensionInEditor), u(texts::Warning), PromptIcon::Information);
        return false;
    }
    if (!gatewayMode())
        return false;
    if (askUser && !prompts_.askOkCancel({u(texts::ConfirmExtension), u(texts::Warning), PromptIcon::Warning, true}))
        return false;
    return launch(Procedure::Extension);
}

// procedure_ is set before begin() so running() is already true while the start is being written;
// a refused start resets it to None.
bool NetworkCompilation::launch(Procedure which)
{
    // A search still running would query the line while the gateway addresses it.
    search_.abort();
    procedure_ = which;
    stopRequested_ = false;
    run_.begin(run(which));
    return true;
}

void NetworkCompilation::runInBackground()
{
    if (running())
        run_.runInBackground();
}

void NetworkCompilation::runToEnd()
{
    if (running())
        run_.runToEnd();
}

// running() is checked again after the step, because that exchange may have ended the procedure
// through end().
bool NetworkCompilation::step()
{
    return running() && run_.step() && running();
}

// Sent means taken. NotSent means never sent, so nothing is read back. Any other kind means the
// answer was lost, so register 30 is read instead: for example, after starting an extension (2) it
// reads back 2 and counts as taken.
procedure::Procedure NetworkCompilation::writeStart(std::uint16_t command, bool& taken)
{
    const DaliReply written =
        co_await procedure::ask(procedure::Exchange::writeRegister(CommandRegister, command, false));
    taken = written.kind() == DaliReply::Kind::Sent;
    if (taken || written.kind() == DaliReply::Kind::NotSent)
        co_return;
    // The answer may be lost after the gateway took the command: then it shows it running.
    std::optional<int> state;
    co_await readRegister(CommandRegister, state);
    taken = state && *state == command;
}

// `into` stays empty unless a read is answered. Cancelled and NotSent stop the retries at once
// instead of spending the remaining LinkAttempts.
procedure::Procedure NetworkCompilation::readRegister(int reg, std::optional<int>& into)
{
    into.reset();
    for (int attempt = 0; attempt < LinkAttempts; ++attempt) {
        const DaliReply reply = co_await procedure::ask(procedure::Exchange::readRegister(reg));
        if (reply.answered()) {
            into = reply.value();
            co_return;
        }
        if (reply.kind() == DaliReply::Kind::Cancelled || reply.kind() == DaliReply::Kind::NotSent)
            co_return;
    }
}

// Confirmed only for a Sent reply; every other kind leaves it false.
procedure::Procedure NetworkCompilation::writeStop(bool& confirmed)
{
    const DaliReply reply = co_await procedure::ask(procedure::Exchange::writeRegister(CommandRegister, Stop, true));
    confirmed = reply.kind() == DaliReply::Kind::Sent;
}

// While a procedure runs, true only means the stop was queued; the poll loop writes it. Otherwise
// the stop runs as its own procedure on run_ and blocks until it ends.
bool NetworkCompilation::requestCancel(bool askUser)
{
    if (askUser && !prompts_.askYesNo({u(texts::ConfirmStop), u(texts::Warning), PromptIcon::Warning, true}))
        return false;
    if (running()) {
        // The running procedure writes it: only one procedure talks to the gateway.
        stopRequested_ = true;
        return true;
    }
    bool confirmed = false;
    run_.begin(writeStop(confirmed));
    run_.runToEnd();
    return confirmed;
}

procedure::Procedure NetworkCompilation::run(Procedure which)
{
    const bool compilation = which == Procedure::Compilation;
    const std::uint16_t startCommand = compilation ? StartCompilation : StartExtension;
    bool taken = false;
    co_await writeStart(startCommand, taken);
    if (!taken) {
        status_.showStatus(u(compilation ? texts::CompilationNotStarted : texts::ExtensionNotStarted), colours::Error);
        procedure_ = Procedure::None;
        emit ended(End::NotStarted);
        co_return;
    }
    if (compilation) {
        // Only a compilation sets the busy flag, after this 100 ms pause; an extension leaves the
        // flag alone.
        co_await procedure::pauseFor(Milliseconds(100));
        process_.flags().busy.store(true);
    }
    // started() is emitted only here, after the gateway took the start, so a NotStarted run never
    // shows as begun.
    begin(which);
    if (compilation) {
        status_.showStatus(u(texts::CompilationStarted));
        // Every address is forgotten with its names; the next search gives default names.
        model_.setCursor(0);
        model_.clearPresence(true);
        model_.setUseDefaultNames(true);
    } else {
        status_.showStatus(u(texts::ExtensionStarted));
        // Addresses may change; names and the names flag stay.
        model_.setCursor(0);
        model_.clearPresence(false);
    }
    model_.rebuildNetworkViews();

    bool over = false;
    // Counts failed polls in a row across loop passes; poll() resets it after a full read.
    int failedPolls = 0;
    while (!over) {
        const bool waited = co_await procedure::pauseFor(pollInterval_);
        // A false pause means the run was dropped or the connection closed, so the loop ends as
        // ConnectionClosed.
        if (!waited || !gatewayMode()) {
            // The connection was closed (or the run dropped): nothing can be polled any more.
            process_.flags().busy.store(false);
            model_.setUseDefaultNames(true);
            end(End::ConnectionClosed);
            co_return;
        }
        // An unconfirmed stop keeps stopRequested_ set, so it is written again before the next
        // poll.
        if (stopRequested_) {
            bool confirmed = false;
            co_await writeStop(confirmed);
            if (confirmed)
                stopRequested_ = false;
            else
                status_.showStatus(u(texts::StopNotConfirmed), colours::Error);
        }
        co_await poll(over, failedPolls);
        // polled() is not emitted after the poll that ended the run.
        if (!over)
            emit polled();
    }
}

procedure::Procedure NetworkCompilation::poll(bool& over, int& failedPolls)
{
    std::optional<int> countRead;
    std::optional<int> stateRead;
    // The state is read only after the count, so a failed count read skips the second read.
    co_await readRegister(CountRegister, countRead);
    if (countRead)
        co_await readRegister(CommandRegister, stateRead);
    // A failed read says nothing about the gateway (the link has reported it on the status
    // line); in particular it must not be taken for state 0, "finished". Poll again next time,
    // up to the bound.
    if (!countRead || !stateRead) {
        // With UnreadablePolls 6, failures one through five just return; the sixth in a row ends
        // the run.
        if (++failedPolls < UnreadablePolls)
            co_return;
        process_.flags().busy.store(false);
        status_.showStatus(u(texts::GatewayUnreadable), colours::Error);
        model_.setUseDefaultNames(true);
        over = true;
        end(End::GatewayUnreadable);
        co_return;
    }
    failedPolls = 0;
    const int state = *stateRead;
    // Any state other than idle, cancelled or extension-failed counts as running.
    if (state != StateIdle && state != StateCancelled && state != StateExtensionFailed)
        seenRunning_ = true;
    // Until register 30 has shown this start running, register 31 may still hold the count of an
    // earlier procedure.
    showCount(seenRunning_ ? (*countRead & 0xFF) : 0);

    if (state == StateExtensionFailed) {
        process_.flags().busy.store(false);
        status_.showStatus(u(texts::ExtensionError));
        model_.setUseDefaultNames(true);
        over = true;
        end(End::ExtensionFailed);
        prompts_.message(u(texts::DuplicateAddresses), u(texts::ExtensionErrorCaption), PromptIcon::Error);
        co_return;
    }
    if (state == StateCancelled) {
        process_.flags().busy.store(false);
        status_.showStatus(u(texts::CancelledByUser), colours::Error);
        model_.setUseDefaultNames(true);
        over = true;
        end(End::Cancelled);
        search_.start();
        co_return;
    }
    // Any remaining non-idle state means the gateway is still working.
    if (state != StateIdle)
        co_return;
    // The end is taken only when a second read confirms it; until then the procedure keeps
    // running and no search is started.
    std::optional<int> confirm;
    // A single idle read is not trusted; an unreadable or non-idle second read leaves the run
    // going.
    co_await readRegister(CommandRegister, confirm);
    if (!confirm || *confirm != StateIdle)
        co_return;
    process_.flags().busy.store(false);
    status_.showStatus(u(texts::CompilationFinished));
    model_.setCursor(0);
    over = true;
    end(End::Finished);
    search_.start();
}

// A count of 0 resets the counter; a higher count updates the text below HiddenCount and reports a
// new device. A lower non-zero count changes nothing shown but still becomes previousCount_, so 3,
// 2, 3 reports a raise twice.
void NetworkCompilation::showCount(int count)
{
    if (count > previousCount_ || count == 0) {
        if (count < HiddenCount && counterText_ != QString::number(count)) {
            counterText_ = QString::number(count);
            emit counterChanged(counterText_);
        }
        if (count > previousCount_) {
            status_.showStatus(u(texts::DeviceFound));
            emit deviceCountRaised(count);
        }
    }
    previousCount_ = count;
}

// Resets the counter before started() is emitted; the elapsed time is reset only for a
// compilation, the only procedure that ticks it.
void NetworkCompilation::begin(Procedure procedure)
{
    procedure_ = procedure;
    // A new procedure counts from zero; a count kept from the last run would hide the first
    // devices found.
    previousCount_ = 0;
    seenRunning_ = false;
    counterText_ = QStringLiteral("0");
    emit counterChanged(counterText_);
    if (procedure == Procedure::Compilation) {
        elapsed_ = 0;
        emit elapsedChanged(elapsedText());
    }
    emit started(procedure);
}

// Restores the idle colour (pulse value 79, falling) before ended(), so listeners see the idle
// state.
void NetworkCompilation::end(End how)
{
    procedure_ = Procedure::None;
    stopRequested_ = false;
    pulseValue_ = 79;
    pulseFalling_ = true;
    emit counterColourChanged(IdleCounterColour);
    elapsed_ = 0;
    emit ended(how);
}

void NetworkCompilation::tickSecond()
{
    // An extension or an idle state leaves the elapsed time untouched.
    if (procedure_ != Procedure::Compilation)
        return;
    ++elapsed_;
    emit elapsedChanged(elapsedText());
}

// Minutes, then seconds as two digits: 75 gives "1:15" and 605 gives "10:05".
QString NetworkCompilation::elapsedText(int seconds)
{
    return QString::number(seconds / 60) + QLatin1Char(':') + QString::number(seconds % 60 / 10)
           + QString::number(seconds % 10);
}

void NetworkCompilation::pulse()
{
    // The pulse stops when no procedure runs, leaving the idle colour that end() set.
    if (!running())
        return;
    if (pulseFalling_) {
        if (pulseValue_ > 0)
            --pulseValue_;
        else
            pulseFalling_ = false;
    } else {
        if (pulseValue_ > PulseTop)
            pulseFalling_ = true;
        else
            ++pulseValue_;
    }
    emit counterColourChanged(counterColour());
}

WinColour NetworkCompilation::counterColour() const
{
    // Puts the pulse value in both low bytes; at 79 this gives 79 + 79·256 = 20303, which is
    // IdleCounterColour.
    const auto c = static_cast<WinColour>(pulseValue_);
    return c | (c << 8);
}

} // namespace brisa::network
