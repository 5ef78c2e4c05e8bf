#pragma once

namespace brisa {

// Registers the pictures of resources/brisa.qrc (linked from a static library, so they are not
// registered by themselves). Safe to call more than once.
void ensureResources();

} // namespace brisa
