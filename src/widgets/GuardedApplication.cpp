/*
 * Runs every event delivery inside a try block, so an exception that escapes a handler goes to
 * reportError and the event loop keeps running. reportError can be replaced after construction.
 */
#include "widgets/GuardedApplication.h"

#include <QMessageBox>

#include <exception>

namespace brisa {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    reportError = [](const QString& text) {
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), text);
    };
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reportError(QStringLiteral("Unknown error"));
    }
    // This is reached only after a caught exception, and the event then counts as not handled.
    return false;
}

} // namespace brisa
