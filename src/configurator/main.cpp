/*
 * Starts the configurator program: it answers --version and --help before any window exists, then
 * sets up the Qt application with its font and Russian locale, builds the configurator around a
 * window clock and Qt prompts, and runs the event loop.
 */
#include "BrisaVersion.h"
#include "configurator/ConfiguratorApp.h"
#include "core/platform/ProgramInfoOptions.h"
#include "configurator/shell/MainWindow.h"
#include "widgets/GuardedApplication.h"
#include "widgets/ProgramFont.h"
#include "widgets/Translations.h"
#include "widgets/QtPrompts.h"
#include "widgets/WindowClock.h"

namespace {
const char* const Usage =
    "usage: brisa-configurator\n"
    "Brisa Configurator: sets up the ZX2 gateway and the DALI installation behind it.\n"
    "Settings: config.dat in the data folder (~/Documents/Brisa Configurator, or $BRISA_DATA_DIR).\n"
    "  --version   print the version\n"
    "  --help      this text\n";
} // namespace

int main(int argc, char* argv[])
{
    // An engaged result means an info option was handled. Its value becomes the exit status and no
    // GUI is created.
    if (const auto status = brisa::answerInfoOption(argc, argv, {"brisa-configurator", BRISA_VERSION, Usage}))
        return *status;
    brisa::preferRussianSystemLocale();
    brisa::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantor DALI Configurator"));
    QApplication::setFont(brisa::programFont());
    brisa::useRussianLocale(app);

    brisa::WindowClock clock;
    brisa::QtPrompts prompts(nullptr, QStringLiteral("Vantor DALI Configurator"));
    brisa::ConfiguratorApp configurator(clock, prompts, {QCoreApplication::applicationDirPath(), {}, {}, {}});
    // The prompts get their parent only here, because the main window they attach to is made
    // inside the configurator constructed on the line above.
    prompts.setParent(&configurator.mainWindow());
    configurator.start();
    return app.exec();
}
