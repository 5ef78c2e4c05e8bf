#pragma once

#include <QApplication>

#include <functional>

namespace brisa {

// The programs' application object: an exception that escapes an event handler is shown in an
// error box and the program goes on, instead of ending the process.
class GuardedApplication final : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);

    // Shows the error; by default a critical message box with the exception's text.
    std::function<void(const QString& text)> reportError;

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace brisa
