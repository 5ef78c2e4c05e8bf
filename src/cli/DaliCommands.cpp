#include "cli/CommandTable.h"

namespace brisa::cli {

void registerDaliCommands(CommandTable& table)
{
    (void)table;
}

} // namespace brisa::cli
