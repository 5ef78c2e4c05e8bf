/*
 * Converts DALI network profiles between their JSON document form and ProfileRecord values, and
 * reads and writes the profile file's bytes. Reading decodes UTF-8 bytes, parses the JSON, then
 * checks each element with ElementReader; the first problem stops everything and is reported with
 * a one-based element number. Writing builds the same members in a fixed order, with every value
 * stored as a text. The Settings table gives the read, the write and the missing-value report one
 * shared member order.
 */
#include "core/profiles/NetworkProfile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <set>

namespace brisa::profiles {

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// The six settings and the physical minimum, in the order of the file, with their largest
// value: fade time and rate are 4-bit DALI values (0..15), the levels bytes.
struct SettingMember {
    // The member's key in the file.
    const char* key;
    // Pointer to the record member that receives the value.
    int ProfileRecord::*field;
    // Inclusive upper bound. Every setting also accepts NoValue as its lower bound.
    int max;
};
// The order here is the order deviceObject writes the members and missingNames lists them.
// Phys_min sits last and is skipped by missingNames.
constexpr SettingMember Settings[] = {
    {"Fade_time", &ProfileRecord::fadeTime, 15},
    {"Fade_rate", &ProfileRecord::fadeRate, 15},
    {"Min", &ProfileRecord::minLevel, 255},
    {"Max", &ProfileRecord::maxLevel, 255},
    {"Sys_failure", &ProfileRecord::systemFailureLevel, 255},
    {"Power_on", &ProfileRecord::powerOnLevel, 255},
    {"Phys_min", &ProfileRecord::physicalMinLevel, 255},
};

// Reads one element of the array; the first problem ends it.
class ElementReader {
public:
    // Keeps a reference to the element, so the parsed document must outlive the reader. The index
    // is used only in messages.
    ElementReader(const JsonValue& element, int index) : e_(element), index_(index) {}

    // Empty while reading succeeds; holds only the first problem met.
    QString problem;

    // A missing member is reported with its parent's key prefixed when `where` is given, e.g. a
    // group's "Name".
    const JsonValue* memberOf(const JsonValue& object, const QString& key, const QString& where)
    {
        const JsonValue* v = object.member(key);
        if (!v)
            fail(where.isEmpty() ? QStringLiteral("нет поля \"%1\"").arg(key)
                                 : QStringLiteral("поле \"%1\": нет поля \"%2\"").arg(where, key));
        return v;
    }

    // Numbers must be written as JSON strings; a bare JSON number is refused here.
    std::optional<QString> text(const JsonValue& object, const QString& key, const QString& where = {})
    {
        const JsonValue* v = memberOf(object, key, where);
        if (!v)
            return std::nullopt;
        if (!v->isString()) {
            fail(QStringLiteral("поле \"%1\": значение не в кавычках").arg(path(where, key)));
            return std::nullopt;
        }
        return v->text;
    }

    // Reads the member as text, converts it with profileNumber, then checks the inclusive range.
    // For example, "Fade_time": "16" fails with max 15, while "-1" passes wherever min is NoValue.
    std::optional<int> number(const QString& key, int min, int max, bool maskAllowed = false)
    {
        const auto t = text(e_, key);
        if (!t)
            return std::nullopt;
        const auto n = profileNumber(*t, maskAllowed);
        if (!n) {
            fail(QStringLiteral("поле \"%1\": \"%2\" не число").arg(key, *t));
            return std::nullopt;
        }
        if (*n < min || *n > max) {
            fail(QStringLiteral("поле \"%1\": %2 вне диапазона %3...%4").arg(key).arg(*n).arg(min).arg(max));
            return std::nullopt;
        }
        return n;
    }

    // Returns the record; group names go to `names`.
    std::optional<ProfileRecord> read(std::array<QString, ProfileGroupCount>& names)
    {
        if (!e_.isObject()) {
            fail(QStringLiteral("элемент не является объектом"));
            return std::nullopt;
        }
        ProfileRecord r;
        // The address has no NoValue option, so every record read has an address from 0 to 63.
        const auto address = number(QStringLiteral("Address"), 0, ProfileAddressCount - 1);
        if (!address)
            return std::nullopt;
        r.address = *address;
        const auto type = number(QStringLiteral("Type"), NoValue, 255);
        if (!type)
            return std::nullopt;
        r.type = *type;
        const auto name = text(e_, QStringLiteral("Name"));
        if (!name)
            return std::nullopt;
        r.name = *name;
        // Reads Phys_min as well, even though it is never counted as missing.
        for (const SettingMember& s : Settings) {
            const auto v = number(QString::fromLatin1(s.key), NoValue, s.max);
            if (!v)
                return std::nullopt;
            r.*s.field = *v;
        }
        // Both halves start at 0 so that present groups can be ORed in as bits.
        r.groupsLow = 0;
        r.groupsHigh = 0;
        for (int k = 0; k < ProfileGroupCount; ++k) {
            const QString key = groupKey(k);
            const JsonValue* g = memberOf(e_, key, {});
            if (!g)
                return std::nullopt;
            if (!g->isObject()) {
                fail(QStringLiteral("поле \"%1\": значение не является объектом").arg(key));
                return std::nullopt;
            }
            const auto groupName = text(*g, QStringLiteral("Name"), key);
            if (!groupName)
                return std::nullopt;
            const auto presence = text(*g, QStringLiteral("Presence"), key);
            if (!presence)
                return std::nullopt;
            // Groups 0-7 go to groupsLow and 8-15 to groupsHigh, bit k % 8. For example, G10 "1"
            // sets bit 2 of groupsHigh, adding 4.
            int& half = k < 8 ? r.groupsLow : r.groupsHigh;
            const int bit = 1 << (k % 8);
            // A single "-1" makes the whole half unknown, and the check below keeps later "1"s in
            // that half from setting bits.
            if (*presence == QLatin1String("-1")) {
                half = NoValue;
            } else if (*presence == QLatin1String("1")) {
                if (half != NoValue)
                    half |= bit;
            } else if (*presence != QLatin1String("0")) {
                fail(QStringLiteral("поле \"%1/Presence\": \"%2\" вместо \"1\", \"0\" или \"-1\"").arg(key, *presence));
                return std::nullopt;
            }
            names[static_cast<std::size_t>(k)] = modelGroupName(k, *groupName);
        }
        for (int k = 0; k < SceneCount; ++k) {
            // Scenes alone accept "MASK", which is read as 255.
            const auto v = number(sceneKey(k), NoValue, 255, true);
            if (!v)
                return std::nullopt;
            r.scenes[static_cast<std::size_t>(k)] = *v;
        }
        return r;
    }

private:
    static QString path(const QString& where, const QString& key)
    {
        return where.isEmpty() ? key : where + QLatin1Char('/') + key;
    }
    // Only the first failure is kept, since callers stop at the first nullopt. The element number
    // is one-based.
    void fail(const QString& what)
    {
        if (problem.isEmpty())
            problem = QStringLiteral("элемент №%1: %2").arg(index_ + 1).arg(what);
    }

    const JsonValue& e_;
    int index_;
};

// Every value is written as a JSON string; numbers become decimal text, so -1 is written as "-1"
// and reads back as NoValue.
JsonValue text(const QString& t) { return JsonValue::string(t); }
JsonValue number(int v) { return JsonValue::string(QString::number(v)); }

} // namespace

// For example, groupsHigh 1 and groupsLow 128 give 256 + 128 = 384. If either half is unknown the
// result is 0, not a partial mask.
int ProfileRecord::modelGroups() const
{
    if (groupsLow < 0 || groupsHigh < 0)
        return 0;
    return (groupsHigh << 8) | groupsLow;
}

int ProfileRecord::missingValues() const
{
    int missing = 0;
    for (int v : {address, type, fadeTime, fadeRate, minLevel, maxLevel, systemFailureLevel, powerOnLevel, groupsLow,
                  groupsHigh})
        missing += v < 0 ? 1 : 0;
    for (int s : scenes)
        missing += s < 0 ? 1 : 0;
    return missing;
}

// The physical minimum is left out, matching missingValues(). The two group halves are named as
// ranges, since a file's "-1" marks a whole half.
QStringList ProfileRecord::missingNames() const
{
    QStringList names;
    if (address < 0)
        names << QStringLiteral("Address");
    if (type < 0)
        names << QStringLiteral("Type");
    for (const SettingMember& m : Settings)
        if (m.field != &ProfileRecord::physicalMinLevel && this->*m.field < 0)
            names << QString::fromLatin1(m.key);
    if (groupsLow < 0)
        names << QStringLiteral("G0-G7");
    if (groupsHigh < 0)
        names << QStringLiteral("G8-G15");
    for (int k = 0; k < SceneCount; ++k)
        if (scenes[static_cast<std::size_t>(k)] < 0)
            names << QStringLiteral("Scene %1").arg(k);
    return names;
}

// Only devices that have missing values take a line. Once `lines` lines exist, further devices are
// just counted for the closing summary line.
QStringList NetworkProfile::missingLines(int lines) const
{
    QStringList out;
    int more = 0;
    for (const ProfileRecord& r : records) {
        const QStringList names = r.missingNames();
        if (names.isEmpty())
            continue;
        if (out.size() < lines) {
            // Records filled from the line may have no address; they are shown as "A--".
            const QString who = r.address >= 0 ? QStringLiteral("A%1").arg(r.address) : QStringLiteral("A--");
            out << who + QStringLiteral(": ") + names.join(QStringLiteral(", "));
        } else {
            ++more;
        }
    }
    if (more > 0)
        out << QStringLiteral("... и ещё устройств: %1").arg(more);
    return out;
}

int NetworkProfile::missingValues() const
{
    int missing = 0;
    for (const ProfileRecord& r : records)
        missing += r.missingValues();
    return missing;
}

// Linear search; the first record with that address wins. Addresses read from a file are unique.
const ProfileRecord* NetworkProfile::recordAt(int address) const
{
    for (const ProfileRecord& r : records)
        if (r.address == address)
            return &r;
    return nullptr;
}

QString fileGroupName(int group, const QString& name)
{
    // Together with modelGroupName this round-trips: an empty name is written as the prefix plus
    // the group number, and reading that back gives an empty name again.
    return name.isEmpty() ? u(texts::UnnamedGroupPrefix) + QString::number(group) : name;
}

QString modelGroupName(int group, const QString& fileName)
{
    // Compared exactly, so a name with any other number or extra spaces is kept as given.
    return fileName == u(texts::UnnamedGroupPrefix) + QString::number(group) ? QString() : fileName;
}

QString groupKey(int group) { return QStringLiteral("G%1").arg(group); }
QString sceneKey(int scene) { return QStringLiteral("Scene %1").arg(scene); }

std::optional<int> profileNumber(const QString& text, bool maskAllowed)
{
    if (maskAllowed && text == QLatin1String(texts::Mask))
        return 255;
    // Decimal digits with an optional minus sign, nothing else (no blanks, no plus, no hex).
    const qsizetype start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    // An empty text or a lone "-" fails here. The nine-digit limit keeps toInt within int range.
    // For example, "0012" gives 12, while "1234567890" and "+5" are refused.
    if (text.size() <= start || text.size() - start > 9)
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return std::nullopt;
    return text.toInt();
}

ProfileReading readProfileDocument(const JsonValue& document)
{
    ProfileReading reading;
    // A root that is not an object is reported the same way as a missing array.
    const JsonValue* devices = document.isObject() ? document.member(u(texts::RootKey)) : nullptr;
    if (!devices || !devices->isArray()) {
        reading.problem = QStringLiteral("нет массива \"%1\"").arg(u(texts::RootKey));
        return reading;
    }
    // The size is checked before any element is read, so more than 64 elements are refused even if
    // all of them are valid.
    if (devices->items.size() > static_cast<std::size_t>(ProfileAddressCount)) {
        reading.problem = QStringLiteral("устройств в профиле %1, допускается не более %2")
                              .arg(devices->items.size())
                              .arg(ProfileAddressCount);
        return reading;
    }
    NetworkProfile profile;
    // Maps each address to the index of the element that first used it, or -1, so a duplicate can
    // name both elements.
    std::array<int, ProfileAddressCount> firstAt{};
    firstAt.fill(-1);
    for (std::size_t i = 0; i < devices->items.size(); ++i) {
        std::array<QString, ProfileGroupCount> names;
        ElementReader reader(devices->items[i], static_cast<int>(i));
        auto record = reader.read(names);
        if (!record) {
            reading.problem = reader.problem;
            return reading;
        }
        int& first = firstAt[static_cast<std::size_t>(record->address)];
        if (first >= 0) {
            reading.problem = QStringLiteral("элемент №%1: адрес %2 уже задан в элементе №%3")
                                  .arg(i + 1)
                                  .arg(record->address)
                                  .arg(first + 1);
            return reading;
        }
        first = static_cast<int>(i);
        profile.records.push_back(std::move(*record));
        // With no elements, groupNames stays absent.
        profile.groupNames = names; // every element carries the names; the last one read stands
    }
    reading.profile = std::move(profile);
    // The parsed document is returned together with the profile.
    reading.document = document;
    return reading;
}

ProfileReading readProfileBytes(const QByteArray& bytes)
{
    // A leading byte-order mark is skipped before decoding.
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    // The stateless decoder reports invalid UTF-8 through hasError() after the call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(view);
    if (decoder.hasError()) {
        ProfileReading reading;
        reading.problem = QStringLiteral("файл не является текстом UTF-8");
        return reading;
    }
    QString problem;
    const auto document = parseJson(text, &problem);
    if (!document) {
        ProfileReading reading;
        reading.problem = QStringLiteral("файл не является документом JSON: %1").arg(problem);
        return reading;
    }
    return readProfileDocument(*document);
}

JsonValue deviceObject(const ProfileRecord& r, const std::array<QString, ProfileGroupCount>& groupNames)
{
    JsonValue o = JsonValue::object();
    o.append(QStringLiteral("Address"), number(r.address));
    o.append(QStringLiteral("Type"), number(r.type));
    o.append(QStringLiteral("Name"), text(r.name));
    for (const SettingMember& s : Settings)
        o.append(QString::fromLatin1(s.key), number(r.*s.field));
    for (int k = 0; k < ProfileGroupCount; ++k) {
        const int half = k < 8 ? r.groupsLow : r.groupsHigh;
        // An unknown half is written as "-1" for all eight of its groups, which reads back as the
        // same unknown half.
        const QString presence =
            half < 0 ? QStringLiteral("-1") : ((half >> (k % 8)) & 1 ? QStringLiteral("1") : QStringLiteral("0"));
        JsonValue g = JsonValue::object();
        g.append(QStringLiteral("Name"), text(fileGroupName(k, groupNames[static_cast<std::size_t>(k)])));
        g.append(QStringLiteral("Presence"), text(presence));
        o.append(groupKey(k), std::move(g));
    }
    for (int k = 0; k < SceneCount; ++k)
        o.append(sceneKey(k), number(r.scenes[static_cast<std::size_t>(k)]));
    return o;
}

JsonValue buildProfileDocument(const std::vector<ProfileRecord>& records,
                               const std::array<QString, ProfileGroupCount>& groupNames)
{
    JsonValue devices = JsonValue::array();
    for (const ProfileRecord& r : records)
        devices.items.push_back(deviceObject(r, groupNames));
    JsonValue root = JsonValue::object();
    root.append(u(texts::RootKey), std::move(devices));
    return root;
}

JsonValue emptyProfileDocument()
{
    JsonValue root = JsonValue::object();
    root.append(u(texts::RootKey), JsonValue::array());
    return root;
}

QByteArray profileFileBytes(const JsonValue& document)
{
    // The byte-order mark comes first, then the document as writeJson appends it, then CR LF.
    QByteArray bytes("\xEF\xBB\xBF");
    writeJson(document, bytes);
    bytes += "\r\n";
    return bytes;
}

QString withProfileExtension(const QString& path)
{
    // The check is case-sensitive, so "x.DNP" gains a second extension.
    return path.endsWith(QLatin1String(texts::Extension), Qt::CaseSensitive) ? path
                                                                             : path + QLatin1String(texts::Extension);
}

QString writeFileReplacing(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file; only commit() replaces the target.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // On a short write, cancelWriting() makes commit() leave the old file in place. The reason is
    // read before cancelling.
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    // An empty string means the file was replaced.
    return {};
}

} // namespace brisa::profiles
