#include "core/ferrum/FerrumBuilder.h"

#include "core/link/RegisterAccess.h"
#include "core/platform/Prompts.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace brisa::ferrum {

namespace {
const QString CreateCaption = texts::NothingSelectedCaption;
} // namespace

QString profileCode(const FerrumSelection& selection, const GatewayEndpoint& gateway, const DigitSubstitution& digits)
{
    return digits.apply(plainProfileCode(gateway, packSelection(selection)), SubstitutedDigits);
}

QString profileFileName(const QString& chosen)
{
    return chosen.endsWith(QLatin1String(".fmr"), Qt::CaseSensitive) ? chosen : chosen + QStringLiteral(".fmr");
}

bool writeProfileFile(const QString& path, const QString& code, QString* error)
{
    QSaveFile file(path);
    const QByteArray bytes = code.toLatin1() + "\r\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

std::optional<QString> readProfileFile(const QString& path, QString* error)
{
    const auto fail = [&](const QString& why) -> std::optional<QString> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return std::nullopt;
    };
    // Only a regular file is read: opening a pipe or a device could wait for ever.
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("no such file"));
    if (!info.isFile())
        return fail(QStringLiteral("not a regular file"));
    // A profile is one line of 64 digits; a file far larger is not one and is not read.
    if (info.size() > MaxProfileFileSize)
        return fail(QStringLiteral("too large for a profile (%1 bytes)").arg(info.size()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray bytes = file.read(MaxProfileFileSize + 1);
    QByteArray line = bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'));
    // Whatever follows the code line may only be its line end.
    if (!bytes.mid(line.size()).trimmed().isEmpty())
        return fail(QStringLiteral("more than one line"));
    while (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLatin1(line);
}

std::optional<DecodedProfile> decodeProfileFile(const QString& path, const DigitSubstitution& digits, QString* error)
{
    const auto code = readProfileFile(path, error);
    if (!code)
        return std::nullopt;
    return decodePlainCode(digits.reverse(*code, SubstitutedDigits), error);
}

ProfileCreator::ProfileCreator(RegisterAccess& registers, Prompts& prompts)
    : registers_(registers), prompts_(prompts), loadTable_([] { return loadDigitSubstitution(); })
{
}

ProfileCreator::Result ProfileCreator::create(const FerrumSelection& selection)
{
    Result result;
    if (selection.empty()) {
        prompts_.message(texts::NothingSelectedText, texts::NothingSelectedCaption, PromptIcon::Warning);
        result.outcome = Outcome::NothingSelected;
        return result;
    }
    const LoadedSubstitution table = loadTable_();
    result.table = table.description();
    if (table.error) {
        prompts_.message(QStringLiteral("Таблица замены цифр не принята:\n%1\nПрофиль Ferrum не создан.").arg(*table.error),
                         CreateCaption, PromptIcon::Warning);
        result.outcome = Outcome::TableRefused;
        return result;
    }
    const PackedBytes bytes = packSelection(selection);
    if (!packedCrcValid(bytes))
        prompts_.message(texts::PackingError);
    // The gateway's address and port come from a fresh register image; stale values would send
    // the Ferrum device to the wrong gateway, so an unread image stops the build. In editor mode
    // they are the settings the program holds for the gateway.
    const bool editor = registers_.mode() == ConnectionMode::Editor;
    if (editor ? !editorGateway_ : !registers_.readRegisterImage()) {
        prompts_.message(QStringLiteral("Не удалось считать IP-адрес и порт шлюза.\nПрофиль Ferrum не создан."),
                         CreateCaption, PromptIcon::Warning);
        result.outcome = Outcome::GatewayUnread;
        return result;
    }
    const GatewayEndpoint gateway = editor ? editorGateway_() : GatewayEndpoint::fromImage(registers_.image());
    result.gateway = gateway;
    result.code = table.table.apply(plainProfileCode(gateway, bytes), SubstitutedDigits);

    const auto chosen = prompts_.proposedSaveFileName(QString(), QString::fromUtf8(FileFilter),
                                                        QString::fromLatin1(SuggestedName));
    if (!chosen || chosen->isEmpty()) {
        result.outcome = Outcome::Cancelled;
        return result;
    }
    result.path = profileFileName(*chosen);
    QString why;
    if (!writeProfileFile(result.path, result.code, &why)) {
        prompts_.message(QStringLiteral("Не удалось сохранить профиль Ferrum в файл\n%1\n%2").arg(result.path, why),
                         CreateCaption, PromptIcon::Error);
        result.outcome = Outcome::WriteFailed;
        return result;
    }
    result.outcome = Outcome::Saved;
    return result;
}

} // namespace brisa::ferrum
