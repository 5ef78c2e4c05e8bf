#include "BrisaVersion.h"
#include "cli/CommandTable.h"
#include "core/platform/ProgramInfoOptions.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>
#include <iostream>
#include <memory>

int main(int argc, char* argv[])
{
    if (const auto status = brisa::answerInfoOption(argc, argv, {"brisa-cli", BRISA_VERSION, nullptr}))
        return *status;
    // The report's PDF is laid out with Qt Gui's fonts: that command gets a GUI application on
    // the offscreen platform (no display needed); every other command a core application.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && std::strcmp(argv[1], "report") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    brisa::cli::Output io{std::cout, std::cerr};
    const int status = brisa::cli::runCli(brisa::cli::buildCommandTable(), args, io);
    std::cout.flush();
    return status;
}
