#include "cli/CommandTable.h"

namespace brisa::cli {

void registerLinkCommands(CommandTable& table)
{
    (void)table;
}

} // namespace brisa::cli
