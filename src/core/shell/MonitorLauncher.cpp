/*
 * Builds the monitor's path from the program folder and starts it through a replaceable starter.
 * The outcome goes to the status line and, on failure, also to a message box.
 */
#include "core/shell/MonitorLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace brisa {

QString monitorExecutableName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Vantor DALI Monitor.exe");
#else
    return QStringLiteral("brisa-monitor");
#endif
}

namespace {
bool startDetached(const QString& program)
{
    const QFileInfo info(program);
    // A missing or non-executable file is reported as a failed start without calling QProcess.
    if (!info.isFile() || !info.isExecutable())
        return false;
    return QProcess::startDetached(program, {}, QDir::currentPath());
}
} // namespace

// An empty starter falls back to startDetached; any other given starter is used instead.
MonitorLauncher::MonitorLauncher(StatusLine& status, Prompts& prompts, QString programFolder, Starter starter)
    : status_(status), prompts_(prompts), folder_(std::move(programFolder)),
      starter_(starter ? std::move(starter) : Starter(startDetached))
{
}

QString MonitorLauncher::monitorPath() const
{
    return QDir(folder_).filePath(monitorExecutableName());
}

bool MonitorLauncher::start()
{
    if (starter_(monitorPath())) {
        status_.showStatus(QStringLiteral("Монитор DALI запущен"), 0, true);
        return true;
    }
    status_.showStatus(
        QStringLiteral("Не удалось запустить монитор шины DALI. Попробуйте запустить его вручную."), 0, true);
    prompts_.message(QStringLiteral("Не удалось запустить монитор шины DALI.\n\rПопробуйте запустить его вручную."));
    return false;
}

} // namespace brisa
