#include "widgets/QtPrompts.h"

#include <QFileDialog>
#include <QMessageBox>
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

} // namespace

QtPrompts::QtPrompts(QWidget* parent, QString defaultCaption)
    : parent_(parent), defaultCaption_(std::move(defaultCaption))
{
}

void QtPrompts::message(const PromptMessage& message)
{
    QMessageBox box(toQt(message.icon), message.caption.isEmpty() ? defaultCaption_ : message.caption,
                    displayText(message.text), QMessageBox::Ok, parent_);
    box.exec();
}

bool QtPrompts::askYesNo(const PromptMessage& question)
{
    QMessageBox box(toQt(question.icon), question.caption.isEmpty() ? defaultCaption_ : question.caption,
                    displayText(question.text), QMessageBox::Yes | QMessageBox::No, parent_);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtPrompts::openFileName(const QString& caption, const QString& filter)
{
    const QString file = QFileDialog::getOpenFileName(parent_, caption, {}, filter);
    return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
}

std::optional<QString> QtPrompts::saveFileName(const QString& caption, const QString& filter)
{
    return proposedSaveFileName(caption, filter, {});
}

std::optional<QString> QtPrompts::proposedSaveFileName(const QString& caption, const QString& filter,
                                                       const QString& proposedName)
{
    const QString file = QFileDialog::getSaveFileName(parent_, caption, proposedName, filter);
    return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
}

} // namespace brisa
