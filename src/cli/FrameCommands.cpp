#include "cli/CommandTable.h"

namespace brisa::cli {

void registerFrameCommands(CommandTable& table)
{
    (void)table;
}

} // namespace brisa::cli
