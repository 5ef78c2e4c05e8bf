#pragma once

#include "core/ferrum/FerrumDigits.h"
#include "core/ferrum/FerrumProfile.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/Procedure.h"

#include <QString>

#include <functional>
#include <optional>

namespace brisa {
class Prompts;
class RegisterAccess;
} // namespace brisa

namespace brisa::ferrum {

// The profile code of a selection for a gateway: the plain digits with the substitution applied
// to positions 0..51.
QString profileCode(const FerrumSelection& selection, const GatewayEndpoint& gateway,
                    const DigitSubstitution& digits);

// The file name a chosen name is saved under: ".fmr" is appended unless the name already ends in
// exactly ".fmr" (lower case).
QString profileFileName(const QString& chosen);
// Writes the code as the file's only line, ended by CR LF, in ASCII (replacing the file).
// false with the reason in `error` when it cannot be written completely.
bool writeProfileFile(const QString& path, const QString& code, QString* error);
// The code of a profile file: its only line without the line end. nullopt with the reason when
// the file cannot be read, is not a regular file (a pipe is never opened), is larger than
// MaxProfileFileSize or holds more than one line.
inline constexpr qint64 MaxProfileFileSize = 1024;
std::optional<QString> readProfileFile(const QString& path, QString* error);

// Reads a profile file back: reverses the substitution and decodes. nullopt with the reason when
// the file is unreadable or its code is not a profile; a wrong CRC is reported through crcValid.
std::optional<DecodedProfile> decodeProfileFile(const QString& path, const DigitSubstitution& digits,
                                                QString* error);

// Reads the gateway's register image; `into` holds the address and port only when the whole image
// was read now (never an earlier image's digits). Runs on a RegisterRunner of the registers.
procedure::Procedure fetchGatewayEndpoint(RegisterAccess& registers, std::optional<GatewayEndpoint>& into);

// "Создать" of the Ferrum page: checks the selection, packs it, reads the gateway's address and
// port from the register image, asks for the file and writes it. In editor mode no gateway is
// there to read: the address and port are the gateway settings the program holds (the TCP
// connection's, see setEditorGateway). The build comes in three parts so that a window reads the
// gateway in the background: begin(), the procedure readGateway() on runner(), then complete().
class ProfileCreator {
public:
    enum class Outcome { NothingSelected, TableRefused, GatewayUnread, Cancelled, WriteFailed, Saved };
    struct Result {
        Outcome outcome = Outcome::Cancelled;
        QString path;  // the file written
        QString code;  // the code written
        QString table; // which digit table was used (for the status line)
        std::optional<GatewayEndpoint> gateway; // the address and port put into the code
    };

    ProfileCreator(RegisterAccess& registers, Prompts& prompts);

    // The digit table in force; by default loaded from the data folder at each Create.
    void setTableLoader(std::function<LoadedSubstitution()> loader) { loadTable_ = std::move(loader); }
    // The gateway used in editor mode; without it an editor-mode build stops as unread.
    void setEditorGateway(std::function<GatewayEndpoint()> gateway) { editorGateway_ = std::move(gateway); }

    // Blocking: the three parts below in a row on the calling thread.
    Result create(const FerrumSelection& selection);

    // Checks the selection and the digit table: a result when the build stops here (said in a
    // message box), nullopt when it goes on with readGateway().
    std::optional<Result> begin(const FerrumSelection& selection);
    // Reads the register image: the address and port of this build come from it only when the
    // whole image was read now, never from an earlier image.
    procedure::Procedure readGateway();
    procedure::ExchangeRunner& runner() { return runner_; }
    // Asks for the file and writes it; stops (said) when the gateway was not read.
    Result complete();

    static constexpr const char* FileFilter = "Профиль Ferrum (*.fmr)";
    static constexpr const char* SuggestedName = "ferrum_profile";

private:
    RegisterAccess& registers_;
    Prompts& prompts_;
    procedure::RegisterRunner runner_;
    // The build between begin() and complete().
    struct Pending {
        LoadedSubstitution table;
        PackedBytes bytes{};
        std::optional<GatewayEndpoint> gateway;
    };
    Pending pending_;
    std::function<LoadedSubstitution()> loadTable_;
    std::function<GatewayEndpoint()> editorGateway_;
};

} // namespace brisa::ferrum
