/*
 * Converts and compares GearSettings. The group flags turn into a bit mask and back, one bit per
 * group. copyPart copies one named part of one settings value into another, compareSettings lists
 * each value that differs by key and display name, and parseSettingsPart maps a part name to its
 * SettingsPart.
 */
#include "core/luminaires/GearSettings.h"

namespace brisa::luminaires {

std::uint16_t GearSettings::groupMask() const
{
    std::uint16_t mask = 0;
    for (int g = 0; g < GroupCount; ++g)
        if (groups[static_cast<std::size_t>(g)])
            mask = static_cast<std::uint16_t>(mask | (1u << g));
    return mask;
}

void GearSettings::setGroupMask(std::uint16_t mask)
{
    for (int g = 0; g < GroupCount; ++g)
        groups[static_cast<std::size_t>(g)] = ((mask >> g) & 1u) != 0;
}

void copyPart(const GearSettings& from, SettingsPart part, GearSettings& to)
{
    // Fields outside the chosen part keep their values in `to`.
    switch (part) {
    case SettingsPart::All:
        to = from;
        break;
    case SettingsPart::Basic:
        to.fadeTime = from.fadeTime;
        to.fadeRate = from.fadeRate;
        to.maxLevel = from.maxLevel;
        to.minLevel = from.minLevel;
        to.systemFailureLevel = from.systemFailureLevel;
        to.powerOnLevel = from.powerOnLevel;
        break;
    case SettingsPart::Groups:
        to.groups = from.groups;
        break;
    case SettingsPart::Scenes:
        to.scenes = from.scenes;
        break;
    }
}

// Gives text such as "max level: 254 -> 200".
QString SettingDifference::text() const { return QStringLiteral("%1: %2 -> %3").arg(name).arg(wanted).arg(found); }

std::vector<SettingDifference> compareSettings(const GearSettings& wanted, const GearSettings& found)
{
    std::vector<SettingDifference> out;
    // Differences are appended in this fixed order: the basic values, then groups, then scenes.
    const auto compare = [&out](const QString& key, const QString& name, int a, int b) {
        if (a != b)
            out.push_back({key, name, a, b});
    };
    compare(QStringLiteral("Fade_time"), QStringLiteral("fade time"), wanted.fadeTime, found.fadeTime);
    compare(QStringLiteral("Fade_rate"), QStringLiteral("fade rate"), wanted.fadeRate, found.fadeRate);
    compare(QStringLiteral("Max_level"), QStringLiteral("max level"), wanted.maxLevel, found.maxLevel);
    compare(QStringLiteral("Min_level"), QStringLiteral("min level"), wanted.minLevel, found.minLevel);
    compare(QStringLiteral("Sys_failure_level"), QStringLiteral("system failure level"), wanted.systemFailureLevel,
            found.systemFailureLevel);
    compare(QStringLiteral("Power_on_level"), QStringLiteral("power on level"), wanted.powerOnLevel,
            found.powerOnLevel);
    // Group flags are compared as 0 and 1, so "group 3: 1 -> 0" means group 3 was wanted but did
    // not read back.
    for (int g = 0; g < GroupCount; ++g)
        compare(QStringLiteral("Group_%1").arg(g), QStringLiteral("group %1").arg(g),
                wanted.groups[static_cast<std::size_t>(g)], found.groups[static_cast<std::size_t>(g)]);
    for (int n = 0; n < SceneCount; ++n)
        compare(QStringLiteral("Scene_%1").arg(n), QStringLiteral("scene %1").arg(n),
                wanted.scenes[static_cast<std::size_t>(n)], found.scenes[static_cast<std::size_t>(n)]);
    return out;
}

// Only these four lower-case words match, exactly; "All" or an empty text gives an empty result.
std::optional<SettingsPart> parseSettingsPart(const QString& text)
{
    if (text == QLatin1String("all"))
        return SettingsPart::All;
    if (text == QLatin1String("basic"))
        return SettingsPart::Basic;
    if (text == QLatin1String("groups"))
        return SettingsPart::Groups;
    if (text == QLatin1String("scenes"))
        return SettingsPart::Scenes;
    return std::nullopt;
}

} // namespace brisa::luminaires
