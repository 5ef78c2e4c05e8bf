#pragma once

#include <QString>

namespace brisa {

// The version as the start screen and the about box show it: "v3.11".
QString programVersionText();

} // namespace brisa
