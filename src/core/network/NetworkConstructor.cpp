#include "core/network/NetworkConstructor.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/network/DeviceKinds.h"
#include "core/network/DeviceSearch.h"
#include "core/network/NetworkModel.h"
#include "core/network/NetworkTexts.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"
#include "core/procedure/ConfigReadBack.h"
#include "core/shell/OperationLock.h"

#include <algorithm>
#include <utility>

namespace brisa::network {

namespace {
QString u(const char* text) { return QString::fromUtf8(text); }
bool validAddress(int a) { return a >= 0 && a < AddressCount; }
} // namespace

DaliReply DirectFrameRunner::run(const procedure::Exchange& e)
{
    using Op = procedure::Exchange::Op;
    if (e.op == Op::Frame) {
        if (e.frames.size() != 1)
            return DaliReply::of(DaliReply::Kind::NotSent);
        return channel_.WriteFrameDirect(e.frames[0]) ? DaliReply::sent() : DaliReply::of(DaliReply::Kind::LinkFailure);
    }
    if (e.op == Op::QueryOnce) {
        if (!validAddress(e.address) || e.command < 0 || e.command > 0xFF)
            return DaliReply::of(DaliReply::Kind::NotSent);
        // A frame not taken is a failed attempt: register 24 would describe older traffic.
        if (!channel_.WriteFrameDirect(dali::CommandToAddress(e.address, e.command)))
            return DaliReply::of(DaliReply::Kind::LinkFailure);
        // The channel's single look: keeps looking while the frame is on the bus, and a failed
        // read of register 24 or 26 is a failed attempt, never an answer.
        return channel_.CheckReplyOnce();
    }
    return onChannel_.run(e);
}

NetworkConstructor::NetworkConstructor(NetworkModel& model, DaliChannel& mainChannel, RegisterAccess& registers,
                                       DeviceSearch& search, ProcessRecord& process, Prompts& prompts,
                                       StatusLine& status, std::function<int()> retryCount, QObject* parent)
    : QObject(parent)
    , model_(model)
    , channel_(mainChannel)
    , registers_(registers)
    , search_(search)
    , process_(process)
    , prompts_(prompts)
    , status_(status)
    , retryCount_(std::move(retryCount))
    , runner_(mainChannel)
    , run_(runner_)
{
    connect(&run_, &procedure::ProcedureRun::ended, this, [this] {
        process_.setProcess(false, QString(), false);
        // A failed address change is followed by a search, which takes the lock itself.
        if (std::exchange(searchAfter_, false))
            search_.start();
        emit operationEnded(ok_);
    });
}

NetworkConstructor::~NetworkConstructor()
{
    // No more of an action's code may run once the constructor goes.
    run_.drop();
}

bool NetworkConstructor::perform(procedure::Procedure job)
{
    if (run_.active())
        return false; // one action at a time
    ok_ = false;
    searchAfter_ = false;
    process_.setProcess(true, QString(), false);
    run_.begin(std::move(job)); // up to its first exchange (or its end)
    if (background_ && run_.active()) {
        run_.runInBackground();
        return true;
    }
    run_.runToEnd();
    return ok_;
}

void NetworkConstructor::waitForOperation()
{
    if (run_.active())
        run_.runToEnd();
}

void NetworkConstructor::setEditorNameSinks(DeviceNameSink deviceNames, GroupNameSink groupNames)
{
    deviceNames_ = std::move(deviceNames);
    groupNames_ = std::move(groupNames);
}

bool NetworkConstructor::editorMode() const { return registers_.mode() == ConnectionMode::Editor; }

bool NetworkConstructor::addToGroup(int address, int group)
{
    return changeGroup(address, dali::cmd::AddToGroup0 + group);
}

bool NetworkConstructor::removeFromGroup(int address, int group)
{
    return changeGroup(address, dali::cmd::RemoveFromGroup0 + group);
}

bool NetworkConstructor::changeGroup(int address, int command)
{
    if (!validAddress(address) || !model_.device(address).present)
        return false;
    // With no connection the queries would give 0 and wipe the model's group mask.
    if (registers_.mode() == ConnectionMode::None)
        return false;
    return perform(changeGroupJob(address, command));
}

procedure::Procedure NetworkConstructor::changeGroupJob(int address, int command)
{
    using procedure::ask;
    using procedure::Exchange;
    const DaliReply stored = co_await ask(Exchange::storeValue(address, command, 0));
    if (stored.kind() != DaliReply::Kind::Sent) {
        const bool add = command < dali::cmd::RemoveFromGroup0;
        status_.showStatus(u(add ? texts::GroupAddFailed : texts::GroupRemoveFailed), colours::Error);
        co_return;
    }
    const DaliReply lowReply = co_await ask(Exchange::query(address, dali::cmd::QueryGroups0To7));
    const auto low = lowReply.value();
    if (!low)
        status_.showStatus(u(texts::GroupsLowFailed) + QStringLiteral(" (A%1)").arg(address), colours::Error);
    const DaliReply highReply = co_await ask(Exchange::query(address, dali::cmd::QueryGroups8To15));
    const auto high = highReply.value();
    if (!high)
        status_.showStatus(u(texts::GroupsHighFailed) + QStringLiteral(" (A%1)").arg(address), colours::Error);
    if (low && high)
        model_.device(address).groups = static_cast<std::uint32_t>(*low | (*high << 8));
    if (isQuadrisType(model_.device(address).type)) {
        status_.showStatus(u(texts::QuadrisMoved));
        emit quadrisMoved();
    }
    model_.rebuildNetworkViews();
    ok_ = true;
}

procedure::Procedure NetworkConstructor::writeFramesDirect(std::vector<std::uint16_t> frames, bool& taken)
{
    taken = false;
    for (const std::uint16_t frame : frames) {
        const DaliReply reply = co_await procedure::ask(procedure::Exchange::frame(frame));
        if (reply.kind() != DaliReply::Kind::Sent)
            co_return;
    }
    taken = true;
}

bool NetworkConstructor::locate(int address)
{
    if (!validAddress(address) || !model_.device(address).present)
        return false;
    const int type = model_.device(address).type;
    if (isLuminaireType(type) && editorMode())
        return true;
    if (!isLuminaireType(type) && !isQuadrisType(type))
        return false;
    return perform(locateJob(address));
}

procedure::Procedure NetworkConstructor::locateJob(int address)
{
    const int type = model_.device(address).type;
    if (isLuminaireType(type)) {
        std::vector<std::uint16_t> frames{dali::CommandToAll(dali::cmd::RecallMinLevel),
                                          dali::CommandToAddress(address, dali::cmd::RecallMaxLevel)};
        bool taken = false;
        co_await writeFramesDirect(std::move(frames), taken);
        if (!taken)
            status_.showStatus(u(texts::LocateFailed), colours::Error);
        ok_ = taken;
        co_return;
    }
    // A Quadris channel: the selected channel itself is told to show itself.
    const DaliReply sent = co_await procedure::ask(procedure::Exchange::send(address, QuadrisLocateCommand));
    emit quadrisLocated(address);
    ok_ = sent.kind() == DaliReply::Kind::Sent || editorMode();
}

bool NetworkConstructor::renameDevice(int address, const QString& name)
{
    if (!validAddress(address) || !model_.device(address).present)
        return false;
    model_.device(address).name = name;
    model_.setSavedName(address, name);
    model_.rebuildNetworkViews();
    emit profileEdited();
    if (editorMode() && deviceNames_)
        deviceNames_(address, name);
    return true;
}

void NetworkConstructor::renameGroup(int group, const QString& name)
{
    if (group < 0 || group >= GroupCount)
        return;
    model_.setGroupName(group, name);
    model_.rebuildNetworkViews();
    emit profileEdited();
    if (editorMode() && groupNames_)
        groupNames_(group, name);
}

bool NetworkConstructor::resetDeviceName(int address)
{
    if (!validAddress(address) || !model_.device(address).present)
        return false;
    const QString name = model_.resetDeviceName(address);
    if (editorMode() && deviceNames_)
        deviceNames_(address, name);
    model_.rebuildNetworkViews();
    return true;
}

bool NetworkConstructor::resetAllNames(bool askUser)
{
    if (askUser && !prompts_.askYesNo({u(texts::ConfirmResetNames), u(texts::Warning), PromptIcon::Warning}))
        return false;
    for (int a : model_.presentAddresses()) {
        const QString name = model_.resetDeviceName(a);
        if (editorMode() && deviceNames_)
            deviceNames_(a, name);
    }
    model_.rebuildNetworkViews();
    return true;
}

procedure::Procedure NetworkConstructor::queryTypeDirect(int address, DirectAnswer& into)
{
    into = DirectAnswer{};
    const int attempts = std::clamp(retryCount_ ? retryCount_() : 3, 1, 10);
    for (int i = 0; i < attempts; ++i) {
        // QUERY DEVICE TYPE is idempotent: a failed attempt is asked again as a whole.
        const DaliReply reply =
            co_await procedure::ask(procedure::Exchange::queryOnce(address, dali::cmd::QueryDeviceType));
        if (reply.answered()) {
            into.type = reply.value();
            co_return;
        }
        if (reply.kind() == DaliReply::Kind::NoAnswer)
            into.silent = true;
        if (reply.kind() == DaliReply::Kind::Cancelled || reply.kind() == DaliReply::Kind::NotSent)
            co_return;
    }
}

bool NetworkConstructor::addressChangeAllowed(int oldAddress, int newAddress) const
{
    if (!validAddress(oldAddress) || !model_.device(oldAddress).present)
        return false;
    // Moving onto an address that holds a device would leave two devices sharing it.
    return validAddress(newAddress) && newAddress != oldAddress && !model_.device(newAddress).present;
}

bool NetworkConstructor::changeShortAddress(int oldAddress, int newAddress)
{
    if (!addressChangeAllowed(oldAddress, newAddress))
        return false;
    return perform(changeAddressJob(oldAddress, newAddress, false));
}

bool NetworkConstructor::changeShortAddressOrSearch(int oldAddress, int newAddress)
{
    if (!addressChangeAllowed(oldAddress, newAddress)) {
        prompts_.message(u(texts::AddressChangeFailed), u(texts::ErrorCaption), PromptIcon::Error);
        search_.start();
        return false;
    }
    return perform(changeAddressJob(oldAddress, newAddress, true));
}

procedure::Procedure NetworkConstructor::changeAddressJob(int oldAddress, int newAddress, bool searchOnFailure)
{
    DirectAnswer reference;
    co_await queryTypeDirect(oldAddress, reference);
    bool moved = false;
    if (reference.type) {
        // DTR0 and the pair go as one group (when a frame or its answer is lost, DTR0 and both
        // copies go again together, never a lone copy that a device takes as half a pair); then
        // the read-back: the device answers at the new address with its type, and nothing
        // answers at the old one on a bus that stayed healthy.
        const procedure::ConfigWrite write{oldAddress, dali::cmd::StoreDtrAsShortAddress, (newAddress << 1) | 1};
        procedure::ConfigOutcome outcome;
        co_await procedure::writeConfig(write, outcome);
        moved = outcome.holds() && outcome.found == reference.type;
    }
    if (!moved) {
        if (searchOnFailure) {
            prompts_.message(u(texts::AddressChangeFailed), u(texts::ErrorCaption), PromptIcon::Error);
            searchAfter_ = true; // once this action has released the lock
        }
        co_return;
    }
    DeviceEntry entry = model_.device(oldAddress);
    entry.address = newAddress;
    const QString name = entry.name;
    model_.device(newAddress) = entry;
    model_.setSavedName(newAddress, name);
    model_.forget(oldAddress);
    model_.rebuildNetworkViews();
    ok_ = true;
}

bool NetworkConstructor::deleteDevice(int address, bool askUser)
{
    if (!validAddress(address) || !model_.device(address).present)
        return false;
    if (askUser && !prompts_.askYesNo({u(texts::ConfirmDelete), u(texts::Warning), PromptIcon::Warning, true}))
        return false;
    if (editorMode()) {
        // Only the model changes.
        model_.forget(address);
        model_.rebuildNetworkViews();
        return true;
    }
    return perform(deleteJob(address));
}

procedure::Procedure NetworkConstructor::deleteJob(int address)
{
    // Without its DTR0 := 255 the STORE would move the device onto whatever DTR0 held (so the
    // three go and are re-sent together); and the device is gone from the address only when
    // nothing answers there any more on a bus that was not faulty meanwhile.
    const procedure::ConfigWrite write{address, dali::cmd::StoreDtrAsShortAddress, dali::NoAddress};
    procedure::ConfigOutcome outcome;
    co_await procedure::writeConfig(write, outcome);
    if (!outcome.holds()) {
        prompts_.message(u(texts::DeleteFailed), u(texts::ErrorCaption), PromptIcon::Error);
        co_return;
    }
    model_.forget(address);
    model_.rebuildNetworkViews();
    ok_ = true;
}

} // namespace brisa::network
