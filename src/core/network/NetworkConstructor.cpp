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

#include <algorithm>

namespace brisa::network {

namespace {
QString u(const char* text) { return QString::fromUtf8(text); }
bool validAddress(int a) { return a >= 0 && a < AddressCount; }
} // namespace

NetworkConstructor::NetworkConstructor(NetworkModel& model, DaliChannel& mainChannel, RegisterAccess& registers,
                                       DeviceSearch& search, Prompts& prompts, StatusLine& status,
                                       std::function<int()> retryCount, QObject* parent)
    : QObject(parent)
    , model_(model)
    , channel_(mainChannel)
    , registers_(registers)
    , search_(search)
    , prompts_(prompts)
    , status_(status)
    , retryCount_(std::move(retryCount))
{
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
    if (channel_.StoreValue(address, command, 0).kind() != DaliReply::Kind::Sent) {
        const bool add = command < dali::cmd::RemoveFromGroup0;
        status_.showStatus(u(add ? texts::GroupAddFailed : texts::GroupRemoveFailed), colours::Error);
        return false;
    }
    const auto low = channel_.QueryWithRetry(address, dali::cmd::QueryGroups0To7).value();
    if (!low)
        status_.showStatus(u(texts::GroupsLowFailed) + QStringLiteral(" (A%1)").arg(address), colours::Error);
    const auto high = channel_.QueryWithRetry(address, dali::cmd::QueryGroups8To15).value();
    if (!high)
        status_.showStatus(u(texts::GroupsHighFailed) + QStringLiteral(" (A%1)").arg(address), colours::Error);
    if (low && high)
        model_.device(address).groups = static_cast<std::uint32_t>(*low | (*high << 8));
    if (isQuadrisType(model_.device(address).type)) {
        status_.showStatus(u(texts::QuadrisMoved));
        emit quadrisMoved();
    }
    model_.rebuildNetworkViews();
    return true;
}

bool NetworkConstructor::writeFramesDirect(std::initializer_list<std::uint16_t> frames)
{
    for (const std::uint16_t frame : frames)
        if (!channel_.WriteFrameDirect(frame))
            return false;
    return true;
}

bool NetworkConstructor::locate(int address)
{
    if (!validAddress(address) || !model_.device(address).present)
        return false;
    const int type = model_.device(address).type;
    if (isLuminaireType(type)) {
        if (editorMode())
            return true;
        if (!writeFramesDirect({dali::CommandToAll(dali::cmd::RecallMinLevel),
                                dali::CommandToAddress(address, dali::cmd::RecallMaxLevel)})) {
            status_.showStatus(u(texts::LocateFailed), colours::Error);
            return false;
        }
        return true;
    }
    if (isQuadrisType(type)) {
        // The selected channel itself is told to show itself.
        const DaliReply sent = channel_.SendCommand(address, QuadrisLocateCommand);
        emit quadrisLocated(address);
        return sent.kind() == DaliReply::Kind::Sent || editorMode();
    }
    return false;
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

NetworkConstructor::DirectAnswer NetworkConstructor::queryTypeDirect(int address)
{
    const int attempts = std::clamp(retryCount_ ? retryCount_() : 3, 1, 10);
    const auto frame = dali::CommandToAddress(address, dali::cmd::QueryDeviceType);
    DirectAnswer result;
    for (int i = 0; i < attempts; ++i) {
        // A frame not taken is a failed attempt: register 24 would describe older traffic.
        if (!channel_.WriteFrameDirect(frame))
            continue;
        // The channel's single look: keeps looking while the frame is on the bus, and a failed
        // read of register 24 or 26 is a failed attempt, never an answer.
        const DaliReply reply = channel_.CheckReplyOnce();
        if (reply.answered()) {
            result.type = reply.value();
            return result;
        }
        if (reply.kind() == DaliReply::Kind::NoAnswer)
            result.silent = true;
    }
    return result;
}

bool NetworkConstructor::changeShortAddress(int oldAddress, int newAddress)
{
    if (!validAddress(oldAddress) || !model_.device(oldAddress).present)
        return false;
    // Moving onto an address that holds a device would leave two devices sharing it.
    if (!validAddress(newAddress) || newAddress == oldAddress || model_.device(newAddress).present)
        return false;
    const auto reference = queryTypeDirect(oldAddress).type;
    if (!reference)
        return false;
    // DTR0 and the pair go as one group: when a frame or its answer is lost, DTR0 and both
    // copies go again together, never a lone copy that a device takes as half a pair.
    if (channel_.StoreValue(oldAddress, dali::cmd::StoreDtrAsShortAddress, (newAddress << 1) | 1).failed())
        return false;
    // The move is confirmed on the line: the device answers at the new address with its type,
    // and nothing answers at the old one any more.
    const auto moved = queryTypeDirect(newAddress).type;
    if (!moved || *moved != *reference)
        return false;
    const auto left = queryTypeDirect(oldAddress);
    if (left.type || !left.silent)
        return false;
    DeviceEntry entry = model_.device(oldAddress);
    entry.address = newAddress;
    const QString name = entry.name;
    model_.device(newAddress) = entry;
    model_.setSavedName(newAddress, name);
    model_.forget(oldAddress);
    model_.rebuildNetworkViews();
    return true;
}

bool NetworkConstructor::changeShortAddressOrSearch(int oldAddress, int newAddress)
{
    if (changeShortAddress(oldAddress, newAddress))
        return true;
    prompts_.message(u(texts::AddressChangeFailed), u(texts::ErrorCaption), PromptIcon::Error);
    search_.start();
    return false;
}

bool NetworkConstructor::deleteDevice(int address, bool askUser)
{
    if (!validAddress(address) || !model_.device(address).present)
        return false;
    if (askUser && !prompts_.askYesNo({u(texts::ConfirmDelete), u(texts::Warning), PromptIcon::Warning, true}))
        return false;
    if (!editorMode()) {
        // Without its DTR0 := 255 the STORE would move the device onto whatever DTR0 held (so
        // the three go and are re-sent together); and the device is gone from the address only
        // when nothing answers there any more.
        const bool sent = !channel_.StoreValue(address, dali::cmd::StoreDtrAsShortAddress, 255).failed();
        const DirectAnswer left = sent ? queryTypeDirect(address) : DirectAnswer{};
        if (!sent || left.type || !left.silent) {
            prompts_.message(u(texts::DeleteFailed), u(texts::ErrorCaption), PromptIcon::Error);
            return false;
        }
    }
    model_.forget(address);
    model_.rebuildNetworkViews();
    return true;
}

} // namespace brisa::network
