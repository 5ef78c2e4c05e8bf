#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace brisa {

enum class PromptIcon { None, Information, Warning, Error, Question };

// A message box as the user sees it: text, caption and icon. A question whose "Да" changes a
// gateway or devices (or drops work not yet written) is marked defaultNo: its default button, the
// one Enter presses, is then "Нет" / "Отмена".
struct PromptMessage {
    QString text;
    QString caption;
    PromptIcon icon = PromptIcon::None;
    bool defaultNo = false;
    friend bool operator==(const PromptMessage&, const PromptMessage&) = default;
};

// Every question and message box of the programs goes through this interface, so that the core
// never opens a window and tests never block on a modal dialog.
class Prompts {
public:
    virtual ~Prompts() = default;
    // A message box with an OK button. An empty caption means the program's title.
    virtual void message(const PromptMessage& message) = 0;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const PromptMessage& question) = 0;
    // An OK/Cancel question; true for OK. Prompts without their own form ask it as Yes/No.
    virtual bool askOkCancel(const PromptMessage& question) { return askYesNo(question); }
    // File dialogs; nullopt when the user cancels. filter uses Qt's "Name (*.ext)" form.
    virtual std::optional<QString> openFileName(const QString& caption, const QString& filter) = 0;
    virtual std::optional<QString> saveFileName(const QString& caption, const QString& filter) = 0;
    // The save dialog with a file name proposed in it; by default the plain save dialog.
    virtual std::optional<QString> proposedSaveFileName(const QString& caption, const QString& filter,
                                                        const QString& proposedName)
    {
        (void)proposedName;
        return saveFileName(caption, filter);
    }

    void message(const QString& text, const QString& caption = {}, PromptIcon icon = PromptIcon::None)
    {
        message(PromptMessage{text, caption, icon});
    }
};

// Prompts for tests and headless runs: records everything shown and answers from queues
// (questions default to No, file dialogs to cancel when the queues are empty). OK/Cancel
// questions are recorded in questions as well, and in okCancelQuestions.
class RecordingPrompts final : public Prompts {
public:
    using Prompts::message;
    void message(const PromptMessage& message) override { messages.push_back(message); }
    bool askYesNo(const PromptMessage& question) override
    {
        questions.push_back(question);
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool askOkCancel(const PromptMessage& question) override
    {
        okCancelQuestions.push_back(question);
        return askYesNo(question);
    }
    std::optional<QString> openFileName(const QString& caption, const QString& filter) override
    {
        fileDialogs.push_back({caption, filter, {}, false});
        return nextFile();
    }
    std::optional<QString> saveFileName(const QString& caption, const QString& filter) override
    {
        return proposedSaveFileName(caption, filter, {});
    }
    std::optional<QString> proposedSaveFileName(const QString& caption, const QString& filter,
                                                const QString& proposedName) override
    {
        fileDialogs.push_back({caption, filter, proposedName, true});
        return nextFile();
    }

    // A file dialog as it was asked for.
    struct FileDialog {
        QString caption;
        QString filter;
        QString proposedName;
        bool save = false;
        friend bool operator==(const FileDialog&, const FileDialog&) = default;
    };

    std::vector<PromptMessage> messages;
    std::vector<PromptMessage> questions;
    std::vector<PromptMessage> okCancelQuestions;
    std::deque<bool> answers;
    std::deque<std::optional<QString>> files;
    std::vector<FileDialog> fileDialogs;

private:
    std::optional<QString> nextFile()
    {
        if (files.empty())
            return std::nullopt;
        auto file = files.front();
        files.pop_front();
        return file;
    }
};

} // namespace brisa
