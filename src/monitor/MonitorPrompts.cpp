#include "monitor/MonitorPrompts.h"

#include "widgets/QtPrompts.h"

#include <QFileDialog>

namespace brisa::monitor {
namespace {
const QString ProgramTitle = QStringLiteral("Vantor DALI Monitor");
}

void MonitorPrompts::message(const PromptMessage& message)
{
    QtPrompts(parent_, ProgramTitle).message(message);
}

bool MonitorPrompts::askYesNo(const PromptMessage& question)
{
    return QtPrompts(parent_, ProgramTitle).askYesNo(question);
}

std::optional<QString> MonitorPrompts::openFileName(const QString& caption, const QString& filter)
{
    return QtPrompts(parent_, ProgramTitle).openFileName(caption, filter);
}

std::optional<QString> MonitorPrompts::saveFileName(const QString& caption, const QString& filter)
{
    const QString file = QFileDialog::getSaveFileName(parent_, caption, QStringLiteral("dali_log"), filter);
    return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
}

} // namespace brisa::monitor
