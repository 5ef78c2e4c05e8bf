#pragma once

#include "cli/CommandTable.h"

#include <QStringList>

#include <sstream>
#include <string>

namespace brisa::test {

// One brisa-cli run in process: its exit status and what it wrote to stdout and stderr.
struct CliResult {
    int status;
    std::string out;
    std::string err;
};

inline CliResult runCliCommand(const QStringList& args)
{
    std::ostringstream out;
    std::ostringstream err;
    cli::Output io{out, err};
    const int status = cli::runCli(cli::buildCommandTable(), args, io);
    return {status, out.str(), err.str()};
}

} // namespace brisa::test
