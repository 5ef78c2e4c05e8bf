/*
 * Builds the version text shown to users by prefixing "v" to BRISA_VERSION.
 */
#include "configurator/shell/ProgramVersion.h"

#include "BrisaVersion.h"

namespace brisa {

QString programVersionText()
{
    return QStringLiteral("v" BRISA_VERSION);
}

} // namespace brisa
