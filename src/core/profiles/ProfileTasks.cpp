/*
 * Runs the network-profile save and load against the DALI devices of the model. SettingsReadout
 * asks each device up to 25 queries, one per next() coroutine, and fills ProfileRecords in place
 * while counting the values left at -1. ProfileSave drives it through a ProcedureRun while the
 * channel is marked busy, then asks about failures and writes the file; in editor mode it exports
 * the offline store at once. ProfileLoad reads and checks a file, applies group names, the store
 * and the model, and may drive ProfileWriteBack, which asks the device type and then sends one
 * planned operation per next(). A task must be start()ed before step() or runToEnd(), and its
 * finish() releases the busy flag and process record and emits finished.
 */
#include "core/profiles/ProfileTasks.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/network/DeviceKinds.h"
#include "core/network/NetworkModel.h"
#include "core/platform/Prompts.h"
#include "core/procedure/BlockingDriver.h"
#include "core/profiles/OfflineDeviceStore.h"
#include "core/platform/Colours.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"

#include <QFile>
#include <QFileInfo>

namespace brisa::profiles {

namespace {
// The values of one device that the file holds as -1 when unanswered: fade time and rate, four
// levels, two group halves and sixteen scenes.
constexpr int SavedValuesPerDevice = 2 + 4 + 2 + SceneCount;
} // namespace

namespace {

// The texts constants are UTF-8 byte strings; this turns one into a QString for prompts and the
// status line.
QString u(const char* text) { return QString::fromUtf8(text); }

bool gatewayMode(ConnectionMode mode)
{
    // Device traffic only happens in these three modes. Editor passes the start check but reads
    // and writes no device, and any other mode is refused as NoConnection.
    return mode == ConnectionMode::Tcp || mode == ConnectionMode::Rtu || mode == ConnectionMode::Usb;
}

// A profile file larger than this is not a profile (64 devices take about 100 KB).
constexpr qint64 MaxProfileBytes = 16 * 1024 * 1024;

// A save or load does not start without a connection, nor while a second save or load or any
// other operation holds the lock (said on the status line); the outcome that says why, or nullopt.
template <class Outcome>
std::optional<Outcome> refusedStart(const ProfileServices& s)
{
    // Editor mode is accepted here so that the save can export the store and the load can import
    // into it without a gateway.
    const ConnectionMode mode = s.channel.registers().mode();
    if (mode != ConnectionMode::Editor && !gatewayMode(mode))
        return Outcome::NoConnection;
    // Either the channel's busy flag or a running process record blocks the start. Only this
    // refusal writes to the status line; NoConnection shows no message here.
    if (s.channel.IsBusy() || s.process.busy()) {
        s.status.showStatus(u(texts::AnotherOperation), colours::Error);
        return Outcome::Busy;
    }
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SettingsReadout

void SettingsReadout::begin(std::vector<ProfileRecord> targets)
{
    // Resets every cursor and counter so one readout can serve a later save; records_ then
    // collects the read values in place.
    records_ = std::move(targets);
    device_ = 0;
    query_ = 0;
    failures_ = 0;
    answered_ = false;
    unanswered_.clear();
}

bool SettingsReadout::takeAnsweredDevice()
{
    // Read-and-clear, so each answered type query advances the progress bar exactly once.
    const bool answered = answered_;
    answered_ = false;
    return answered;
}

namespace {
// The profile key of the value a readout query asks for; empty for the device type.
QString valueName(int command)
{
    namespace cmd = dali::cmd;
    switch (command) {
    case cmd::QueryDeviceType: return {};
    case cmd::QueryFadeTimeRate: return QStringLiteral("Fade_time, Fade_rate");
    case cmd::QueryMinLevel: return QStringLiteral("Min");
    case cmd::QueryMaxLevel: return QStringLiteral("Max");
    case cmd::QuerySystemFailureLevel: return QStringLiteral("Sys_failure");
    case cmd::QueryPowerOnLevel: return QStringLiteral("Power_on");
    case cmd::QueryPhysicalMinimumLevel: return QStringLiteral("Phys_min");
    case cmd::QueryGroups8To15: return QStringLiteral("G8-G15");
    case cmd::QueryGroups0To7: return QStringLiteral("G0-G7");
    default: break;
    }
    // The scene queries are consecutive codes, so the offset is the scene number: QuerySceneLevel0
    // + 5 gives "Scene 5". The device type returns an empty name, which makes noteUnanswered list
    // the device with no values.
    return QStringLiteral("Scene %1").arg(command - cmd::QuerySceneLevel0);
}
} // namespace

void SettingsReadout::noteUnanswered(int address, const QString& value)
{
    // The readout finishes one device before starting the next, so only the last entry needs
    // checking to group a device's unanswered values on one line.
    if (unanswered_.empty() || unanswered_.back().first != address)
        unanswered_.emplace_back(address, QStringList{});
    if (!value.isEmpty())
        unanswered_.back().second.push_back(value);
}

QStringList SettingsReadout::unanswered() const
{
    QStringList lines;
    for (const auto& [address, values] : unanswered_) {
        QString line = QStringLiteral("Устройство A%1 не ответило").arg(address);
        if (!values.isEmpty())
            line += QStringLiteral(": ") + values.join(QStringLiteral(", "));
        lines.push_back(line);
    }
    return lines;
}

// Runs one next() to its end with a BlockingDriver; false once every device has been read.
bool SettingsReadout::step()
{
    if (done())
        return false;
    procedure::BlockingDriver(runner_).run(next());
    return !done();
}

procedure::Procedure SettingsReadout::next()
{
    if (done())
        co_return;
    const int a = records_[device_].address;
    // query_ 0 to 8 are the fixed queries and 9 to 24 the scenes (9 + 16 = QueriesPerDevice); for
    // example, query_ 12 asks QuerySceneLevel0 + 3.
    const int command = query_ == 0   ? dali::cmd::QueryDeviceType
                        : query_ == 1 ? dali::cmd::QueryFadeTimeRate
                        : query_ == 2 ? dali::cmd::QueryMinLevel
                        : query_ == 3 ? dali::cmd::QueryMaxLevel
                        : query_ == 4 ? dali::cmd::QuerySystemFailureLevel
                        : query_ == 5 ? dali::cmd::QueryPowerOnLevel
                        : query_ == 6 ? dali::cmd::QueryPhysicalMinimumLevel
                        : query_ == 7 ? dali::cmd::QueryGroups8To15
                        : query_ == 8 ? dali::cmd::QueryGroups0To7
                                      : dali::cmd::QuerySceneLevel0 + (query_ - 9);
    // A query is idempotent: when the exchange itself failed (not a silent device) it is asked
    // again, a bounded number of times.
    DaliReply reply;
    // A bus fault, an unsent frame or a cancel ends the tries at once. Any other failure is asked
    // again, up to LinkAttempts times, and the reply of the last try stands.
    for (int attempt = 0; attempt < LinkAttempts; ++attempt) {
        reply = co_await procedure::ask(procedure::Exchange::query(a, command));
        const auto kind = reply.kind();
        if (!reply.failed() || kind == DaliReply::Kind::BusFault || kind == DaliReply::Kind::NotSent
            || kind == DaliReply::Kind::Cancelled)
            break;
    }
    const std::optional<int> answer = reply.value();
    // The count is of the values the file will hold as -1 (the physical minimum is not counted):
    // a device silent to its type query loses all of them, the fade query both fade values.
    if (!answer) {
        // With SavedValuesPerDevice = 2 + 4 + 2 + 16 = 24, a device silent to its type query adds
        // 24 failures. A silent fade query adds 2 because the single reply carries both the fade
        // time and the fade rate.
        if (command == dali::cmd::QueryDeviceType)
            failures_ += SavedValuesPerDevice;
        else if (command == dali::cmd::QueryFadeTimeRate)
            failures_ += 2;
        else if (command != dali::cmd::QueryPhysicalMinimumLevel)
            ++failures_;
    }
    // Each unanswered query is also named for the save question, including the physical minimum,
    // which is not counted as a failure.
    if (!answer)
        noteUnanswered(a, valueName(command));
    // The profile file keeps an unanswered setting as -1.
    const int value = answer.value_or(-1);
    ProfileRecord& r = records_[device_];
    switch (query_) {
    case 0:
        // A silent type query skips the device's other 24 queries. Its record keeps whatever
        // settings begin() received, and answered_ stays false, so it adds no progress.
        if (value < 0) {
            // The device is written with its model name and type and no settings.
            query_ = 0;
            ++device_;
            co_return;
        }
        answered_ = true;
        break;
    case 1:
        // The reply byte holds the fade time in its high nibble and the fade rate in its low
        // nibble: 0x37 gives fade time 3 and fade rate 7.
        r.fadeTime = value < 0 ? NoValue : (value >> 4) & 0x0F;
        r.fadeRate = value < 0 ? NoValue : value & 0x0F;
        break;
    // An unanswered level is stored as -1 as it stands, which operationsFor later reads as "do not
    // write".
    case 2: r.minLevel = value; break;
    case 3: r.maxLevel = value; break;
    case 4: r.systemFailureLevel = value; break;
    case 5: r.powerOnLevel = value; break;
    case 6: r.physicalMinLevel = value; break;
    case 7: r.groupsHigh = value; break;
    case 8: r.groupsLow = value; break;
    default: r.scenes[static_cast<std::size_t>(query_ - 9)] = value; break;
    }
    ++query_;
    // After the 25th query the cursor moves to the next device; done() becomes true once device_
    // passes the last record.
    if (query_ >= QueriesPerDevice) {
        query_ = 0;
        ++device_;
    }
}

// ---------------------------------------------------------------------------------------------
// ProfileWriteBack

std::vector<ProfileWriteBack::Operation> ProfileWriteBack::operationsFor(const ProfileRecord& r)
{
    std::vector<Operation> ops;
    const std::pair<int, int> settings[] = {
        {dali::cmd::StoreDtrAsFadeTime, r.fadeTime},
        {dali::cmd::StoreDtrAsFadeRate, r.fadeRate},
        {dali::cmd::StoreDtrAsMinLevel, r.minLevel},
        {dali::cmd::StoreDtrAsMaxLevel, r.maxLevel},
        {dali::cmd::StoreDtrAsSystemFailureLevel, r.systemFailureLevel},
        {dali::cmd::StoreDtrAsPowerOnLevel, r.powerOnLevel},
    };
    // Only settings of 0 or more become StoreValue operations, so a value the save could not read
    // never overwrites the device.
    for (const auto& [command, value] : settings)
        if (value >= 0)
            ops.push_back({false, command, value});
    // Half 0 is groupsLow (groups 0 to 7) and half 1 is groupsHigh (groups 8 to 15). An answered
    // half always sends all eight commands, so the device's membership ends up exactly equal to
    // the mask.
    for (int half = 0; half < 2; ++half) {
        const int mask = half == 0 ? r.groupsLow : r.groupsHigh;
        if (mask < 0)
            continue; // a half that could not be read is neither added nor removed
        for (int bit = 0; bit < 8; ++bit) {
            const int group = half * 8 + bit;
            const bool member = (mask >> bit) & 1;
            // Relies on the add and remove codes being consecutive per group. For groupsHigh 0x05,
            // groups 8 and 10 are added and 9 and 11 to 15 are removed.
            ops.push_back({true, (member ? dali::cmd::AddToGroup0 : dali::cmd::RemoveFromGroup0) + group, 0});
        }
    }
    // Returning here leaves out every scene operation for Photix types; the fade, level and group
    // operations are already in the list.
    if (network::isPhotixType(r.type))
        return ops;
    for (int k = 0; k < SceneCount; ++k) {
        const int level = r.scenes[static_cast<std::size_t>(k)];
        if (level >= 0)
            ops.push_back({false, dali::cmd::StoreDtrAsScene0 + k, level});
    }
    return ops;
}

// Clears all results and the per-device cursor so one write-back can be reused for another load.
void ProfileWriteBack::begin(std::vector<ProfileRecord> records)
{
    records_ = std::move(records);
    device_ = 0;
    typeAsked_ = false;
    operations_.clear();
    operation_ = 0;
    written_ = 0;
    skipped_.clear();
    incomplete_.clear();
    deviceIncomplete_ = false;
    busFaultSeen_ = false;
    anySent_ = false;
    finishedDevice_ = false;
}

bool ProfileWriteBack::takeFinishedDevice()
{
    const bool finished = finishedDevice_;
    finishedDevice_ = false;
    return finished;
}

// Marks the device finished whether it was written, incomplete or skipped, so the load's progress
// moves for each one.
void ProfileWriteBack::nextDevice()
{
    ++device_;
    typeAsked_ = false;
    deviceIncomplete_ = false;
    operations_.clear();
    operation_ = 0;
    finishedDevice_ = true;
}

bool ProfileWriteBack::step()
{
    if (done())
        return false;
    procedure::BlockingDriver(runner_).run(next());
    return !done();
}

procedure::Procedure ProfileWriteBack::next()
{
    using procedure::ask;
    using procedure::Exchange;
    if (done())
        co_return;
    const ProfileRecord& r = records_[device_];
    // Each device takes two kinds of call: the first asks the type, and each later call sends one
    // operation.
    if (!typeAsked_) {
        typeAsked_ = true;
        // queryOnce is asked a single time, unlike the readout's retried queries, and a missing
        // answer goes to the user instead.
        const DaliReply type = co_await ask(Exchange::queryOnce(r.address, dali::cmd::QueryDeviceType));
        // Declining the question skips the device; accepting it writes the planned operations even
        // though the type query got no answer.
        if (!type.answered()
            && !prompts_.askYesNo({u(texts::DeviceUnavailable), u(texts::Warning), PromptIcon::Warning, true})) {
            skipped_.push_back(r.address);
            nextDevice();
            co_return;
        }
        // The device's own answer counts too: a Photix device keeps its scenes.
        ProfileRecord planned = r;
        if (type.answered() && network::isPhotixType(*type.value()))
            planned.type = *type.value();
        operations_ = operationsFor(planned);
        operation_ = 0;
    } else if (operation_ < operations_.size()) {
        // The cursor moves before the exchange, so a failed operation is not sent again; it only
        // marks the device incomplete.
        const Operation op = operations_[operation_++];
        const DaliReply reply = co_await ask(op.config ? Exchange::config(r.address, op.command)
                                                       : Exchange::storeValue(r.address, op.command, op.value));
        if (reply.kind() == DaliReply::Kind::Sent) {
            anySent_ = true;
        } else {
            if (reply.kind() == DaliReply::Kind::BusFault)
                busFaultSeen_ = true;
            // A device is listed in incomplete_ once, however many of its operations fail.
            if (!deviceIncomplete_)
                incomplete_.push_back(r.address);
            deviceIncomplete_ = true;
        }
    }
    // Also reached in the same call as the type query when operationsFor returned nothing. A
    // device counts as written only if none of its operations failed.
    if (operation_ >= operations_.size()) {
        if (!deviceIncomplete_)
            ++written_;
        nextDevice();
    }
}

// ---------------------------------------------------------------------------------------------
// Reading a file

ProfileReading readProfileFile(const QString& path, QByteArray* bytesOut)
{
    ProfileReading reading;
    const QFileInfo info(path);
    // The checks run in order, and the first failure sets the problem text and returns with no
    // profile.
    if (!info.exists()) {
        reading.problem = QStringLiteral("файл не найден");
        return reading;
    }
    if (!info.isFile()) {
        reading.problem = QStringLiteral("это не обычный файл");
        return reading;
    }
    if (info.size() > MaxProfileBytes) {
        reading.problem = QStringLiteral("файл слишком велик для профиля");
        return reading;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reading.problem = file.errorString();
        return reading;
    }
    // The read is bounded by the same limit, plus one byte, instead of relying on the size seen
    // above.
    const QByteArray bytes = file.read(MaxProfileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        reading.problem = file.errorString();
        return reading;
    }
    // The raw bytes go back to the caller; the load passes them to importIntoStore in editor mode.
    if (bytesOut)
        *bytesOut = bytes;
    return readProfileBytes(bytes);
}

// ---------------------------------------------------------------------------------------------
// ProfileSave

ProfileSave::ProfileSave(const ProfileServices& services, QObject* parent)
    : QObject(parent), s_(services), readout_(services.channel), runner_(services.channel), run_(runner_)
{
}

bool ProfileSave::start()
{
    // A second start while running reports that steps still follow and changes nothing.
    if (running_)
        return true;
    outcome_.reset();
    writtenPath_.clear();
    if (const auto refused = refusedStart<Outcome>(s_)) {
        finish(*refused);
        return false;
    }
    // In editor mode there is no readout: the store is written out straight away, and the save
    // never becomes running.
    if (s_.channel.registers().mode() == ConnectionMode::Editor) {
        finish(writeFile());
        return false;
    }
    std::vector<ProfileRecord> targets;
    // Every model address with a type becomes a target with its name and type; the settings are
    // filled in by the readout.
    for (int a = 0; a < ProfileAddressCount; ++a) {
        const network::DeviceEntry& d = s_.model.device(a);
        if (d.type == network::NoType)
            continue;
        ProfileRecord r;
        r.address = a;
        r.name = d.name;
        r.type = d.type;
        targets.push_back(r);
    }
    if (targets.empty()) {
        s_.prompts.message(u(texts::NothingToSave), u(texts::SaveErrorCaption), PromptIcon::Error);
        finish(Outcome::NothingToSave);
        return false;
    }
    // Integer division: with 3 devices each answered device adds 33, so the bar ends at 99.
    progressStep_ = 100 / static_cast<int>(targets.size());
    readout_.begin(std::move(targets));
    // The process record and busy flag are set before running_ so that finish() releases both
    // whichever way the save ends.
    s_.process.setProcess(true, u(texts::SaveProcess), true);
    s_.channel.SetBusy();
    running_ = true;
    run_.begin(reading());
    return true;
}

procedure::Procedure ProfileSave::reading()
{
    while (!readout_.done()) {
        // Checked before every query, so a cancel or a dropped connection stops the save between
        // queries and no file is written.
        if (s_.process.cancelRequested() || !gatewayMode(s_.channel.registers().mode())) {
            // Cancelled, or the connection was closed under the save: the rest cannot be read.
            finish(Outcome::Cancelled);
            co_return;
        }
        co_await readout_.next();
        // finish() may already have run during the query; the coroutine then stops without
        // touching the readout again.
        if (!running_)
            co_return;
        if (readout_.takeAnsweredDevice())
            s_.process.setProgress(s_.process.progress() + progressStep_);
    }
    complete();
}

bool ProfileSave::step()
{
    if (!running_)
        return false;
    // In the foreground a cancel is taken here, and the run is dropped before its next query. In
    // the background reading() sees the cancel itself.
    if (!run_.inBackground() && s_.process.cancelRequested()) {
        run_.drop();
        finish(Outcome::Cancelled);
        return false;
    }
    run_.step();
    // running_ is cleared by finish(), so the result turns false on the step that ends the save.
    return running_;
}

void ProfileSave::runInBackground()
{
    if (running_)
        run_.runInBackground();
}

void ProfileSave::complete()
{
    // The question names the devices and the values that did not answer.
    const QString question = QStringList{u(texts::NotAllReadHead), readout_.unanswered().join(QStringLiteral("\n\r")),
                                         u(texts::NotAllReadTail)}
                                 .join(QStringLiteral("\n\r"));
    // The question is asked only when some value went unanswered. Declining gives Declined and no
    // file.
    if (readout_.failures() > 0 && !s_.prompts.askYesNo({question, u(texts::Warning), PromptIcon::Error})) {
        finish(Outcome::Declined);
        return;
    }
    finish(writeFile());
}

void ProfileSave::runToEnd()
{
    // Each step runs one query; the loop ends when finish() clears running_.
    while (step()) {
    }
}

ProfileSave::Outcome ProfileSave::writeFile()
{
    const auto chosen = s_.prompts.proposedSaveFileName(u(texts::SaveTitle), u(texts::FileFilter),
                                                        u(texts::ProposedName));
    // A cancelled file dialog is the user's choice, not a failure to open a file.
    if (!chosen || chosen->isEmpty())
        return Outcome::NoFileChosen;
    // The extension is applied before the store export or file write, and the resulting path is
    // shown in messages.
    const QString path = withProfileExtension(*chosen);
    QString failure;
    if (s_.channel.registers().mode() == ConnectionMode::Editor) {
        failure = s_.store.exportStore(path);
    } else {
        std::array<QString, ProfileGroupCount> names;
        for (int g = 0; g < ProfileGroupCount; ++g)
            names[static_cast<std::size_t>(g)] = s_.model.groupName(g);
        // writeFileReplacing returns an empty string on success and the failure text otherwise.
        failure = writeFileReplacing(path, profileFileBytes(buildProfileDocument(readout_.records(), names)));
    }
    if (!failure.isEmpty()) {
        s_.prompts.message(u(texts::WriteFailed) + QStringLiteral("\n\r") + path + QStringLiteral("\n\r") + failure,
                           u(texts::SaveErrorCaption), PromptIcon::Error);
        return Outcome::WriteFailed;
    }
    writtenPath_ = path;
    // The unsaved-changes flag is cleared only after a file has been written.
    s_.changes.clear();
    return Outcome::Written;
}

void ProfileSave::finish(Outcome outcome)
{
    // Only a save that took the lock releases it, so refusals and editor saves leave the channel
    // and process record as they were.
    if (running_) {
        running_ = false;
        s_.channel.ClearBusy();
        s_.process.setProcess(false, QString(), false);
    }
    outcome_ = outcome;
    // The end of a save is said on the status line (failures have their message boxes).
    if (outcome == Outcome::Written)
        s_.status.showStatus(QStringLiteral("Профиль сети сохранен: %1").arg(writtenPath_));
    else if (outcome == Outcome::Cancelled)
        s_.status.showStatus(QStringLiteral("Сохранение профиля сети прервано: файл не записан"), colours::Error);
    emit finished(outcome);
}

// ---------------------------------------------------------------------------------------------
// ProfileLoad

ProfileLoad::ProfileLoad(const ProfileServices& services, QObject* parent)
    : QObject(parent), s_(services), writeBack_(services.channel, services.prompts), runner_(services.channel), run_(runner_)
{
}

bool ProfileLoad::start()
{
    if (running_)
        return true;
    outcome_.reset();
    // The lock and connection are checked before the open dialog, so a refused load shows no
    // dialog.
    if (const auto refused = refusedStart<Outcome>(s_)) {
        finish(*refused);
        return false;
    }
    const auto chosen = s_.prompts.openFileName(u(texts::OpenTitle), u(texts::FileFilter));
    if (!chosen || chosen->isEmpty()) {
        finish(Outcome::NoFileChosen);
        return false;
    }
    return load(*chosen);
}

bool ProfileLoad::startWithFile(const QString& path)
{
    if (running_)
        return true;
    outcome_.reset();
    if (const auto refused = refusedStart<Outcome>(s_)) {
        finish(*refused);
        return false;
    }
    // The same path as start() without the dialog, for a file already chosen.
    return load(path);
}

bool ProfileLoad::load(const QString& path)
{
    QByteArray bytes;
    const ProfileReading reading = readProfileFile(path, &bytes);
    // A refused file returns before any change, so the model, the group names and the store stay
    // as they were.
    if (!reading) {
        // Nothing has changed: not the model, not the group names, not the store.
        s_.prompts.message(u(texts::LoadRefused) + QStringLiteral("\n\r") + path + QStringLiteral("\n\r") +
                               reading.problem,
                           u(texts::LoadErrorCaption), PromptIcon::Error);
        finish(Outcome::Refused);
        return false;
    }
    const NetworkProfile& profile = *reading.profile;
    // The group names and, in editor mode, the store import are applied before the missing-values
    // question, so declining it keeps them. The views are rebuilt to show them.
    if (profile.groupNames) {
        for (int g = 0; g < ProfileGroupCount; ++g)
            s_.model.setGroupName(g, (*profile.groupNames)[static_cast<std::size_t>(g)]);
    }
    const ConnectionMode mode = s_.channel.registers().mode();
    if (mode == ConnectionMode::Editor)
        s_.store.importIntoStore(bytes, reading.document);
    // The question names the devices and the values the file does not hold.
    const QString missing = QStringList{u(texts::MissingValuesHead), profile.missingLines().join(QStringLiteral("\n\r")),
                                        u(texts::MissingValuesTail)}
                                .join(QStringLiteral("\n\r"));
    if (profile.missingValues() > 0 && !s_.prompts.askYesNo({missing, u(texts::Warning), PromptIcon::Error})) {
        s_.model.rebuildNetworkViews();
        finish(Outcome::Declined);
        return false;
    }
    // From here the model holds the file's devices, even if the user declines the write-back.
    applyToModel(profile);
    // Write-back is offered only in gateway modes; refusing it still counts as Loaded.
    if (!gatewayMode(mode)
        || !s_.prompts.askYesNo({u(texts::WriteBackQuestion), u(texts::WriteBackCaption), PromptIcon::Warning, true})) {
        finish(Outcome::Loaded);
        return false;
    }
    // The lock is checked again just before it is taken. If another operation holds it, the load
    // ends as Loaded without writing.
    if (s_.channel.IsBusy() || s_.process.busy()) {
        finish(Outcome::Loaded);
        return false;
    }
    // A file with no records gives a step of 0 instead of dividing by zero.
    progressStep_ = profile.records.empty() ? 0 : 100 / static_cast<int>(profile.records.size());
    writeBack_.begin(profile.records);
    s_.process.setProcess(true, u(texts::LoadProcess), true);
    s_.channel.SetBusy();
    running_ = true;
    // With no records the write-back is already done: finish releases the lock just taken and
    // reports WrittenBack.
    if (writeBack_.done()) {
        finish(Outcome::WrittenBack);
        return false;
    }
    run_.begin(writing());
    return true;
}

procedure::Procedure ProfileLoad::writing()
{
    while (!writeBack_.done()) {
        if (s_.process.cancelRequested() || !gatewayMode(s_.channel.registers().mode())) {
            finish(Outcome::Cancelled);
            co_return;
        }
        co_await writeBack_.next();
        if (!running_)
            co_return;
        // The views are rebuilt after each finished device, so the model shows progress while the
        // write-back runs.
        if (writeBack_.takeFinishedDevice()) {
            s_.process.setProgress(s_.process.progress() + progressStep_);
            s_.model.rebuildNetworkViews();
        }
    }
    finish(Outcome::WrittenBack);
}

void ProfileLoad::applyToModel(const NetworkProfile& profile)
{
    network::NetworkModel& m = s_.model;
    // Every address is emptied first, so a device missing from the file does not survive from the
    // previous list.
    m.setCursor(0);
    m.clearPresence(false); // a new list: the pages let go of what they read
    for (int a = 0; a < ProfileAddressCount; ++a)
        m.device(a) = network::DeviceEntry{};
    for (const ProfileRecord& r : profile.records) {
        network::DeviceEntry& d = m.device(r.address);
        d.present = true;
        d.address = r.address;
        d.type = r.type;
        d.name = r.name;
        d.groups = static_cast<std::uint32_t>(r.modelGroups());
        m.setSavedName(r.address, r.name);
    }
    // The names from the file are shown instead of default names.
    m.setUseDefaultNames(false);
    m.rebuildNetworkViews();
}

bool ProfileLoad::step()
{
    if (!running_)
        return false;
    // Unlike the save, a dropped connection is also caught here in the foreground, not only a
    // cancel.
    if (!run_.inBackground() && (s_.process.cancelRequested() || !gatewayMode(s_.channel.registers().mode()))) {
        run_.drop();
        finish(Outcome::Cancelled);
        return false;
    }
    run_.step();
    return running_;
}

void ProfileLoad::runInBackground()
{
    if (running_)
        run_.runInBackground();
}

void ProfileLoad::runToEnd()
{
    while (step()) {
    }
}

void ProfileLoad::finish(Outcome outcome)
{
    // Only a running load releases the lock and rebuilds the views; write-back results from a
    // previous run are still read below.
    if (running_) {
        running_ = false;
        s_.channel.ClearBusy();
        s_.process.setProcess(false, QString(), false);
        s_.model.rebuildNetworkViews();
    }
    outcome_ = outcome;
    // The end of a load is said on the status line, with the devices skipped by the user.
    QString skipped;
    // The skipped addresses are appended to the status text: 3 and 17 give "; пропущены: A3, A17".
    for (int a : writeBack_.skipped())
        skipped += (skipped.isEmpty() ? QStringLiteral("; пропущены: A") : QStringLiteral(", A")) + QString::number(a);
    // Only Loaded, WrittenBack and Cancelled are reported on the status line; the other outcomes
    // had their own message, or none.
    switch (outcome) {
    case Outcome::Loaded: s_.status.showStatus(QStringLiteral("Профиль сети загружен")); break;
    case Outcome::WrittenBack:
        s_.status.showStatus(
            QStringLiteral("Профиль сети загружен и записан в устройства (%1)").arg(writeBack_.written()) + skipped);
        break;
    case Outcome::Cancelled:
        s_.status.showStatus(QStringLiteral("Загрузка профиля прервана: записано устройств %1").arg(writeBack_.written())
                                 + skipped,
                             colours::Error);
        break;
    default: break;
    }
    emit finished(outcome);
}

} // namespace brisa::profiles
