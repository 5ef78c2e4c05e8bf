/*
 * Builds Ferrum profile files and reads them back. A profile code is made from the packed
 * selection and the gateway address and port by plainProfileCode, then the digit substitution is
 * applied to its leading digits; reading reverses the substitution before decoding. ProfileCreator
 * runs a build in three steps that share the Pending state: begin() resets it, checks the
 * selection and loads the digit table, readGateway() fills in the gateway, and complete() writes
 * the file. complete() therefore relies on the other two having run first for the same build. Each
 * stopping point returns a Result whose outcome names it, and all except Cancelled and Saved also
 * show a message.
 */
#include "core/ferrum/FerrumBuilder.h"

#include "core/gateway/GatewayAdmin.h"
#include "core/link/RegisterAccess.h"
#include "core/procedure/BlockingDriver.h"
#include "core/platform/Prompts.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace brisa::ferrum {

namespace {
// Caption of the creator's message boxes, the same text as the empty-selection warning's caption.
const QString CreateCaption = texts::NothingSelectedCaption;
} // namespace

QString profileCode(const FerrumSelection& selection, const GatewayEndpoint& gateway, const DigitSubstitution& digits)
{
    // Only the first SubstitutedDigits digits are substituted; the CRC digits and the trailing
    // zeros keep their plain values.
    return digits.apply(plainProfileCode(gateway, packSelection(selection)), SubstitutedDigits);
}

QString profileFileName(const QString& chosen)
{
    // The test is case-sensitive: "a.fmr" stays as it is, while "a.FMR" becomes "a.FMR.fmr".
    return chosen.endsWith(QLatin1String(".fmr"), Qt::CaseSensitive) ? chosen : chosen + QStringLiteral(".fmr");
}

bool writeProfileFile(const QString& path, const QString& code, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    // The code is ASCII digits, so its Latin-1 bytes are its ASCII bytes.
    const QByteArray bytes = code.toLatin1() + "\r\n";
    // A short write counts as a failure, and so does a failed commit.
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
    // Reads at most MaxProfileFileSize + 1 bytes, so the read stays bounded even if the file grew
    // after the size check.
    const QByteArray bytes = file.read(MaxProfileFileSize + 1);
    // The first line is everything before the first LF, or the whole content when there is no LF.
    QByteArray line = bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'));
    // Whatever follows the code line may only be its line end.
    if (!bytes.mid(line.size()).trimmed().isEmpty())
        return fail(QStringLiteral("more than one line"));
    // Trailing blank lines and spaces passed the check above because of trimmed(). Example:
    // "61...000000\r\n" gives a line ending in CR, which is chopped here; the LF was never part of
    // it.
    while (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLatin1(line);
}

std::optional<DecodedProfile> decodeProfileFile(const QString& path, const DigitSubstitution& digits, QString* error)
{
    const auto code = readProfileFile(path, error);
    if (!code)
        return std::nullopt;
    // The substitution is undone before decoding, mirroring profileCode, so a file made with
    // another table decodes to different digits.
    return decodePlainCode(digits.reverse(*code, SubstitutedDigits), error);
}

procedure::Procedure fetchGatewayEndpoint(RegisterAccess& registers, std::optional<GatewayEndpoint>& into)
{
    // Cleared first, so a failed read leaves no endpoint rather than the previous one.
    into.reset();
    // A fresh image only: stale values would send the Ferrum device to the wrong gateway.
    std::optional<RegisterImage> image;
    co_await gateway::readRegisterImage(registers, image);
    // The endpoint is set only when the read filled in image.
    if (image)
        into = GatewayEndpoint::fromImage(*image);
}

// The default loader reads the data-folder table anew for each build, so a changed file takes
// effect at the next Create.
ProfileCreator::ProfileCreator(RegisterAccess& registers, Prompts& prompts)
    : registers_(registers), prompts_(prompts), loadTable_([] { return loadDigitSubstitution(); }), runner_(registers)
{
}

ProfileCreator::Result ProfileCreator::create(const FerrumSelection& selection)
{
    // begin() returns a result only when the build stops before any register is read.
    if (auto stopped = begin(selection))
        return *stopped;
    // Runs readGateway() to its end on the calling thread through runner_, blocking until the
    // exchange finishes.
    procedure::BlockingDriver(runner_).run(readGateway());
    return complete();
}

std::optional<ProfileCreator::Result> ProfileCreator::begin(const FerrumSelection& selection)
{
    // Resets the whole pending build so that nothing from an earlier build carries over, above all
    // its gateway.
    pending_ = Pending{};
    Result result;
    if (selection.empty()) {
        prompts_.message(texts::NothingSelectedText, texts::NothingSelectedCaption, PromptIcon::Warning);
        result.outcome = Outcome::NothingSelected;
        return result;
    }
    pending_.table = loadTable_();
    result.table = pending_.table.description();
    if (pending_.table.error) {
        prompts_.message(QStringLiteral("Таблица замены цифр не принята:\n%1\nПрофиль Ferrum не создан.").arg(*pending_.table.error),
                         CreateCaption, PromptIcon::Warning);
        result.outcome = Outcome::TableRefused;
        return result;
    }
    pending_.bytes = packSelection(selection);
    // packSelection writes its own CRC, so this only checks the packing. A failure shows the
    // message, but the build still goes on and begin returns nullopt.
    if (!packedCrcValid(pending_.bytes))
        prompts_.message(texts::PackingError);
    return std::nullopt;
}

procedure::Procedure ProfileCreator::readGateway()
{
    // Cleared so that complete() only sees an endpoint from this run.
    pending_.gateway.reset();
    // In editor mode they are the settings the program holds for the gateway.
    if (registers_.mode() == ConnectionMode::Editor) {
        // Without an editor gateway the endpoint stays empty, and complete() then stops with
        // GatewayUnread.
        if (editorGateway_)
            pending_.gateway = editorGateway_();
        co_return;
    }
    co_await fetchGatewayEndpoint(registers_, pending_.gateway);
}

ProfileCreator::Result ProfileCreator::complete()
{
    Result result;
    // Set before the gateway check, so every result names the table in use.
    result.table = pending_.table.description();
    if (!pending_.gateway) {
        prompts_.message(QStringLiteral("Не удалось считать IP-адрес и порт шлюза.\nПрофиль Ferrum не создан."),
                         CreateCaption, PromptIcon::Warning);
        result.outcome = Outcome::GatewayUnread;
        return result;
    }
    result.gateway = pending_.gateway;
    // Gives the same code profileCode would, built from the pending table and bytes.
    result.code = pending_.table.table.apply(plainProfileCode(*pending_.gateway, pending_.bytes), SubstitutedDigits);

    const auto chosen = prompts_.proposedSaveFileName(QString(), QString::fromUtf8(FileFilter),
                                                        QString::fromLatin1(SuggestedName));
    // A closed dialog (nullopt) and an empty name both count as cancelled, with no message.
    if (!chosen || chosen->isEmpty()) {
        result.outcome = Outcome::Cancelled;
        return result;
    }
    // ".fmr" is added when it is missing, so result.path can differ from the name that was chosen.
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
