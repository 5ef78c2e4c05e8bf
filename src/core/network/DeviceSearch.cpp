#include "core/network/DeviceSearch.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/gateway/GatewayAdmin.h"
#include "core/link/RegisterAccess.h"
#include "core/network/DeviceKinds.h"
#include "core/network/NetworkModel.h"
#include "core/network/NetworkTexts.h"
#include "core/shell/OperationLock.h"
#include "core/shell/StatusLine.h"

namespace brisa::network {

DeviceSearch::DeviceSearch(NetworkModel& model, DaliChannel& channel, RegisterAccess& registers,
                           ProcessRecord& process, StatusLine& status, QObject* parent)
    : QObject(parent), model_(model), channel_(channel), registers_(registers), process_(process), status_(status)
{
}

bool DeviceSearch::start()
{
    if (registers_.mode() == ConnectionMode::None)
        return false;
    process_.setProcess(true, QString(), false);
    running_ = true;
    progress_ = 0;
    linkFailures_ = 0;
    unknown_.clear();
    unknownGroups_.clear();
    busFaultEnd_ = false;
    model_.setCursor(0);
    model_.clearPresence(false);
    emit started();
    emit progressChanged(0);
    status_.showStatus(QString::fromUtf8(texts::Searching));
    model_.rebuildNetworkViews();
    return true;
}

bool DeviceSearch::step()
{
    if (!running_)
        return false;
    const int a = model_.cursor();
    if (a >= AddressCount) {
        finish();
        return false;
    }
    if (registers_.mode() == ConnectionMode::None) {
        // The connection was closed under the search: with no connection every query would
        // "answer" 0, the number of the mode, and fill the table with phantom devices.
        stopIncomplete(a);
        return false;
    }
    process_.setProcess(true, QString(), false);
    const DaliReply reply = channel_.QueryOnce(a, dali::cmd::QueryDeviceType);
    using Kind = DaliReply::Kind;
    if (reply.kind() == Kind::BusFault) {
        status_.showStatus(QString::fromUtf8(gateway::texts::BusFault), colours::Error);
        busFaultEnd_ = true;
        stopIncomplete(a);
        return false;
    }
    const bool unasked = reply.kind() == Kind::LinkFailure || reply.kind() == Kind::GatewayBusy
                         || reply.kind() == Kind::NotSent;
    if (unasked && ++linkFailures_ < LinkAttempts)
        return true; // the same address again at the next step
    if (reply.kind() == Kind::GatewayBusy || reply.kind() == Kind::NotSent) {
        // A gateway that stays busy cannot be asked about the other addresses either.
        stopIncomplete(a);
        return false;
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
        if (!model_.useDefaultNames() && !model_.savedName(a).isEmpty()) {
            name = model_.savedName(a);
        } else {
            name = defaultDeviceName(answer);
            model_.setSavedName(a, name);
        }
        model_.setPresent(a, answer, name);
        readGroups(a);
        model_.rebuildNetworkViews();
        emit deviceFound(a);
    }
    linkFailures_ = 0;
    model_.setCursor(a + 1);
    progress_ = (a + 1) * 100 / AddressCount;
    process_.setProgress(progress_);
    emit progressChanged(progress_);
    return true;
}

void DeviceSearch::readGroups(int address)
{
    const auto low = channel_.QueryWithRetry(address, dali::cmd::QueryGroups0To7).value();
    if (!low)
        status_.showStatus(QString::fromUtf8(texts::GroupsLowFailed) + QStringLiteral(" (A%1)").arg(address), colours::Error);
    const auto high = channel_.QueryWithRetry(address, dali::cmd::QueryGroups8To15).value();
    if (!high)
        status_.showStatus(QString::fromUtf8(texts::GroupsHighFailed) + QStringLiteral(" (A%1)").arg(address), colours::Error);
    if (low && high)
        model_.device(address).groups = static_cast<std::uint32_t>((*high << 8) | *low);
    else
        unknownGroups_.insert(address);
}

void DeviceSearch::reportIncomplete()
{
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
    for (int a = from; a < AddressCount; ++a)
        unknown_.insert(a);
    reportIncomplete();
    abort();
}

void DeviceSearch::finish()
{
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
    if (!running_)
        return;
    running_ = false;
    model_.setCursor(0);
    model_.rebuildNetworkViews();
    process_.setProcess(false, QString(), false);
    emit finished();
}

void DeviceSearch::runToEnd()
{
    while (step()) {
    }
}

} // namespace brisa::network
