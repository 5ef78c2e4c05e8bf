#include "cli/CommandTable.h"

namespace brisa::cli {

void registerNetworkCommands(CommandTable& table)
{
    (void)table;
}

} // namespace brisa::cli
