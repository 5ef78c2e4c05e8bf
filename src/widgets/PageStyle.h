#pragma once

#include "core/platform/Colours.h"

#include <QString>

class QLabel;
class QWidget;

namespace brisa {

class FlatButton;

// The looks shared by the work pages and dialogs.

// The buttons of the work pages: one height that holds the program font at 125 % scaling, the
// page blue, and one pressed colour for every colour.
inline constexpr int PageButtonHeight = 26;
inline constexpr WinColour PageButtonBlue = 0x804000; // #004080
inline constexpr WinColour PageButtonPressed = colours::Gray;

// A label with its object name (the name the tests and the control lock find it by).
QLabel* namedLabel(const QString& text, const char* name, QWidget* parent);
// A page button: the colour, grey while pressed, at least PageButtonHeight high.
FlatButton* pageButton(const QString& text, const char* name, WinColour colour, QWidget* parent);

// The heading of a work page ("Настройка шлюза Vantor-GW"): the program font, large, grey.
QLabel* pageHeading(const QString& text, QWidget* parent);
// The heading of a device page in its list column ("Настройка датчиков Vantor-SEN"): 22 px,
// black, wrapped within `width` so that it goes onto two lines instead of widening the column.
QLabel* columnHeading(const QString& text, int width, QWidget* parent);
// A sub-heading inside a group ("Modbus TCP" among the fields of "ОБ УСТРОЙСТВЕ"): bold and
// grey, with some room above, so that it reads apart from the field labels.
QLabel* subHeading(const QString& text, QWidget* parent);
// The style sheet of an edit field coloured by its state (white, edited pink, just read green).
// A read-only field keeps its state colour but shows grey text in a flat grey frame.
QString fieldStyle(WinColour background, bool readOnly = false);

} // namespace brisa
