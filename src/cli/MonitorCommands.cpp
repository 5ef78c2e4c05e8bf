#include "cli/CommandTable.h"

namespace brisa::cli {

void registerMonitorCommands(CommandTable& table)
{
    (void)table;
}

} // namespace brisa::cli
