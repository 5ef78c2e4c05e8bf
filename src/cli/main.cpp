#include "cli/CommandTable.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    brisa::cli::Output io{std::cout, std::cerr};
    const int status = brisa::cli::runCli(brisa::cli::buildCommandTable(), args, io);
    std::cout.flush();
    return status;
}
