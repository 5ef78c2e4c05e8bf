#pragma once

#include "core/shell/Colours.h"

#include <QString>

class QLabel;
class QWidget;

namespace brisa {

// The looks shared by the work pages and dialogs.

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
