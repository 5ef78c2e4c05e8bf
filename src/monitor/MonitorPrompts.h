#pragma once

#include "core/platform/Prompts.h"

#include <QPointer>
#include <QWidget>

namespace brisa::monitor {

// The monitor's message boxes and file dialogs as real Qt windows. The save dialog starts with
// the log's default file name "dali_log".
class MonitorPrompts final : public Prompts {
public:
    explicit MonitorPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    using Prompts::message;
    void message(const PromptMessage& message) override;
    bool askYesNo(const PromptMessage& question) override;
    std::optional<QString> openFileName(const QString& caption, const QString& filter) override;
    std::optional<QString> saveFileName(const QString& caption, const QString& filter) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace brisa::monitor
