/*
 * Keeps the editor's offline device store: a profile JSON document held in memory, its serialised
 * bytes in bytes_, and a store file chosen by openStoreTest. The three edit methods each check
 * ready_ and find the device element in the root array by its "Address" string. They change the
 * in-memory document and then call commit, which serialises the whole document and writes it over
 * the file. When that write fails, a copy taken before the change is put back, so document_ and
 * bytes_ still agree. Queries read the same document and turn its string values into DALI answers,
 * giving no answer where a value is missing or out of range.
 */
#include "core/profiles/OfflineDeviceStore.h"

#include "core/dali/DaliFrames.h"
#include "core/platform/DataFolder.h"
#include "core/profiles/NetworkProfile.h"
#include "core/platform/StatusLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brisa::profiles {

namespace {

// Opens the file for reading and writing, creating it when it does not exist; only regular
// files are used.
bool openOrCreate(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadWrite);
}

// Maps the DTR-store commands to the element's member name. Every other command gives nullptr, and
// storeSetting then tries it as a scene or group command.
const char* settingKey(int command)
{
    switch (command) {
    case dali::cmd::StoreDtrAsMaxLevel: return "Max";
    case dali::cmd::StoreDtrAsMinLevel: return "Min";
    case dali::cmd::StoreDtrAsSystemFailureLevel: return "Sys_failure";
    case dali::cmd::StoreDtrAsPowerOnLevel: return "Power_on";
    case dali::cmd::StoreDtrAsFadeTime: return "Fade_time";
    case dali::cmd::StoreDtrAsFadeRate: return "Fade_rate";
    default: return nullptr;
    }
}

// Query commands answered straight from one member. nullptr sends storeQuery on to its composite
// cases: fade, scenes and groups.
const char* queryKey(int command)
{
    switch (command) {
    case dali::cmd::QueryDeviceType: return "Type";
    case dali::cmd::QueryPhysicalMinimumLevel: return "Phys_min";
    case dali::cmd::QueryMaxLevel: return "Max";
    case dali::cmd::QueryMinLevel: return "Min";
    case dali::cmd::QueryPowerOnLevel: return "Power_on";
    case dali::cmd::QuerySystemFailureLevel: return "Sys_failure";
    default: return nullptr;
    }
}

} // namespace

OfflineDeviceStore::Paths OfflineDeviceStore::defaultPaths()
{
    // The primary path comes from dataFilePath. The fallback is made absolute against the working
    // directory at this call, so a later change of directory does not move it.
    return {dataFilePath(QString::fromLatin1(FileName)), QDir::current().absoluteFilePath(QString::fromLatin1(FallbackFileName))};
}

// The document starts as the empty profile and ready_ stays false; no file is touched until
// openStoreTest runs.
OfflineDeviceStore::OfflineDeviceStore(StatusLine* status, Paths paths)
    : status_(status), paths_(std::move(paths)), document_(emptyProfileDocument())
{
}

// The primary path is tried again on every call, so the store goes back to it once it becomes
// usable. fallbackReported_ keeps the status message to one per store object.
int OfflineDeviceStore::openStoreTest()
{
    if (openOrCreate(paths_.primary)) {
        path_ = paths_.primary;
        ready_ = true;
        return 0;
    }
    if (openOrCreate(paths_.fallback)) {
        path_ = paths_.fallback;
        ready_ = true;
        if (status_ && !fallbackReported_) {
            fallbackReported_ = true;
            status_->showStatus(QStringLiteral("Папка данных недоступна: редактор хранит сеть в %1").arg(path_),
                                colours::Error);
        }
        return 0;
    }
    ready_ = false;
    path_.clear();
    return -2;
}

// Runs the full open test each time, which may switch path_ between the two files.
bool OfflineDeviceStore::isStoreReady() { return openStoreTest() == 0; }

int OfflineDeviceStore::resetStore()
{
    const int result = openStoreTest();
    if (result != 0)
        return result;
    const JsonValue empty = emptyProfileDocument();
    const QByteArray bytes = profileFileBytes(empty);
    // Nothing in memory changes unless the write succeeds. On failure the store is marked not
    // ready and -2 is returned.
    if (!writeFileReplacing(path_, bytes).isEmpty()) {
        ready_ = false;
        return -2;
    }
    document_ = empty;
    bytes_ = bytes;
    return 0;
}

int OfflineDeviceStore::importIntoStore(const QByteArray& fileBytes, const JsonValue& document)
{
    const int result = openStoreTest();
    if (result != 0)
        return result;
    // The caller's bytes are written as given rather than re-serialised from document, so the file
    // keeps the imported layout. document_ and bytes_ change only after the write succeeds.
    if (!writeFileReplacing(path_, fileBytes).isEmpty())
        return NotAvailable;
    document_ = document;
    bytes_ = fileBytes;
    return 0;
}

QString OfflineDeviceStore::exportStore(const QString& path) const
{
    if (!ready_)
        return QStringLiteral("хранилище редактора недоступно");
    // bytes_ holds what this object last wrote to the store file, so the copy matches it without
    // serialising again.
    return writeFileReplacing(path, bytes_);
}

// Returns the first element of the root array whose "Address" string reads as this address.
// nullptr comes back for addresses outside 0..ProfileAddressCount-1, for a missing or non-array
// root, and when no element matches.
const JsonValue* OfflineDeviceStore::element(int address) const
{
    if (address < 0 || address >= ProfileAddressCount)
        return nullptr;
    const JsonValue* devices = document_.member(QString::fromUtf8(texts::RootKey));
    if (!devices || !devices->isArray())
        return nullptr;
    for (const JsonValue& e : devices->items) {
        const JsonValue* a = e.member(QStringLiteral("Address"));
        if (a && a->isString() && profileNumber(a->text, false) == address)
            return &e;
    }
    return nullptr;
}

JsonValue* OfflineDeviceStore::element(int address)
{
    // Reuses the const lookup and casts away const on its result; the element lives in document_,
    // which this non-const overload may change.
    return const_cast<JsonValue*>(static_cast<const OfflineDeviceStore*>(this)->element(address));
}

bool OfflineDeviceStore::storeHasDevice(int address) const { return ready_ && element(address) != nullptr; }

// bytes_ is replaced only after the file write succeeds, so it keeps matching the file. The undo
// closure must bring document_ back to the state bytes_ describes.
int OfflineDeviceStore::commit(const std::function<void()>& undo)
{
    QByteArray bytes = profileFileBytes(document_);
    if (!writeFileReplacing(path_, bytes).isEmpty()) {
        undo();
        return NotAvailable;
    }
    bytes_ = std::move(bytes);
    return Done;
}

int OfflineDeviceStore::storeSetName(int address, const QString& name)
{
    if (!ready_)
        return NotAvailable;
    if (!element(address))
        return NoSuchDevice;
    // The whole element is copied, so the undo also restores member order, which replace changes
    // by moving Name to the end.
    JsonValue previous = *element(address);
    element(address)->replace(QStringLiteral("Name"), JsonValue::string(name));
    // The lambda captures by reference; commit calls it before this function returns, so previous
    // and address are still alive.
    return commit([&] { *element(address) = std::move(previous); });
}

int OfflineDeviceStore::storeSetGroupName(int group, const QString& name)
{
    if (!ready_)
        return NotAvailable;
    // A group outside 0..ProfileGroupCount-1 is answered NotEmulated rather than as a missing
    // device.
    if (group < 0 || group >= ProfileGroupCount)
        return NotEmulated;
    JsonValue* devices = document_.member(QString::fromUtf8(texts::RootKey));
    if (!devices || !devices->isArray())
        return NotAvailable;
    // The whole document is copied because every device element may change.
    JsonValue previous = document_;
    const QString key = groupKey(group);
    for (JsonValue& e : devices->items) {
        if (!e.isObject())
            continue;
        JsonValue* g = e.member(key);
        // A device with no object for this group gets one with Presence "0", so naming a group
        // never makes a device a member.
        if (!g || !g->isObject()) {
            JsonValue fresh = JsonValue::object();
            fresh.append(QStringLiteral("Presence"), JsonValue::string(QStringLiteral("0")));
            e.replace(key, std::move(fresh));
            g = e.member(key);
        }
        g->replace(QStringLiteral("Name"), JsonValue::string(name));
    }
    return commit([&] { document_ = std::move(previous); });
}

int OfflineDeviceStore::storeSetting(int address, int command, int value)
{
    if (!ready_)
        return NotAvailable;
    if (!element(address))
        return NoSuchDevice;
    QString key;
    // The text defaults to the value in decimal; the group branches overwrite it with "1" or "0"
    // and ignore value.
    QString text = QString::number(value);
    QString groupMember;
    if (const char* k = settingKey(command)) {
        key = QString::fromLatin1(k);
    } else if (command >= dali::cmd::StoreDtrAsScene0 && command < dali::cmd::StoreDtrAsScene0 + SceneCount) {
        // Example: StoreDtrAsScene0 + 5 writes the member sceneKey(5).
        key = sceneKey(command - dali::cmd::StoreDtrAsScene0);
    } else if (command >= dali::cmd::AddToGroup0 && command < dali::cmd::AddToGroup0 + ProfileGroupCount) {
        // Example: AddToGroup0 + 3 sets Presence "1" in the object under groupKey(3).
        key = groupKey(command - dali::cmd::AddToGroup0);
        text = QStringLiteral("1");
    } else if (command >= dali::cmd::RemoveFromGroup0 && command < dali::cmd::RemoveFromGroup0 + ProfileGroupCount) {
        key = groupKey(command - dali::cmd::RemoveFromGroup0);
        text = QStringLiteral("0");
    } else {
        return NotEmulated;
    }
    // Only this device's element changes: it alone is kept for taking the change back.
    JsonValue& e = *element(address);
    JsonValue previous = e;
    // Commands in this span store membership as the Presence member of a group object, not as a
    // plain member of the element.
    if (command >= dali::cmd::AddToGroup0 && command < dali::cmd::RemoveFromGroup0 + ProfileGroupCount) {
        JsonValue* g = e.member(key);
        if (!g || !g->isObject()) {
            // The group number is recovered from whichever command block the command lies in. A
            // newly made group object takes the default name that fileGroupName gives for that
            // group.
            const int group = command >= dali::cmd::RemoveFromGroup0 ? command - dali::cmd::RemoveFromGroup0
                                                                     : command - dali::cmd::AddToGroup0;
            JsonValue fresh = JsonValue::object();
            fresh.append(QStringLiteral("Name"), JsonValue::string(fileGroupName(group, {})));
            e.replace(key, std::move(fresh));
            g = e.member(key);
        }
        g->replace(QStringLiteral("Presence"), JsonValue::string(text));
    } else {
        e.replace(key, JsonValue::string(text));
    }
    return commit([&] { *element(address) = std::move(previous); });
}

// A missing or non-string member gives no value. Otherwise the text goes through profileNumber,
// with maskAllowed passed on.
std::optional<int> OfflineDeviceStore::value(const JsonValue& e, const QString& key, bool maskAllowed) const
{
    const JsonValue* v = e.member(key);
    if (!v || !v->isString())
        return std::nullopt;
    return profileNumber(v->text, maskAllowed);
}

std::optional<int> OfflineDeviceStore::groupsQuery(const JsonValue& e, int first) const
{
    int mask = 0;
    // Bit k of the answer is group first + k. If any of the eight groups is missing, is not an
    // object or lacks a readable Presence, the whole byte is unknown. Example: Presence "1", "0",
    // "1" and then "0" for the rest gives 5.
    for (int k = 0; k < 8; ++k) {
        const JsonValue* g = e.member(groupKey(first + k));
        if (!g || !g->isObject())
            return std::nullopt;
        const auto presence = value(*g, QStringLiteral("Presence"), false);
        if (!presence)
            return std::nullopt;
        // "-1": the group could not be read when the profile was saved. Whether the device is a
        // member is not known, so the query has no answer rather than a guessed bit.
        if (*presence < 0)
            return std::nullopt;
        if (*presence != 0)
            mask |= 1 << k;
    }
    return mask;
}

std::optional<int> OfflineDeviceStore::storeQuery(int address, int command)
{
    if (!ready_)
        return std::nullopt;
    const JsonValue* e = element(address);
    if (!e)
        return std::nullopt;
    // A value outside one byte (a damaged store) is no answer rather than a wrong one.
    auto byteOrNone = [](std::optional<int> v) { return v && *v >= 0 && *v <= 255 ? v : std::nullopt; };
    // Status and actual level are always answered 0, whatever the element holds.
    if (command == dali::cmd::QueryStatus || command == dali::cmd::QueryActualLevel)
        return 0;
    if (const char* k = queryKey(command))
        return byteOrNone(value(*e, QString::fromLatin1(k), true));
    if (command == dali::cmd::QueryFadeTimeRate) {
        const auto time = value(*e, QStringLiteral("Fade_time"), false);
        const auto rate = value(*e, QStringLiteral("Fade_rate"), false);
        // "-1" is no value: the pair is no answer rather than a fade of 15.
        if (!time || !rate || *time < 0 || *rate < 0)
            return std::nullopt;
        // Example: Fade_time 3 and Fade_rate 7 give 0x37 = 55. Only the low four bits of each are
        // kept.
        return ((*time & 15) << 4) | (*rate & 15);
    }
    // Scene levels are read with mask values allowed and must then fit in one byte.
    if (command >= dali::cmd::QuerySceneLevel0 && command < dali::cmd::QuerySceneLevel0 + SceneCount)
        return byteOrNone(value(*e, sceneKey(command - dali::cmd::QuerySceneLevel0), true));
    if (command == dali::cmd::QueryGroups0To7)
        return groupsQuery(*e, 0);
    if (command == dali::cmd::QueryGroups8To15)
        return groupsQuery(*e, 8);
    return std::nullopt;
}

} // namespace brisa::profiles
