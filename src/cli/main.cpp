#include "BrisaVersion.h"
#include "cli/CommandTable.h"
#include "core/platform/ProgramInfoOptions.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char* argv[])
{
    if (const auto status = brisa::answerInfoOption(argc, argv, {"brisa-cli", BRISA_VERSION, nullptr}))
        return *status;
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    brisa::cli::Output io{std::cout, std::cerr};
    const int status = brisa::cli::runCli(brisa::cli::buildCommandTable(), args, io);
    std::cout.flush();
    return status;
}
