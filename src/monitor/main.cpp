#include "core/monitor/MonitorSettings.h"
#include "core/monitor/StreamSource.h"
#include "core/platform/Clock.h"
#include "monitor/MonitorPrompts.h"
#include "monitor/MonitorWindow.h"
#include "widgets/ProgramFont.h"
#include "widgets/Translations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    brisa::preferRussianSystemLocale();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantor DALI Monitor"));
    QApplication::setFont(brisa::programFont());
    brisa::useRussianLocale(app);

    brisa::SystemClock clock;
    brisa::monitor::MonitorPrompts prompts;
    brisa::monitor::SystemStreamOpener opener;
    brisa::monitor::MonitorSettingsFile settingsFile;
    brisa::monitor::MonitorWindow window(brisa::monitor::MonitorServices{
        prompts, clock, brisa::monitor::systemLocalNow(), opener, settingsFile, &brisa::monitor::availableSerialPorts});
    prompts.setParent(&window);
    window.show();
    return app.exec();
}
