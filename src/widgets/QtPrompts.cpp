/*
 * Builds and shows Qt message boxes and file dialogs for the Prompts interface. Each public call
 * first checks its thread: off the window thread it runs itself again there and blocks for the
 * answer, except message, which is queued and not awaited. On the window thread a prompt records
 * the focused widget, lifts the wait cursors and parents itself to owner(), and it restores focus
 * and cursors when it returns.
 */
#include "widgets/QtPrompts.h"

#include "widgets/Dialog.h"
#include "widgets/WaitCursor.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QSpacerItem>
#include <QThread>
#include <QPushButton>

namespace brisa {
namespace {

QMessageBox::Icon toQt(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::Warning: return QMessageBox::Warning;
    case PromptIcon::Error: return QMessageBox::Critical;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// The program's texts break lines with "\n\r" or "\r\n" (kept byte for byte in the prompts);
// on screen both are one line break.
QString displayText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.remove(QLatin1Char('\r'));
    return text;
}

QString buttonText(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok: return QStringLiteral("OK");
    case QMessageBox::Cancel: return QStringLiteral("Отмена");
    case QMessageBox::Yes: return QStringLiteral("Да");
    case QMessageBox::No: return QStringLiteral("Нет");
    default: break;
    }
    return {};
}

QMessageBox::StandardButton runModally(QMessageBox& box)
{
    // The value exec returns is ignored. The answer is the clicked button mapped back to its
    // standard value, which is NoButton when clickedButton() is null.
    box.exec();
    return box.standardButton(box.clickedButton());
}

// Gives the keyboard focus back to the control that had it before a prompt, when it still exists.
class FocusKeeper {
public:
    // The widget is held in a QPointer, so it becomes null if deleted during the prompt, and the
    // destructor then does nothing.
    FocusKeeper() : focus_(QApplication::focusWidget()) {}
    ~FocusKeeper()
    {
        if (!focus_ || !focus_->isVisible())
            return;
        // The window is activated first, since focus set in an inactive window is not given to the
        // widget until that window becomes active.
        focus_->window()->activateWindow();
        focus_->setFocus(Qt::OtherFocusReason);
    }
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

private:
    QPointer<QWidget> focus_;
};

} // namespace

QtPrompts::QtPrompts(QWidget* fallbackOwner, QString defaultCaption)
    : fallback_(fallbackOwner), defaultCaption_(std::move(defaultCaption)), runner_(&runModally)
{
}

QWidget* QtPrompts::owner() const
{
    // A modal or active window that is not visible is skipped, so a hidden dialog never parents
    // the box.
    for (QWidget* candidate : {QApplication::activeModalWidget(), QApplication::activeWindow()}) {
        if (candidate && candidate->isVisible())
            return candidate;
    }
    // This may be null when no fallback was given or it has been deleted.
    return fallback_;
}

namespace {

// A prompt raised by a procedure's exchange on a worker thread is shown by the window thread;
// the worker waits for the answer.
template <typename F>
auto onWindowThread(F&& f) -> decltype(f())
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return f();
    // The result type must be default-constructible. The window thread writes it while this thread
    // is blocked, so capturing it by reference stays valid.
    decltype(f()) result{};
    QMetaObject::invokeMethod(app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

QMessageBox::StandardButton QtPrompts::ask(const PromptMessage& message, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton,
                                           QMessageBox::StandardButton escape)
{
    // Off the window thread the whole ask reruns on the window thread, including the owner lookup.
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
        return onWindowThread([&] { return ask(message, buttons, defaultButton, escape); });
    // These are declared before the box, so they are destroyed after it: the box is gone before
    // the wait cursor returns and the focus is restored.
    FocusKeeper keeper;
    WaitCursorPause normalPointer;
    QMessageBox box(toQt(message.icon), message.caption.isEmpty() ? defaultCaption_ : message.caption,
                    displayText(message.text), buttons, owner());
    // Each button's text is replaced by a fixed one, whatever translator is installed.
    for (QAbstractButton* b : box.buttons())
        b->setText(buttonText(box.standardButton(b)));
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(escape);
    // A short text would make the box narrower than its caption ("Vantor D... gurator").
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(captionFitWidth(&box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return runner_(box);
}

void QtPrompts::message(const PromptMessage& message)
{
    // The lambda copies message, because the caller's object may be gone when the queued call
    // runs. It captures this, so the QtPrompts must still exist at that time.
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread()) {
        // A message needs no answer: the worker thread goes on (it may hold the gateway link,
        // which the window thread may be waiting for).
        QMetaObject::invokeMethod(app, [this, message] { ask(message, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok); },
                                  Qt::QueuedConnection);
        return;
    }
    ask(message, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtPrompts::askYesNo(const PromptMessage& question)
{
    // defaultNo moves Enter to "No". Escape and closing the box always answer No, so they return
    // false.
    const auto byDefault = question.defaultNo ? QMessageBox::No : QMessageBox::Yes;
    return ask(question, QMessageBox::Yes | QMessageBox::No, byDefault, QMessageBox::No) == QMessageBox::Yes;
}

bool QtPrompts::askOkCancel(const PromptMessage& question)
{
    // The same rule applies, with Cancel in place of No.
    const auto byDefault = question.defaultNo ? QMessageBox::Cancel : QMessageBox::Ok;
    return ask(question, QMessageBox::Ok | QMessageBox::Cancel, byDefault, QMessageBox::Cancel) == QMessageBox::Ok;
}

std::optional<QString> QtPrompts::openFileName(const QString& caption, const QString& filter)
{
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
        return onWindowThread([&] { return openFileName(caption, filter); });
    FocusKeeper keeper;
    WaitCursorPause normalPointer;
    const QString file = QFileDialog::getOpenFileName(owner(), caption, {}, filter);
    // An empty path means the dialog was cancelled and becomes nullopt.
    return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
}

std::optional<QString> QtPrompts::saveFileName(const QString& caption, const QString& filter)
{
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
        return onWindowThread([&] { return saveFileName(caption, filter); });
    return proposedSaveFileName(caption, filter, {});
}

std::optional<QString> QtPrompts::proposedSaveFileName(const QString& caption, const QString& filter,
                                                       const QString& fileName)
{
    if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
        return onWindowThread([&] { return proposedSaveFileName(caption, filter, fileName); });
    FocusKeeper keeper;
    WaitCursorPause normalPointer;
    // The proposed name is passed as the dialog's start path, which Qt also uses as the
    // preselected file name.
    const QString file = QFileDialog::getSaveFileName(owner(), caption, fileName, filter);
    return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
}

} // namespace brisa
