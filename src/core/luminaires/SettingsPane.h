#pragma once

#include "core/luminaires/GearSettings.h"

#include <QString>

#include <array>
#include <optional>
#include <variant>

namespace brisa {
class Prompts;
class StatusLine;
} // namespace brisa

namespace brisa::luminaires {

struct GearReading;

// The four level track bars of the pane.
enum class Level { Min, Max, SystemFailure, PowerOn };

// The settings pane of the luminaire page as values and rules, without widgets: the fade boxes,
// the four level track bars with their ranges (the physical minimum read last is the lower bound
// of MIN and MAX), the sixteen group boxes and the sixteen scene fields. A value the luminaire
// did not answer is empty (nullopt, or an empty scene text) until the user or a paste sets it,
// and a copy, a save or a store refuses to use it.
class SettingsPane {
public:
    static constexpr int FadeTimeItems = 16;
    static constexpr int FadeRateItems = 15;

    int lowerBound(Level level) const;
    int upperBound(Level level) const;
    // The readout's physical minimum: the lower bound of MIN and MAX; positions below it move up.
    void setPhysicalMinimum(int value);

    std::optional<int> level(Level level) const { return levels_[index(level)]; }
    // Set by the program (readout, paste): clamped to the track bar's range, no coupling.
    void setLevel(Level level, std::optional<int> value);
    // Moved by the user: MIN above MAX jumps to 255 (MASK); MAX below MIN is pulled up to MIN
    // (at most 254). Returns the position the bar ends at.
    int moveLevel(Level level, int position);

    std::optional<int> fadeTime() const { return fadeTime_; }
    std::optional<int> fadeRateIndex() const { return fadeRateIndex_; }
    void setFadeTime(std::optional<int> index);
    void setFadeRateIndex(std::optional<int> index);

    std::optional<bool> group(int g) const { return groups_[static_cast<std::size_t>(g)]; }
    void setGroup(int g, std::optional<bool> member) { groups_[static_cast<std::size_t>(g)] = member; }

    const QString& sceneText(int n) const { return scenes_[static_cast<std::size_t>(n)]; }
    // A change of scene field n. A value of 256 or more is replaced by "254" and the message
    // "Введите значение яркости от 0 до 254. 255 - Маска" is due (returns false); else true.
    bool editScene(int n, const QString& text);
    // Silver text: the field holds 255 (MASK).
    bool sceneIsMask(int n) const { return sceneText(n) == QLatin1String("255"); }

    // Puts a readout into the pane as read (physical minimum first, then levels, fade, groups,
    // scenes); unanswered values become empty, an unanswered physical minimum bounds nothing.
    // An empty reading clears the pane.
    void show(const GearReading& reading);
    // Puts `part` of the settings into the pane as they are (clamped to the ranges only).
    void paste(const GearSettings& settings, SettingsPart part);

    // What is wrong with the pane for a copy, a save or a store: the first value not read or not
    // valid, as a message for the user.
    struct Problem {
        QString text;
        int scene = -1; // the scene field at fault, or -1
    };
    // The pane's values, checked completely before anything is used.
    std::variant<GearSettings, Problem> settings() const;

private:
    static std::size_t index(Level level) { return static_cast<std::size_t>(level); }

    int physicalMinimum_ = -1; // -1: not read yet
    std::array<std::optional<int>, 4> levels_{};
    std::optional<int> fadeTime_;
    std::optional<int> fadeRateIndex_;
    std::array<std::optional<bool>, GroupCount> groups_{};
    std::array<QString, SceneCount> scenes_{};
};

// Copy, paste, factory settings and the .bls files over the pane and the clipboard, with their
// status texts and messages. Every action returns whether it changed what it acts on.
class PaneActions {
public:
    PaneActions(SettingsPane& pane, SettingsClipboard& clipboard, Prompts& prompts, StatusLine& status)
        : pane_(pane), clipboard_(clipboard), prompts_(prompts), status_(status)
    {
    }

    // The pane into the clipboard ("Настройки светильника скопированы"); refused with a message
    // while a value of the pane is not known.
    bool copy();
    // `part` of the clipboard into the pane ("Настройки светильника загружены"); nothing when
    // the clipboard is empty.
    bool paste(SettingsPart part);
    // The factory set into the clipboard and the whole pane.
    void factory();
    // The save dialog, then the pane into the file; the clipboard is emptied.
    bool saveFile();
    // The open dialog, then the whole file into the clipboard and `part` into the pane. A file
    // that cannot be taken is refused with a message naming the line; nothing changes.
    bool loadFile(SettingsPart part);

    // Shows the pane's problem as a message box.
    void showProblem(const SettingsPane::Problem& problem);

private:
    SettingsPane& pane_;
    SettingsClipboard& clipboard_;
    Prompts& prompts_;
    StatusLine& status_;
};

} // namespace brisa::luminaires
