#pragma once

#include "core/profiles/ProfileJson.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace brisa::profiles {

inline constexpr int ProfileAddressCount = 64;
inline constexpr int ProfileGroupCount = 16;
inline constexpr int SceneCount = 16;
inline constexpr int NoValue = -1;

// Texts of the profile functions.
namespace texts {
inline constexpr const char* RootKey = "DALI Devices";
inline constexpr const char* UnnamedGroupPrefix = "Группа №";
inline constexpr const char* Mask = "MASK";
inline constexpr const char* FileFilter = "Профиль сети DALI (*.dnp)";
inline constexpr const char* Extension = ".dnp";
inline constexpr const char* ProposedName = "profile";
inline constexpr const char* SaveTitle = "Сохранить профиль сети DALI";
inline constexpr const char* OpenTitle = "Открыть профиль сети DALI";
inline constexpr const char* SaveProcess = "Сохранение профиля";
inline constexpr const char* LoadProcess = "Загрузка профиля";
inline constexpr const char* SaveErrorCaption = "Ошибка сохранения";
inline constexpr const char* NothingToSave = "Нет объектов для сохранения\n\rПрофиль не сохранен";
inline constexpr const char* Warning = "Предупреждение";
inline constexpr const char* NotAllRead = "Не все настройки удалось считать!\n\rПродолжить сохранение? ";
// The two lines of NotAllRead, with the devices and values that did not answer between them.
inline constexpr const char* NotAllReadHead = "Не все настройки удалось считать!";
inline constexpr const char* NotAllReadTail = "Продолжить сохранение? ";
// The load's question: the head, the devices and their missing values (one line each), the tail.
inline constexpr const char* MissingValuesHead = "В профиле пропущены некоторые настройки!";
inline constexpr const char* MissingValuesTail = "Продолжить загрузку профиля без них? ";
inline constexpr const char* WriteBackQuestion =
    "Загрузить параметры из файла в устройства?\n\rЭто может занять несколько минут";
inline constexpr const char* WriteBackCaption = "Загрузка параметров";
inline constexpr const char* DeviceUnavailable = "Устройство недоступно\n\rВсе равно загрузить параметры из профиля?";
inline constexpr const char* UnsavedQuestion = "Профиль сети изменен. Сохранить профиль сети перед выходом?";
inline constexpr const char* UnsavedCaption = "Профиль сети не сохранен";
// The program's own texts for what the profile functions refuse.
inline constexpr const char* LoadErrorCaption = "Ошибка загрузки профиля";
inline constexpr const char* LoadRefused = "Профиль сети не загружен:";
inline constexpr const char* WriteFailed = "Не удалось записать профиль сети:";
inline constexpr const char* AnotherOperation = "Дождитесь окончания текущей операции";
} // namespace texts

// One device of a profile, as the save reads it from the line and the load reads it from the
// file. Every number is -1 when there is no value (the query failed or the file said so).
struct ProfileRecord {
    QString name;
    int address = NoValue;
    int type = NoValue;
    int fadeTime = NoValue;
    int fadeRate = NoValue;
    int minLevel = NoValue;
    int maxLevel = NoValue;
    int systemFailureLevel = NoValue;
    int powerOnLevel = NoValue;
    int physicalMinLevel = NoValue; // informative: never written to a device
    int groupsLow = NoValue;        // groups 0-7, byte mask
    int groupsHigh = NoValue;       // groups 8-15, byte mask
    std::array<int, SceneCount> scenes = filledScenes();

    // The group mask for the model: both halves when both have a value, else 0.
    int modelGroups() const;
    // Values the load counts as missing: address, type, the six settings, the scenes and the
    // two group halves below 0 (the physical minimum is not counted).
    int missingValues() const;
    // The file's names of those values: "Type", "Power_on", "G0-G7", "Scene 3".
    QStringList missingNames() const;

    friend bool operator==(const ProfileRecord&, const ProfileRecord&) = default;

private:
    static std::array<int, SceneCount> filledScenes()
    {
        std::array<int, SceneCount> s{};
        s.fill(NoValue);
        return s;
    }
};

// A whole profile: the devices in file order and the names of the 16 groups as the file gives
// them (empty for an unnamed group; absent when the file holds no device).
struct NetworkProfile {
    std::vector<ProfileRecord> records;
    std::optional<std::array<QString, ProfileGroupCount>> groupNames;

    int missingValues() const;
    // One line per device with missing values: "A30: Power_on, Scene 3" (at most `lines`, then
    // "... и ещё устройств: N").
    QStringList missingLines(int lines = 10) const;
    const ProfileRecord* recordAt(int address) const;
};

// What reading a profile gives: the profile and the parsed document, or the first problem.
struct ProfileReading {
    std::optional<NetworkProfile> profile;
    JsonValue document;
    QString problem; // empty when the profile was read
    explicit operator bool() const { return profile.has_value(); }
};

// The group's name as written to a file: its name, or "Группа №k" when it has none.
QString fileGroupName(int group, const QString& name);
// The group's name as read from a file: "Группа №k" (exactly) gives an empty name.
QString modelGroupName(int group, const QString& fileName);

// The key of group k ("G5") and scene k ("Scene 5").
QString groupKey(int group);
QString sceneKey(int scene);

// Reads a value of a profile or the store: the decimal text, "MASK" as 255 when maskAllowed.
std::optional<int> profileNumber(const QString& text, bool maskAllowed);

// Checks and converts a parsed document. Refused (with the first problem, naming the element
// and the member): no "DALI Devices" array, more than 64 devices, an element that is not an
// object or lacks a member, a value that is not a text or not a number, a number out of range,
// an address outside 0..63 or an address given twice.
ProfileReading readProfileDocument(const JsonValue& document);
// The file's bytes: UTF-8 (a byte-order mark is skipped), one JSON document.
ProfileReading readProfileBytes(const QByteArray& bytes);

// The document of a profile: records in the order given (the caller passes them in ascending
// address), the members in the file's fixed order, every value a text.
JsonValue buildProfileDocument(const std::vector<ProfileRecord>& records,
                               const std::array<QString, ProfileGroupCount>& groupNames);
// The device object of one record.
JsonValue deviceObject(const ProfileRecord& record, const std::array<QString, ProfileGroupCount>& groupNames);
// The document with no device.
JsonValue emptyProfileDocument();

// The file's bytes: UTF-8 byte-order mark, the document on one line, CR LF.
QByteArray profileFileBytes(const JsonValue& document);

// "net" -> "net.dnp"; "net.DNP" -> "net.DNP.dnp" (the extension is compared exactly).
QString withProfileExtension(const QString& path);

// Writes the bytes to a temporary file in the target's folder and renames it over the target:
// the old file stays whole when anything fails. Returns an empty string or the reason.
QString writeFileReplacing(const QString& path, const QByteArray& bytes);

} // namespace brisa::profiles
