#pragma once

#include "core/platform/Prompts.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>

class QWidget;

namespace brisa {

// Prompts shown as real Qt message boxes and file dialogs. A prompt belongs to the window that
// raised it: it is parented to (and appears over) the program's active window — the active modal
// dialog, else the active window — and only when none of the program's windows is active, to the
// fallback owner (the main window). The keyboard focus goes back to where it was afterwards.
// Buttons read in Russian: "OK"; "Да" / "Нет"; "OK" / "Отмена". Enter presses "Да" / "OK", but "Нет" /
// "Отмена" for a question that changes a gateway or devices.
class QtPrompts final : public Prompts {
public:
    explicit QtPrompts(QWidget* fallbackOwner = nullptr, QString defaultCaption = {});
    using Prompts::message;
    void message(const PromptMessage& message) override;
    bool askYesNo(const PromptMessage& question) override;
    bool askOkCancel(const PromptMessage& question) override;
    std::optional<QString> openFileName(const QString& caption, const QString& filter) override;
    std::optional<QString> saveFileName(const QString& caption, const QString& filter) override;
    // A save dialog that proposes a file name.
    std::optional<QString> proposedSaveFileName(const QString& caption, const QString& filter,
                                                const QString& proposedName) override;

    // The window used when none of the program's windows is active.
    void setParent(QWidget* fallbackOwner) { fallback_ = fallbackOwner; }
    // The window a prompt raised now belongs to (may be null when no window exists).
    QWidget* owner() const;

    // Shows a built message box and returns the button chosen; by default the box runs modally
    // (exec). Tests replace it to look at the box without showing it.
    using BoxRunner = std::function<QMessageBox::StandardButton(QMessageBox& box)>;
    void setBoxRunner(BoxRunner runner) { runner_ = std::move(runner); }

private:
    QMessageBox::StandardButton ask(const PromptMessage& message, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton, QMessageBox::StandardButton escape);

    QPointer<QWidget> fallback_;
    QString defaultCaption_;
    BoxRunner runner_;
};

} // namespace brisa
