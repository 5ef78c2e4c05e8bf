#pragma once

#include "widgets/QtPrompts.h"

namespace brisa::monitor {

// The monitor's message boxes and file dialogs: the shared Qt prompts with the monitor's title;
// the save dialog starts with the log's default file name "dali_log".
class MonitorPrompts final : public Prompts {
public:
    explicit MonitorPrompts(QWidget* parent = nullptr);
    void setParent(QWidget* parent) { prompts_.setParent(parent); }

    using Prompts::message;
    void message(const PromptMessage& message) override { prompts_.message(message); }
    bool askYesNo(const PromptMessage& question) override { return prompts_.askYesNo(question); }
    bool askOkCancel(const PromptMessage& question) override { return prompts_.askOkCancel(question); }
    std::optional<QString> openFileName(const QString& caption, const QString& filter) override
    {
        return prompts_.openFileName(caption, filter);
    }
    std::optional<QString> saveFileName(const QString& caption, const QString& filter) override
    {
        return prompts_.proposedSaveFileName(caption, filter, QStringLiteral("dali_log"));
    }

private:
    QtPrompts prompts_;
};

} // namespace brisa::monitor
