#include "configurator/shell/ConfiguratorApp.h"
#include "configurator/shell/MainWindow.h"
#include "widgets/GuardedApplication.h"
#include "widgets/ProgramFont.h"
#include "widgets/Translations.h"
#include "widgets/QtPrompts.h"
#include "widgets/WindowClock.h"

int main(int argc, char* argv[])
{
    brisa::preferRussianSystemLocale();
    brisa::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantor DALI Configurator"));
    QApplication::setFont(brisa::programFont());
    brisa::useRussianLocale(app);

    brisa::WindowClock clock;
    brisa::QtPrompts prompts(nullptr, QStringLiteral("Vantor DALI Configurator"));
    brisa::ConfiguratorApp configurator(clock, prompts, {QCoreApplication::applicationDirPath(), {}});
    prompts.setParent(&configurator.mainWindow());
    configurator.start();
    return app.exec();
}
