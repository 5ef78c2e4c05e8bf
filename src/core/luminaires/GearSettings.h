#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace brisa::luminaires {

inline constexpr int GroupCount = 16;
inline constexpr int SceneCount = 16;
inline constexpr int Mask = 255;

// The storable settings of one luminaire: what the store sequence writes, what the clipboard
// holds and what a .bls file carries. Values are DALI values: fade rate 1..15, levels 0..255 with
// 255 = MASK.
struct GearSettings {
    int fadeTime = 4;
    int fadeRate = 7;
    int maxLevel = 254;
    int minLevel = 0;
    int systemFailureLevel = 254;
    int powerOnLevel = 254;
    std::array<bool, GroupCount> groups{};
    std::array<int, SceneCount> scenes = filledScenes();

    // The factory set: fade time 4, fade rate 7, maximum 254, minimum 0, system failure and
    // power-on 254, every scene 255, no group.
    static GearSettings factory() { return {}; }

    std::uint16_t groupMask() const;
    void setGroupMask(std::uint16_t mask);

    friend bool operator==(const GearSettings&, const GearSettings&) = default;

private:
    static std::array<int, SceneCount> filledScenes()
    {
        std::array<int, SceneCount> s{};
        s.fill(Mask);
        return s;
    }
};

// One value that reads back otherwise than it was written.
struct SettingDifference {
    QString key;  // "Max_level", "Group_3", "Scene_5"
    QString name; // "max level", "group 3", "scene 5"
    int wanted = 0;
    int found = 0;
    QString text() const; // "max level: 200 -> 254"
    friend bool operator==(const SettingDifference&, const SettingDifference&) = default;
};

// The values that differ, in store order.
std::vector<SettingDifference> compareSettings(const GearSettings& wanted, const GearSettings& found);

// Which part of the settings a paste or a file load takes.
enum class SettingsPart { All, Basic, Groups, Scenes };

// Copies `part` of `from` into `to`.
void copyPart(const GearSettings& from, SettingsPart part, GearSettings& to);

// "all", "basic", "groups", "scenes" (command line).
std::optional<SettingsPart> parseSettingsPart(const QString& text);

// The luminaire settings clipboard: empty at start and after a file save; filled by copy,
// factory settings and file load; a paste leaves it as it is.
class SettingsClipboard {
public:
    bool empty() const { return !content_; }
    const std::optional<GearSettings>& content() const { return content_; }
    void fill(const GearSettings& settings) { content_ = settings; }
    void clear() { content_.reset(); }

private:
    std::optional<GearSettings> content_;
};

} // namespace brisa::luminaires
