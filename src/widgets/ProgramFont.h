#pragma once

#include <QFont>
#include <QString>

namespace brisa {

// "Century Gothic" when installed; otherwise a clean sans-serif that has Cyrillic (DejaVu Sans,
// installed by the setup script), else the platform's default.
QString programFontFamily();
QFont programFont(int pointSize = 9);

} // namespace brisa
