/*
 * Registers the linked resource file once per process through a function-local static.
 */
#include "widgets/Resources.h"

#include <QtGlobal>

// This stays outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initBrisaResources()
{
    Q_INIT_RESOURCE(brisa);
}

namespace brisa {

void ensureResources()
{
    static const bool done = [] {
        initBrisaResources();
        return true;
    }();
    (void)done;
}

} // namespace brisa
