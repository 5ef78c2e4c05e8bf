#pragma once

#include "core/platform/Prompts.h"

class QWidget;

namespace brisa {

// Prompts shown as real Qt message boxes and file dialogs, owned by a parent window.
class QtPrompts final : public Prompts {
public:
    explicit QtPrompts(QWidget* parent = nullptr, QString defaultCaption = {});
    using Prompts::message;
    void message(const PromptMessage& message) override;
    bool askYesNo(const PromptMessage& question) override;
    std::optional<QString> openFileName(const QString& caption, const QString& filter) override;
    std::optional<QString> saveFileName(const QString& caption, const QString& filter) override;
    std::optional<QString> proposedSaveFileName(const QString& caption, const QString& filter,
                                                const QString& proposedName) override;
    void setParent(QWidget* parent) { parent_ = parent; }

private:
    QWidget* parent_;
    QString defaultCaption_;
};

} // namespace brisa
