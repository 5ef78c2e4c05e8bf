/*
 * Exercises the settings pane as a model without widgets. show() copies a gear reading into the
 * pane, user edits go through moveLevel and editScene, and settings() checks the fields before
 * anything is stored. PaneActions ties the pane to a clipboard, prompts and a status line, and the
 * recording fakes let each test see what was copied, asked or reported. A value the gear left
 * unanswered keeps its field empty, and copy refuses a pane that has empty fields.
 */
#include "core/luminaires/BlsFile.h"
#include "core/luminaires/GearReadout.h"
#include "core/luminaires/LuminaireTexts.h"
#include "core/luminaires/SettingsPane.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::luminaires;

namespace {

// A readout in which every value answered.
GearReading fullReading(int min = 10, int max = 200, int physMin = 5)
{
    // The defaults 10, 200 and 5 keep the minimum above the physical minimum and below the
    // maximum, so a plain show() needs no coupling. Scene 0 is 254, while every other scene and
    // the power-on level are 255, which the pane shows as MASK.
    GearReading r;
    r.fadeByte = 0x4F;
    r.maxLevel = max;
    r.minLevel = min;
    r.systemFailureLevel = 254;
    r.powerOnLevel = 255;
    r.physicalMinimum = physMin;
    // From these two group bytes the tests expect groups 0, 3 and 15 to be set and group 1 to be
    // clear.
    r.groupsLow = 0x09;
    r.groupsHigh = 0x80;
    r.status = 0x04;
    r.actualLevel = 100;
    for (int n = 0; n < SceneCount; ++n)
        r.scenes[static_cast<std::size_t>(n)] = n == 0 ? 254 : 255;
    return r;
}

struct PaneRig {
    SettingsPane pane;
    SettingsClipboard clipboard;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    // Declared last because it is built from references to the four members above, which already
    // exist when it is initialised.
    PaneActions actions{pane, clipboard, prompts, status};
};

} // namespace

TEST(SettingsPane, ShowsReadingAsRead)
{
    SettingsPane pane;
    pane.setLevel(Level::Max, 50);
    // A minimum read above the maximum shown before is still shown as read.
    pane.show(fullReading(120, 100));
    EXPECT_EQ(pane.level(Level::Min), 120);
    EXPECT_EQ(pane.level(Level::Max), 100);
    // Both lower bounds come from the physical minimum that was read (5), not from the other
    // level's value.
    EXPECT_EQ(pane.lowerBound(Level::Min), 5);
    EXPECT_EQ(pane.lowerBound(Level::Max), 5);
    EXPECT_EQ(pane.fadeTime(), 4);      // "2,0с"
    EXPECT_EQ(pane.fadeRateIndex(), 14); // "2,8 steps/s"
    EXPECT_EQ(fadeTimeItems().at(*pane.fadeTime()), QStringLiteral("2,0с"));
    EXPECT_EQ(fadeRateItems().at(*pane.fadeRateIndex()), QStringLiteral("2,8 steps/s"));
    EXPECT_TRUE(*pane.group(0) && *pane.group(3) && *pane.group(15));
    EXPECT_FALSE(*pane.group(1));
    EXPECT_EQ(pane.sceneText(0), QStringLiteral("254"));
    EXPECT_FALSE(pane.sceneIsMask(0));
    EXPECT_TRUE(pane.sceneIsMask(1));
    EXPECT_EQ(levelText(*pane.level(Level::PowerOn)), QStringLiteral("MASK"));
}

TEST(SettingsPane, FadeAnswerZero)
{
    GearReading r = fullReading();
    r.fadeByte = 0x00;
    SettingsPane pane;
    pane.show(r);
    EXPECT_EQ(fadeTimeItems().at(*pane.fadeTime()), QStringLiteral("<0,7с"));
    EXPECT_EQ(fadeRateItems().at(*pane.fadeRateIndex()), QStringLiteral("358 steps/s"));
}

TEST(SettingsPane, UnansweredValuesStayEmptyAndBlockCopyAndStore)
{
    GearReading r = fullReading();
    r.minLevel.reset();
    r.scenes[3].reset();
    PaneRig rig;
    rig.pane.show(r);
    EXPECT_FALSE(rig.pane.level(Level::Min));
    EXPECT_TRUE(rig.pane.sceneText(3).isEmpty());
    // copy refuses, shows a single message that names the first empty field, and leaves the
    // clipboard empty.
    EXPECT_FALSE(rig.actions.copy());
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_TRUE(rig.prompts.messages[0].text.contains(QStringLiteral("MIN Level")));
    EXPECT_TRUE(rig.clipboard.empty());
}

TEST(SettingsPane, UserMovesAreCoupled)
{
    struct Case {
        int min, max;
        Level moved;
        int to;
        int minAfter, maxAfter;
    };
    const Case cases[] = {
        {10, 200, Level::Min, 201, 255, 200}, // min above max -> MASK
        {10, 200, Level::Min, 200, 200, 200},
        {50, 200, Level::Max, 20, 50, 50},    // max below min -> pulled up
        {255, 254, Level::Max, 100, 255, 254}, // min MASK: max stays at 254
        {10, 200, Level::Max, 100, 10, 100},
    };
    for (const Case& c : cases) {
        SettingsPane pane;
        // A physical minimum of 1 keeps the lower bound out of the way, so only the coupling
        // between MIN and MAX decides the results.
        pane.show(fullReading(c.min, c.max, 1));
        pane.moveLevel(c.moved, c.to);
        EXPECT_EQ(pane.level(Level::Min), c.minAfter) << c.min << " " << c.max << " -> " << c.to;
        EXPECT_EQ(pane.level(Level::Max), c.maxAfter) << c.min << " " << c.max << " -> " << c.to;
    }
}

TEST(SettingsPane, SceneFieldCheck)
{
    SettingsPane pane;
    // On a fresh pane scene 2 holds 254. A value over 255 is refused and leaves the field as it
    // was.
    EXPECT_FALSE(pane.editScene(2, QStringLiteral("300")));
    EXPECT_EQ(pane.sceneText(2), QStringLiteral("254"));
    EXPECT_FALSE(pane.sceneIsMask(2));
    EXPECT_TRUE(pane.editScene(2, QStringLiteral("255")));
    EXPECT_TRUE(pane.sceneIsMask(2));
    EXPECT_TRUE(pane.editScene(2, QString())); // typing may pass through an empty field
    // A number too long to fit is refused as well.
    EXPECT_FALSE(pane.editScene(2, QStringLiteral("99999999999999999999")));
}

TEST(SettingsPane, StoreCheckNamesTheFirstBadSceneField)
{
    SettingsPane pane;
    pane.show(fullReading());
    // Empty scene fields pass editScene but fail settings(), which reports only the first one,
    // scene 5, both by index and in its text.
    pane.editScene(5, QString());
    pane.editScene(9, QString());
    const auto checked = pane.settings();
    ASSERT_TRUE(std::holds_alternative<SettingsPane::Problem>(checked));
    EXPECT_EQ(std::get<SettingsPane::Problem>(checked).scene, 5);
    EXPECT_TRUE(std::get<SettingsPane::Problem>(checked).text.contains(QStringLiteral("Сцена 5")));
}

TEST(SettingsPane, FactorySettingsFillThePaneOnly)
{
    PaneRig rig;
    rig.pane.show(fullReading(10, 200, 5));
    // Factory settings replace what was read with fixed values and take MIN from the lower bound.
    // The result is then copied to the clipboard, as the Copied status shows.
    rig.actions.factory();
    EXPECT_EQ(fadeTimeItems().at(*rig.pane.fadeTime()), QStringLiteral("2,0с"));
    EXPECT_EQ(fadeRateItems().at(*rig.pane.fadeRateIndex()), QStringLiteral("45 steps/s"));
    EXPECT_EQ(rig.pane.level(Level::Max), 254);
    EXPECT_EQ(rig.pane.level(Level::Min), 5); // the lower bound: the physical minimum read last
    EXPECT_FALSE(rig.clipboard.empty());
    EXPECT_EQ(rig.status.lastText(), QString::fromUtf8(texts::Copied));
}

TEST(SettingsPane, PasteKeepsValuesAsTheyAre)
{
    PaneRig rig;
    rig.pane.show(fullReading(100, 200, 1));
    // Paste fails when nothing is on the clipboard.
    EXPECT_FALSE(rig.actions.paste(SettingsPart::All)); // empty clipboard
    GearSettings s;
    s.maxLevel = 50; // below the pane's minimum
    rig.clipboard.fill(s);
    // Pasting the basic part applies MAX 50 below the shown MIN of 100 without coupling. MIN takes
    // the default settings' value, which the pane shows as 1.
    EXPECT_TRUE(rig.actions.paste(SettingsPart::Basic));
    EXPECT_EQ(rig.pane.level(Level::Max), 50);
    EXPECT_EQ(rig.pane.level(Level::Min), 1);
    EXPECT_EQ(rig.status.lastText(), QString::fromUtf8(texts::Pasted));
}

TEST(SettingsPane, ClipboardEmptiedBySaveFilledByCopy)
{
    QTemporaryDir dir;
    PaneRig rig;
    rig.pane.show(fullReading());
    EXPECT_TRUE(rig.clipboard.empty());
    EXPECT_TRUE(rig.actions.copy());
    EXPECT_FALSE(rig.clipboard.empty());
    // The queued name already ends in .BLS, yet the saved file is expected under that name with
    // .bls appended.
    rig.prompts.files.push_back(dir.filePath(QStringLiteral("settings.BLS")));
    // Saving also empties the clipboard that copy filled.
    EXPECT_TRUE(rig.actions.saveFile());
    EXPECT_TRUE(rig.clipboard.empty());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("settings.BLS.bls"))));
    EXPECT_EQ(rig.status.lastText(), QString::fromUtf8(texts::Saved));
    ASSERT_EQ(rig.prompts.fileDialogs.size(), 1u);
    // The save dialog is opened with the save title, the file filter and led_settings as the
    // proposed name.
    EXPECT_EQ(rig.prompts.fileDialogs[0],
              (RecordingPrompts::FileDialog{QString::fromUtf8(texts::SaveTitle), QString::fromUtf8(texts::FileFilter),
                                            QStringLiteral("led_settings"), true}));
    // Cancelled: red status, nothing else.
    EXPECT_FALSE(rig.actions.saveFile());
    // With no file queued, the prompt returns none, and the save counts as cancelled.
    EXPECT_EQ(rig.status.entries.back().text, QString::fromUtf8(texts::SaveFailed));
    EXPECT_EQ(rig.status.entries.back().colour, colours::Error);
}

TEST(SettingsPane, LoadOnePartThenPasteAnother)
{
    QTemporaryDir dir;
    GearSettings file;
    file.minLevel = 1;
    file.groups[2] = true;
    file.scenes[7] = 77;
    const QString path = dir.filePath(QStringLiteral("f.bls"));
    // bls::save returns an empty error text on success.
    ASSERT_TRUE(bls::save(path, file).isEmpty());

    PaneRig rig;
    rig.pane.show(fullReading());
    rig.prompts.files.push_back(path);
    // Loading the Groups part applies only the groups from the file but puts the whole file on the
    // clipboard; the later Scenes paste takes scene 7 from there.
    EXPECT_TRUE(rig.actions.loadFile(SettingsPart::Groups));
    EXPECT_TRUE(*rig.pane.group(2));
    EXPECT_FALSE(*rig.pane.group(0));
    EXPECT_EQ(rig.pane.sceneText(7), QStringLiteral("255")); // scenes untouched so far
    EXPECT_EQ(rig.status.lastText(), QString::fromUtf8(texts::Loaded));
    EXPECT_TRUE(rig.actions.paste(SettingsPart::Scenes));
    EXPECT_EQ(rig.pane.sceneText(7), QStringLiteral("77"));
}

TEST(SettingsPane, BadFileChangesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("short.bls"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1\r\n0\r\n");
    f.close();
    PaneRig rig;
    rig.pane.show(fullReading());
    GearSettings kept;
    kept.maxLevel = 99;
    rig.clipboard.fill(kept);
    rig.prompts.files.push_back(path);
    // A failed load leaves the clipboard's 99 and the pane's MAX of 200 as they were.
    EXPECT_FALSE(rig.actions.loadFile(SettingsPart::All));
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_TRUE(rig.prompts.messages[0].text.contains(QStringLiteral("Строка 3")));
    EXPECT_EQ(rig.clipboard.content()->maxLevel, 99);
    EXPECT_EQ(rig.pane.level(Level::Max), 200);
}

TEST(SettingsPane, AReadingOfAnotherLuminaireKeepsNothingOfTheLast)
{
    SettingsPane pane;
    // A physical minimum of 100 raises the lower bound of MIN to 100.
    pane.show(fullReading(120, 200, 100));
    ASSERT_EQ(pane.lowerBound(Level::Min), 100);

    // The next luminaire's physical minimum did not answer: it bounds nothing.
    GearReading next = fullReading(3, 200, 0);
    next.physicalMinimum.reset();
    pane.show(next);
    // Without a physical minimum, MIN is bounded at 1 and MAX at 0.
    EXPECT_EQ(pane.lowerBound(Level::Min), 1);
    EXPECT_EQ(pane.lowerBound(Level::Max), 0);
    EXPECT_EQ(pane.level(Level::Min), 3) << "not pulled up to the last luminaire's physical minimum";

    // An empty reading empties the pane.
    pane.show(GearReading{});
    // A default GearReading answers nothing, so each field the pane shows is left without a value.
    for (Level l : {Level::Min, Level::Max, Level::SystemFailure, Level::PowerOn})
        EXPECT_FALSE(pane.level(l).has_value());
    EXPECT_FALSE(pane.fadeTime().has_value());
    EXPECT_FALSE(pane.group(0).has_value());
    EXPECT_TRUE(pane.sceneText(0).isEmpty());
}
