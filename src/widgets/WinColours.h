#pragma once

#include "core/platform/Colours.h"

#include <QColor>

namespace brisa {

// A Windows colour value (0x00BBGGRR) as a QColor.
inline QColor toQColor(WinColour c)
{
    return QColor(winRed(c), winGreen(c), winBlue(c));
}

// A readable text colour on the given background (white on dark, black on light).
inline QColor textColourOn(WinColour background)
{
    const int luminance = (winRed(background) * 299 + winGreen(background) * 587 + winBlue(background) * 114) / 1000;
    return luminance < 140 ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace brisa
