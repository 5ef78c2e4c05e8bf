#include "core/network/NetworkCompilation.h"

#include "core/link/RegisterAccess.h"
#include "core/network/DeviceSearch.h"
#include "core/network/NetworkModel.h"
#include "core/network/NetworkTexts.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"

namespace brisa::network {

namespace {
constexpr std::uint16_t StartCompilation = 1;
constexpr std::uint16_t StartExtension = 2;
constexpr std::uint16_t Stop = 3;
constexpr int StateIdle = 0;
constexpr int StateCancelled = 3;
constexpr int StateExtensionFailed = 6;
constexpr int HiddenCount = 64; // counts from here on are not shown on the counter
constexpr int PulseTop = 78;

QString u(const char* text) { return QString::fromUtf8(text); }
} // namespace

NetworkCompilation::NetworkCompilation(NetworkModel& model, RegisterAccess& registers, ProcessRecord& process,
                                       DeviceSearch& search, Clock& clock, Prompts& prompts, StatusLine& status,
                                       QObject* parent)
    : QObject(parent)
    , model_(model)
    , registers_(registers)
    , process_(process)
    , search_(search)
    , clock_(clock)
    , prompts_(prompts)
    , status_(status)
{
}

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

bool NetworkCompilation::writeStart(std::uint16_t command)
{
    if (registers_.writeRegister(CommandRegister, command, false) == 1)
        return true;
    // The answer may be lost after the gateway took the command: then it shows it running.
    const auto state = registers_.tryReadRegister(CommandRegister);
    return state && *state == command;
}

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
    // A search still running would query the line while the gateway addresses it.
    search_.abort();
    if (!writeStart(StartCompilation)) {
        status_.showStatus(u(texts::CompilationNotStarted), colours::Error);
        return false;
    }
    clock_.sleep(Milliseconds(100));
    process_.flags().busy.store(true);
    begin(Procedure::Compilation);
    status_.showStatus(u(texts::CompilationStarted));
    // Every address is forgotten with its names; the next search gives default names.
    model_.setCursor(0);
    model_.clearPresence(true);
    model_.setUseDefaultNames(true);
    model_.rebuildNetworkViews();
    return true;
}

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
    search_.abort();
    if (!writeStart(StartExtension)) {
        status_.showStatus(u(texts::ExtensionNotStarted), colours::Error);
        return false;
    }
    begin(Procedure::Extension);
    status_.showStatus(u(texts::ExtensionStarted));
    // Addresses may change; names and the names flag stay.
    model_.setCursor(0);
    model_.clearPresence(false);
    model_.rebuildNetworkViews();
    return true;
}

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

bool NetworkCompilation::requestCancel(bool askUser)
{
    if (askUser && !prompts_.askYesNo({u(texts::ConfirmStop), u(texts::Warning), PromptIcon::Warning, true}))
        return false;
    return registers_.writeRegister(CommandRegister, Stop, true) == 1;
}

void NetworkCompilation::poll()
{
    if (!running())
        return;
    if (!gatewayMode()) {
        // The connection was closed: nothing can be polled any more.
        process_.flags().busy.store(false);
        model_.setUseDefaultNames(true);
        end(End::ConnectionClosed);
        return;
    }
    const auto countRead = registers_.tryReadRegister(CountRegister);
    const auto stateRead = registers_.tryReadRegister(CommandRegister);
    // A failed read says nothing about the gateway (the link has reported it on the status
    // line); in particular it must not be taken for state 0, "finished". Poll again next tick.
    if (!countRead || !stateRead)
        return;
    const int state = *stateRead;
    if (state != StateIdle && state != StateCancelled && state != StateExtensionFailed)
        seenRunning_ = true;
    // Until register 30 has shown this start running, register 31 may still hold the count of an
    // earlier procedure.
    const int count = seenRunning_ ? (*countRead & 0xFF) : 0;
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

    if (state == StateExtensionFailed) {
        process_.flags().busy.store(false);
        status_.showStatus(u(texts::ExtensionError));
        model_.setUseDefaultNames(true);
        end(End::ExtensionFailed);
        prompts_.message(u(texts::DuplicateAddresses), u(texts::ExtensionErrorCaption), PromptIcon::Error);
        return;
    }
    if (state == StateCancelled) {
        process_.flags().busy.store(false);
        status_.showStatus(u(texts::CancelledByUser), colours::Error);
        model_.setUseDefaultNames(true);
        end(End::Cancelled);
        search_.start();
        return;
    }
    if (state != StateIdle)
        return;
    // The end is taken only when a second read confirms it; until then the procedure keeps
    // running and no search is started.
    const auto confirm = registers_.tryReadRegister(CommandRegister);
    if (!confirm || *confirm != StateIdle)
        return;
    process_.flags().busy.store(false);
    status_.showStatus(u(texts::CompilationFinished));
    model_.setCursor(0);
    end(End::Finished);
    search_.start();
}

void NetworkCompilation::end(End how)
{
    procedure_ = Procedure::None;
    pulseValue_ = 79;
    pulseFalling_ = true;
    emit counterColourChanged(IdleCounterColour);
    elapsed_ = 0;
    emit ended(how);
}

void NetworkCompilation::tickSecond()
{
    if (procedure_ != Procedure::Compilation)
        return;
    ++elapsed_;
    emit elapsedChanged(elapsedText());
}

QString NetworkCompilation::elapsedText(int seconds)
{
    return QString::number(seconds / 60) + QLatin1Char(':') + QString::number(seconds % 60 / 10)
           + QString::number(seconds % 10);
}

void NetworkCompilation::pulse()
{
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
    const auto c = static_cast<WinColour>(pulseValue_);
    return c | (c << 8);
}

} // namespace brisa::network
