/*
 * Builders for the shared page widgets. Each creates its label or button under the given parent,
 * sets its font, size and colours, and returns it. fieldStyle builds a style-sheet string from
 * palette colours through toQColor.
 */
#include "widgets/PageStyle.h"

#include "widgets/FlatButton.h"
#include "widgets/WinColours.h"

#include <QLabel>

namespace brisa {

QLabel* namedLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // A null name leaves the object name empty.
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

FlatButton* pageButton(const QString& text, const char* name, WinColour colour, QWidget* parent)
{
    auto* b = new FlatButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setColours(colour, PageButtonPressed);
    // This is only a minimum, so a layout may still make the button taller.
    b->setMinimumHeight(PageButtonHeight);
    return b;
}

QLabel* pageHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    // A pixel size, not a point size, so the heading stays 22 px whatever the screen's DPI.
    font.setPixelSize(22);
    label->setFont(font);
    // name() gives the #rrggbb form that the style sheet expects.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(toQColor(colours::Gray).name()));
    label->setContentsMargins(2, 0, 0, 4);
    return label;
}

QLabel* columnHeading(const QString& text, int width, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(22);
    label->setFont(font);
    label->setWordWrap(true);
    // A fixed width also fixes the minimum width, so no layout can widen the label.
    label->setFixedWidth(width);
    return label;
}

QLabel* subHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(toQColor(colours::GrayText).name()));
    label->setContentsMargins(0, 4, 0, 0);
    return label;
}

QString fieldStyle(WinColour background, bool readOnly)
{
    QString style = QStringLiteral("background-color: %1;").arg(toQColor(background).name());
    // With readOnly false only the background rule is returned. With true, the grey text colour
    // and a one-pixel silver border are appended to it.
    if (readOnly)
        style += QStringLiteral(" color: %1; border: 1px solid %2;")
                     .arg(toQColor(colours::GrayText).name(), toQColor(colours::Silver).name());
    return style;
}

} // namespace brisa
