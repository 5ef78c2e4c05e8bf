/*
 * Starts the monitor program. answerInfoOption runs first, and when it returns a status (an info
 * option such as --version or --help was given) the program exits with that status before any Qt
 * object exists. Otherwise the locale preference is set before QApplication is constructed, and
 * the application name, font and Russian locale are set right after it. Then the clock, prompts,
 * stream opener and settings file are built and handed to MonitorWindow as one MonitorServices
 * bundle, and the Qt event loop runs until the window closes.
 */
#include "BrisaVersion.h"
#include "core/monitor/MonitorSettings.h"
#include "core/monitor/StreamSource.h"
#include "core/platform/Clock.h"
#include "core/platform/ProgramInfoOptions.h"
#include "monitor/MonitorPrompts.h"
#include "monitor/MonitorWindow.h"
#include "widgets/ProgramFont.h"
#include "widgets/Translations.h"

#include <QApplication>

namespace {
// Passed to answerInfoOption together with the program name and version; --help prints it.
const char* const Usage =
    "usage: brisa-monitor\n"
    "Brisa Monitor: the DALI bus traffic reported by the gateway's monitor port or the DALI-USB programmer.\n"
    "Settings: mconfig.dat in the data folder (~/Documents/Brisa Configurator, or $BRISA_DATA_DIR).\n"
    "  --version   print the version\n"
    "  --help      this text\n";
} // namespace

int main(int argc, char* argv[])
{
    if (const auto status = brisa::answerInfoOption(argc, argv, {"brisa-monitor", BRISA_VERSION, Usage}))
        return *status;
    // Called before QApplication is constructed, unlike useRussianLocale below, which takes the
    // constructed application.
    brisa::preferRussianSystemLocale();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantor DALI Monitor"));
    QApplication::setFont(brisa::programFont());
    brisa::useRussianLocale(app);

    brisa::SystemClock clock;
    brisa::monitor::MonitorPrompts prompts;
    brisa::monitor::SystemStreamOpener opener;
    brisa::monitor::MonitorSettingsFile settingsFile;
    // The services hold references to the locals above, so each of them must outlive the window;
    // all are declared before it in this scope.
    brisa::monitor::MonitorWindow window(brisa::monitor::MonitorServices{
        prompts, clock, brisa::monitor::systemLocalNow(), opener, settingsFile, &brisa::monitor::availableSerialPorts});
    // The prompts get the window as their Qt parent only after the window exists, because the
    // window itself is built from those prompts.
    prompts.setParent(&window);
    window.show();
    return app.exec();
}
