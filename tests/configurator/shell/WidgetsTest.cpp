/*
 * Checks three widget helpers: a flat button's colour swap and click rules under mouse input, the
 * conversion of BGR-packed integers to QColor, and the choice of a program font family that can
 * draw Cyrillic.
 */
#include "widgets/FlatButton.h"
#include "widgets/ProgramFont.h"
#include "widgets/WinColours.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QTest>

using namespace brisa;

TEST(FlatButton, PressedColourOnMouseDownNormalOnUpAndClickOnlyInside)
{
    FlatButton button("Сохранить");
    button.resize(100, 30);
    button.setColours(colours::Maroon, colours::GrayText);
    int clicks = 0;
    QObject::connect(&button, &FlatButton::clicked, [&] { ++clicks; });

    // Pressing shows the second colour given to setColours and releasing restores the first; a
    // click counts only when press and release both land inside the button.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(50, 15));
    EXPECT_EQ(button.currentColour(), colours::GrayText);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, 15));
    EXPECT_EQ(button.currentColour(), colours::Maroon);
    EXPECT_EQ(clicks, 1);

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(50, 15));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(500, 15)); // released outside
    EXPECT_EQ(button.currentColour(), colours::Maroon);
    EXPECT_EQ(clicks, 1);

    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(WinColours, ConvertsBgrValues)
{
    // The integer keeps red in its low byte: 6342 is 0x0018C6, giving red 0xC6, green 0x18 and
    // blue 0x00.
    EXPECT_EQ(toQColor(6342), QColor(0xC6, 0x18, 0x00));
    EXPECT_EQ(toQColor(642722), QColor(0xA2, 0xCE, 0x09));
    EXPECT_EQ(toQColor(colours::EditedPink).name(), "#ffdddd");
}

TEST(ProgramFont, CenturyGothicOrAFamilyWithCyrillic)
{
    const QString family = programFontFamily();
    // Any family may be chosen, but Century Gothic only when it is installed.
    if (!QFontDatabase::families().contains("Century Gothic"))
        EXPECT_NE(family, "Century Gothic");
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic)) << family.toStdString();
}
