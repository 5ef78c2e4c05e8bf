/*
 * Asks each short address from the model's cursor up to AddressCount for its device type and
 * records presence, name and groups in the NetworkModel. The work is a coroutine procedure driven
 * by a ProcedureRun, either one address per step() call or in the background. The model's cursor
 * is the only record of progress: probe() advances it only once an address is settled, so a
 * retried exchange asks the same address again. A run ends through finish() after the last
 * address, or through stopIncomplete() and abort(), which mark the remaining addresses unknown and
 * report them.
 */
#include "core/network/DeviceSearch.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/gateway/GatewayAdmin.h"
#include "core/link/RegisterAccess.h"
#include "core/network/DeviceKinds.h"
#include "core/network/NetworkModel.h"
#include "core/network/NetworkTexts.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"

namespace brisa::network {

DeviceSearch::DeviceSearch(NetworkModel& model, DaliChannel& channel, RegisterAccess& registers,
                           ProcessRecord& process, StatusLine& status, Clock& clock, QObject* parent)
    : QObject(parent)
    , model_(model)
    , registers_(registers)
    , process_(process)
    , status_(status)
    , runner_(channel, &clock)
    , run_(runner_)
{
    // Each report the procedure makes after an address sets probed_; step() uses this flag to stop
    // after one address.
    connect(&run_, &procedure::ProcedureRun::progressChanged, this, [this] { probed_ = true; });
}

DeviceSearch::~DeviceSearch() = default;

bool DeviceSearch::start()
{
    // Without a connection nothing is started and no signal is emitted.
    if (registers_.mode() == ConnectionMode::None)
        return false;
    run_.drop();
    process_.setProcess(true, QString(), false);
    running_ = true;
    cancelled_ = false;
    progress_ = 0;
    linkFailures_ = 0;
    unknown_.clear();
    unknownGroups_.clear();
    busFaultEnd_ = false;
    model_.setCursor(0);
    model_.clearPresence(false);
    // Up to its first exchange before started(), so that a window can take it into the background.
    run_.begin(procedure());
    emit started();
    emit progressChanged(0);
    status_.showStatus(QString::fromUtf8(texts::Searching));
    model_.rebuildNetworkViews();
    return true;
}

bool DeviceSearch::inBackground() const { return run_.inBackground(); }

// Returns true while the search goes on; once the procedure ends or stops, running_ is false and
// so is the result, which ends runToEnd().
bool DeviceSearch::step()
{
    if (!running_)
        return false;
    if (run_.inBackground()) {
        run_.step(); // waits for the next probe or the end
        return running_;
    }
    if (registers_.mode() == ConnectionMode::None) {
        // The connection was closed under the search: nothing more can be asked.
        stopIncomplete(model_.cursor());
        return false;
    }
    probed_ = false;
    // Steps until one address is reported, the run has nothing more to do, or the search stops.
    while (running_ && !probed_ && run_.step()) {
    }
    return probed_;
}

void DeviceSearch::runToEnd()
{
    while (step()) {
    }
}

void DeviceSearch::runInBackground()
{
    if (running_)
        run_.runInBackground();
}

// In the foreground the run is dropped and stopped at once; in the background the procedure stops
// itself when its next reply comes back Cancelled.
void DeviceSearch::cancel()
{
    if (!running_)
        return;
    cancelled_ = true;
    if (run_.inBackground()) {
        run_.cancel(); // the procedure ends at its next exchange
        return;
    }
    run_.drop();
    stopIncomplete(model_.cursor());
}

procedure::Procedure DeviceSearch::procedure()
{
    // The address is read again on every pass, because a probe that must retry leaves the cursor
    // where it was.
    while (running_) {
        const int a = model_.cursor();
        if (a >= AddressCount) {
            finish();
            co_return;
        }
        if (registers_.mode() == ConnectionMode::None) {
            // The connection was closed under the search: nothing more can be asked.
            stopIncomplete(a);
            co_return;
        }
        bool goOn = true;
        co_await probe(a, goOn);
        if (!goOn)
            co_return;
        co_await procedure::report({model_.cursor(), AddressCount, QString()});
    }
}

procedure::Procedure DeviceSearch::probe(int a, bool& goOn)
{
    process_.setProcess(true, QString(), false);
    const DaliReply reply = co_await procedure::ask(procedure::Exchange::queryOnce(a, dali::cmd::QueryDeviceType));
    using Kind = DaliReply::Kind;
    if (!running_ || reply.kind() == Kind::Cancelled) {
        // Ended meanwhile (abort), or the user cancelled: the address was not read.
        if (running_)
            stopIncomplete(a);
        goOn = false;
        co_return;
    }
    if (reply.kind() == Kind::BusFault) {
        status_.showStatus(QString::fromUtf8(gateway::texts::BusFault), colours::Error);
        busFaultEnd_ = true;
        stopIncomplete(a);
        goOn = false;
        co_return;
    }
    // A link failure, a busy gateway or a frame not sent counts toward LinkAttempts in a row;
    // below that count the address is asked again, and the count resets after any settled address.
    const bool unasked = reply.kind() == Kind::LinkFailure || reply.kind() == Kind::GatewayBusy
                         || reply.kind() == Kind::NotSent;
    if (unasked && ++linkFailures_ < LinkAttempts)
        co_return; // the same address again at the next step
    // Once the limit is reached, a busy gateway or an unsent frame stops the whole search, while a
    // link failure only leaves this one address unknown.
    if (reply.kind() == Kind::GatewayBusy || reply.kind() == Kind::NotSent) {
        // A gateway that stays busy cannot be asked about the other addresses either.
        stopIncomplete(a);
        goOn = false;
        co_return;
    }
    if (unasked || reply.kind() == Kind::Collision) {
        // Several devices answering at one address are not "no device" either.
        model_.setAbsent(a, false);
        unknown_.insert(a);
    } else if (!reply.answered()) {
        model_.setAbsent(a, false);
    } else {
        const int answer = *reply.value();
        QString name;
        // A saved name is kept unless default names were asked for or none is saved; otherwise the
        // type's default name is saved as well.
        if (!model_.useDefaultNames() && !model_.savedName(a).isEmpty()) {
            name = model_.savedName(a);
        } else {
            name = defaultDeviceName(answer);
            model_.setSavedName(a, name);
        }
        model_.setPresent(a, answer, name);
        co_await readGroups(a);
        if (!running_) {
            goOn = false;
            co_return;
        }
        model_.rebuildNetworkViews();
        emit deviceFound(a);
    }
    linkFailures_ = 0;
    model_.setCursor(a + 1);
    // Integer division: after the last address, a + 1 equals AddressCount and the progress is
    // exactly 100.
    progress_ = (a + 1) * 100 / AddressCount;
    process_.setProgress(progress_);
    emit progressChanged(progress_);
}

procedure::Procedure DeviceSearch::readGroups(int address)
{
    using procedure::ask;
    using procedure::Exchange;
    // The two replies are the group bits 0–7 and 8–15; high 0x01 and low 0x80 give 0x0180, groups
    // 7 and 8. The groups are stored only when both answered; otherwise the model's groups are
    // left as they were and the address is recorded as unknown.
    const auto low = (co_await ask(Exchange::query(address, dali::cmd::QueryGroups0To7))).value();
    if (!low)
        status_.showStatus(QString::fromUtf8(texts::GroupsLowFailed) + QStringLiteral(" (A%1)").arg(address), colours::Error);
    const auto high = (co_await ask(Exchange::query(address, dali::cmd::QueryGroups8To15))).value();
    if (!high)
        status_.showStatus(QString::fromUtf8(texts::GroupsHighFailed) + QStringLiteral(" (A%1)").arg(address), colours::Error);
    if (low && high)
        model_.device(address).groups = static_cast<std::uint32_t>((*high << 8) | *low);
    else
        unknownGroups_.insert(address);
}

void DeviceSearch::reportIncomplete()
{
    // Cancelling overrides the list of unknown addresses; after a bus fault the fault status
    // already shown stays.
    if (cancelled_) {
        // What was done and what was not: the devices found so far are not the whole line.
        status_.showStatus(QString::fromUtf8(texts::SearchCancelled).arg(model_.presentAddresses().size()),
                           colours::Error);
        return;
    }
    if (unknown_.empty() || busFaultEnd_)
        return;
    QStringList addresses;
    for (int a : unknown_)
        addresses << QString::number(a);
    status_.showStatus(QString::fromUtf8(texts::SearchIncomplete) + QLatin1Char(' ')
                           + addresses.join(QStringLiteral(", ")),
                       colours::Error);
}

void DeviceSearch::stopIncomplete(int from)
{
    // From 10, addresses 10 up to AddressCount − 1 become unknown, so the report lists everything
    // not read.
    for (int a = from; a < AddressCount; ++a)
        unknown_.insert(a);
    reportIncomplete();
    abort();
}

void DeviceSearch::finish()
{
    // The plain "done" status needs every address and every group set read, with no cancel.
    if (!cancelled_ && unknown_.empty() && unknownGroups_.empty())
        status_.showStatus(QString::fromUtf8(texts::SearchDone).arg(model_.presentAddresses().size()));
    else
        reportIncomplete();
    running_ = false;
    model_.setCursor(0);
    model_.setUseDefaultNames(false);
    model_.rebuildNetworkViews();
    process_.setProcess(false, QString(), false);
    emit finished();
}

void DeviceSearch::abort()
{
    // The guard keeps finished() from being emitted twice when stopIncomplete() follows an ended
    // search.
    if (!running_)
        return;
    if (run_.inBackground())
        run_.cancel(); // the exchange in flight ends; the procedure then sees the search is over
    running_ = false;
    model_.setCursor(0);
    model_.rebuildNetworkViews();
    process_.setProcess(false, QString(), false);
    emit finished();
}


} // namespace brisa::network
