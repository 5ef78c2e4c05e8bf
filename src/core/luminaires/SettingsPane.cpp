/*
 * Holds the luminaire settings form as values that may be unread, and the actions that move them
 * between the form, the clipboard, files and readouts. SettingsPane keeps levels, fade indices and
 * groups as optionals and scenes as text, clamped to bounds that depend on the physical minimum.
 * show fills it from a readout, paste from stored settings, and settings() turns it back into
 * GearSettings or a Problem naming the first gap. PaneActions wires copy, paste, factory, save and
 * load to the clipboard, the bls file functions, prompts and the status line.
 */
#include "core/luminaires/SettingsPane.h"

#include "core/luminaires/BlsFile.h"
#include "core/luminaires/GearReadout.h"
#include "core/luminaires/LuminaireTexts.h"
#include "core/platform/Prompts.h"
#include "core/platform/Colours.h"
#include "core/platform/StatusLine.h"

#include <algorithm>

namespace brisa::luminaires {

int SettingsPane::lowerBound(Level level) const
{
    switch (level) {
    // A physical minimum of -1 means none is known; then MIN may not go below 1 and MAX below 0,
    // otherwise both start at the physical minimum.
    case Level::Min: return physicalMinimum_ >= 0 ? physicalMinimum_ : 1;
    case Level::Max: return physicalMinimum_ >= 0 ? physicalMinimum_ : 0;
    case Level::SystemFailure:
    case Level::PowerOn: return 0;
    }
    return 0;
}

// Only MAX stops at 254; the other levels may reach 255 (MASK).
int SettingsPane::upperBound(Level level) const { return level == Level::Max ? 254 : 255; }

void SettingsPane::setPhysicalMinimum(int value)
{
    physicalMinimum_ = std::clamp(value, 0, 254);
    // Re-clamps the stored MIN and MAX to the new bounds; an unread value stays unread. Example: a
    // physical minimum of 40 turns a MIN of 10 into 40.
    for (Level l : {Level::Min, Level::Max})
        setLevel(l, level(l));
}

void SettingsPane::setLevel(Level level, std::optional<int> value)
{
    if (value)
        value = std::clamp(*value, lowerBound(level), upperBound(level));
    levels_[index(level)] = value;
}

int SettingsPane::moveLevel(Level level, int position)
{
    int p = std::clamp(position, lowerBound(level), upperBound(level));
    const auto min = this->level(Level::Min);
    const auto max = this->level(Level::Max);
    // Slider rule: MIN dragged above MAX becomes 255 (MASK); MAX dragged below MIN takes MIN's
    // value, at most 254. Example: MAX 100, MIN dragged to 150 gives MIN 255; MIN 120, MAX dragged
    // to 80 gives MAX 120.
    if (level == Level::Min && max && p > *max)
        p = 255;
    else if (level == Level::Max && min && p < *min)
        p = std::min(*min, upperBound(Level::Max));
    // Unlike setLevel this always stores a value, so a drag turns an unread level into a known
    // one.
    levels_[index(level)] = p;
    return p;
}

void SettingsPane::setFadeTime(std::optional<int> index)
{
    // No index, or one outside the box, leaves the field unread, which settings() then reports.
    fadeTime_ = index && *index >= 0 && *index < FadeTimeItems ? index : std::nullopt;
}

void SettingsPane::setFadeRateIndex(std::optional<int> index)
{
    fadeRateIndex_ = index && *index >= 0 && *index < FadeRateItems ? index : std::nullopt;
}

bool SettingsPane::editScene(int n, const QString& text)
{
    QString& field = scenes_[static_cast<std::size_t>(n)];
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // Digits only reach here; a number too long to convert is above 255 as well.
    if ((ok && value >= 256) || (!ok && !text.isEmpty())) {
        // A rejected entry is not kept: the field becomes "254" and false is returned; empty text
        // is kept and only settings() refuses it.
        field = QStringLiteral("254");
        return false;
    }
    field = text;
    return true;
}

void SettingsPane::show(const GearReading& r)
{
    // A physical minimum that did not answer bounds nothing: never the one of an earlier readout.
    if (r.physicalMinimum) {
        // The physical minimum is set before the levels, so the new readout's levels are clamped
        // to its own bounds.
        setPhysicalMinimum(*r.physicalMinimum);
    } else {
        physicalMinimum_ = -1;
        for (Level l : {Level::Min, Level::Max})
            setLevel(l, level(l));
    }
    setLevel(Level::Min, r.minLevel);
    setLevel(Level::Max, r.maxLevel);
    setLevel(Level::PowerOn, r.powerOnLevel);
    setLevel(Level::SystemFailure, r.systemFailureLevel);
    setFadeTime(r.fadeTime());
    setFadeRateIndex(r.fadeRateIndex());
    for (int g = 0; g < GroupCount; ++g) {
        const auto& byte = g < 8 ? r.groupsLow : r.groupsHigh;
        // Groups 0..7 come from the low byte and 8..15 from the high one: group 10 is bit 2 of
        // groupsHigh. An unanswered byte leaves all eight of its groups unread.
        groups_[static_cast<std::size_t>(g)] = byte ? std::optional<bool>(((*byte >> (g % 8)) & 1) != 0) : std::nullopt;
    }
    for (int n = 0; n < SceneCount; ++n) {
        const auto& level = r.scenes[static_cast<std::size_t>(n)];
        // An unanswered scene shows as empty text, which settings() refuses until a value is
        // typed.
        scenes_[static_cast<std::size_t>(n)] = level ? QString::number(*level) : QString();
    }
}

void SettingsPane::paste(const GearSettings& s, SettingsPart part)
{
    if (part == SettingsPart::All || part == SettingsPart::Basic) {
        setFadeTime(s.fadeTime);
        // The pane holds the fade rate as a box index, one less than the DALI rate: rate 7 is
        // index 6, and rate 0 gives -1 and so an unread field.
        setFadeRateIndex(s.fadeRate - 1);
        setLevel(Level::Max, s.maxLevel);
        setLevel(Level::Min, s.minLevel);
        setLevel(Level::SystemFailure, s.systemFailureLevel);
        setLevel(Level::PowerOn, s.powerOnLevel);
    }
    // Parts other than the chosen one keep what the pane already showed.
    if (part == SettingsPart::All || part == SettingsPart::Groups)
        for (int g = 0; g < GroupCount; ++g)
            groups_[static_cast<std::size_t>(g)] = s.groups[static_cast<std::size_t>(g)];
    if (part == SettingsPart::All || part == SettingsPart::Scenes)
        for (int n = 0; n < SceneCount; ++n)
            scenes_[static_cast<std::size_t>(n)] = QString::number(s.scenes[static_cast<std::size_t>(n)]);
}

std::variant<GearSettings, SettingsPane::Problem> SettingsPane::settings() const
{
    const auto notRead = [](const QString& what) {
        return Problem{QStringLiteral("Значение «%1» не считано со светильника. Считайте светильник "
                                      "или задайте значение.")
                           .arg(what)};
    };
    GearSettings s;
    // Checks run in store order and stop at the first gap, so one problem is reported at a time.
    if (!fadeTime_)
        return notRead(QStringLiteral("FADE TIME"));
    if (!fadeRateIndex_)
        return notRead(QStringLiteral("FADE RATE"));
    s.fadeTime = *fadeTime_;
    s.fadeRate = *fadeRateIndex_ + 1;
    const std::pair<Level, const char*> levels[] = {{Level::Max, "MAX Level"},
                                                    {Level::Min, "MIN Level"},
                                                    {Level::SystemFailure, "SYS. FAILURE"},
                                                    {Level::PowerOn, "POWER ON"}};
    for (const auto& [which, name] : levels)
        if (!level(which))
            return notRead(QString::fromLatin1(name));
    s.maxLevel = *level(Level::Max);
    s.minLevel = *level(Level::Min);
    s.systemFailureLevel = *level(Level::SystemFailure);
    s.powerOnLevel = *level(Level::PowerOn);
    for (int g = 0; g < GroupCount; ++g) {
        if (!groups_[static_cast<std::size_t>(g)])
            return notRead(QStringLiteral("Группа %1").arg(g));
        s.groups[static_cast<std::size_t>(g)] = *groups_[static_cast<std::size_t>(g)];
    }
    for (int n = 0; n < SceneCount; ++n) {
        bool ok = false;
        const int value = scenes_[static_cast<std::size_t>(n)].toInt(&ok);
        // The scene problem also carries the scene number n; empty or non-numeric text fails toInt
        // here.
        if (!ok || value < 0 || value > 255)
            return Problem{QStringLiteral("Сцена %1: %2").arg(n).arg(QString::fromUtf8(texts::SceneRange)), n};
        s.scenes[static_cast<std::size_t>(n)] = value;
    }
    return s;
}

void PaneActions::showProblem(const SettingsPane::Problem& problem)
{
    prompts_.message(problem.text, QString::fromUtf8(texts::BadValueCaption), PromptIcon::Information);
}

bool PaneActions::copy()
{
    const auto settings = pane_.settings();
    // On a problem the clipboard keeps its earlier content.
    if (const auto* problem = std::get_if<SettingsPane::Problem>(&settings)) {
        showProblem(*problem);
        return false;
    }
    clipboard_.fill(std::get<GearSettings>(settings));
    status_.showStatus(QString::fromUtf8(texts::Copied));
    return true;
}

bool PaneActions::paste(SettingsPart part)
{
    // An empty clipboard returns false with no status message and leaves the pane as it is.
    if (clipboard_.empty())
        return false;
    pane_.paste(*clipboard_.content(), part);
    status_.showStatus(QString::fromUtf8(texts::Pasted));
    return true;
}

void PaneActions::factory()
{
    clipboard_.fill(GearSettings::factory());
    // The clipboard holds the factory set afterwards, so a later paste repeats it.
    pane_.paste(*clipboard_.content(), SettingsPart::All);
    status_.showStatus(QString::fromUtf8(texts::Copied));
}

bool PaneActions::saveFile()
{
    // The file name is asked first; the form is checked only once a name was given.
    const auto chosen = prompts_.proposedSaveFileName(QString::fromUtf8(texts::SaveTitle),
                                                      QString::fromUtf8(texts::FileFilter),
                                                      QString::fromUtf8(texts::DefaultFileName));
    if (!chosen || chosen->isEmpty()) {
        status_.showStatus(QString::fromUtf8(texts::SaveFailed), colours::Error);
        return false;
    }
    const auto settings = pane_.settings();
    if (const auto* problem = std::get_if<SettingsPane::Problem>(&settings)) {
        showProblem(*problem);
        status_.showStatus(QString::fromUtf8(texts::SaveFailed), colours::Error);
        return false;
    }
    const QString fileName = bls::withExtension(*chosen);
    const QString failure = bls::save(fileName, std::get<GearSettings>(settings));
    if (!failure.isEmpty()) {
        prompts_.message(QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, failure), QString(),
                         PromptIcon::Error);
        status_.showStatus(QString::fromUtf8(texts::SaveFailed), colours::Error);
        return false;
    }
    // Emptied after a save, so paste does nothing until the next copy, factory set or load.
    clipboard_.clear();
    status_.showStatus(QString::fromUtf8(texts::Saved));
    return true;
}

bool PaneActions::loadFile(SettingsPart part)
{
    const auto chosen = prompts_.openFileName(QString::fromUtf8(texts::OpenTitle), QString::fromUtf8(texts::FileFilter));
    if (!chosen || chosen->isEmpty())
        return false;
    const auto loaded = bls::load(*chosen);
    if (const auto* problem = std::get_if<bls::Problem>(&loaded)) {
        prompts_.message(QStringLiteral("Файл %1 не является файлом настроек светильника.\n%2")
                             .arg(*chosen, bls::describe(*problem)),
                         QString::fromUtf8(texts::BadValueCaption), PromptIcon::Warning);
        return false;
    }
    // The whole loaded set goes into the clipboard even when only `part` is pasted, so a later
    // paste of another part still takes it from this file.
    clipboard_.fill(std::get<GearSettings>(loaded));
    pane_.paste(*clipboard_.content(), part);
    status_.showStatus(QString::fromUtf8(texts::Loaded));
    return true;
}

} // namespace brisa::luminaires
