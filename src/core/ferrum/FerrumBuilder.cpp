#include "core/ferrum/FerrumBuilder.h"

#include "core/link/RegisterAccess.h"
#include "core/platform/Prompts.h"

#include <QFile>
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A profile is one short line; anything much longer is not one.
    QByteArray line = file.readLine(1024);
    while (line.endsWith('\n') || line.endsWith('\r'))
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
    // the Ferrum device to the wrong gateway, so an unread image stops the build.
    if (!registers_.readRegisterImage()) {
        prompts_.message(QStringLiteral("Не удалось считать IP-адрес и порт шлюза.\nПрофиль Ferrum не создан."),
                         CreateCaption, PromptIcon::Warning);
        result.outcome = Outcome::GatewayUnread;
        return result;
    }
    const GatewayEndpoint gateway = GatewayEndpoint::fromImage(registers_.image());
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
