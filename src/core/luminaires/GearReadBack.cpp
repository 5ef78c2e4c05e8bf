/*
 * Checks a store by reading it back. checkStored lays the answers of a GearReading over a copy of
 * the wanted settings and compares the two. storeCheckText turns the result into the status line.
 * GearReadBack wraps a GearReadout, so its steps run first and result() then calls checkStored on
 * whatever was read.
 */
#include "core/luminaires/GearReadBack.h"

#include "core/luminaires/LuminaireTexts.h"

namespace brisa::luminaires {

StoreCheck checkStored(const GearSettings& wanted, const GearReading& found)
{
    // A value that did not answer keeps the wanted one, so that it never counts as a difference.
    StoreCheck check;
    GearSettings read = wanted;
    const auto take = [&check](const std::optional<int>& value, int& into, const char* key) {
        if (value)
            into = *value;
        else
            check.unanswered << QString::fromLatin1(key);
    };
    if (found.fadeByte) {
        // Time is the high nibble and rate the low nibble minus one, plus one again: 0x47 gives
        // time 4 and rate 7; a rate nibble of 0 reads back as 1.
        read.fadeTime = *found.fadeTime();
        read.fadeRate = *found.fadeRateIndex() + 1;
    } else {
        check.unanswered << QStringLiteral("Fade_time") << QStringLiteral("Fade_rate");
    }
    take(found.maxLevel, read.maxLevel, "Max_level");
    take(found.minLevel, read.minLevel, "Min_level");
    take(found.systemFailureLevel, read.systemFailureLevel, "Sys_failure_level");
    take(found.powerOnLevel, read.powerOnLevel, "Power_on_level");
    // The low byte holds groups 0..7 and the high byte groups 8..15: a high byte of 0x05 sets
    // groups 8 and 10.
    const std::pair<const std::optional<int>*, int> groupBytes[] = {{&found.groupsLow, 0}, {&found.groupsHigh, 8}};
    for (const auto& [byte, first] : groupBytes) {
        if (!*byte) {
            // An unanswered group byte is named by its range, "Groups_8-15", not group by group as
            // differences are.
            check.unanswered << QStringLiteral("Groups_%1-%2").arg(first).arg(first + 7);
            continue;
        }
        for (int bit = 0; bit < 8; ++bit)
            read.groups[static_cast<std::size_t>(first + bit)] = ((**byte >> bit) & 1) != 0;
    }
    for (int n = 0; n < SceneCount; ++n) {
        const auto i = static_cast<std::size_t>(n);
        if (found.scenes[i])
            read.scenes[i] = *found.scenes[i];
        else
            check.unanswered << QStringLiteral("Scene_%1").arg(n);
    }
    // Unanswered values were left equal to wanted, so they can never show up here.
    check.differences = compareSettings(wanted, read);
    return check;
}

QString storeCheckText(int address, const StoreCheck& check)
{
    if (check.stored())
        return QString::fromUtf8(texts::StoreDone).arg(address);
    QStringList keys;
    for (const SettingDifference& d : check.differences)
        keys << d.key;
    // Not stored yet with no differences means the unanswered list is non-empty, so only it is
    // named.
    if (keys.isEmpty())
        return QString::fromUtf8(texts::StoreUnanswered).arg(address).arg(check.unanswered.join(QStringLiteral(", ")));
    // Differing keys come first; the unanswered ones are appended only when there are any.
    QString text = QString::fromUtf8(texts::StoreDiffers).arg(address).arg(keys.join(QStringLiteral(", ")));
    if (!check.unanswered.isEmpty())
        text += QString::fromUtf8(texts::StoreAlsoUnanswered).arg(check.unanswered.join(QStringLiteral(", ")));
    return text;
}

GearReadBack::GearReadBack(DaliChannel& channel, int address, int deviceType, const GearSettings& wanted, int retries)
    : readout_(channel, address, deviceType, retries)
    , wanted_(wanted)
{
}

} // namespace brisa::luminaires
