#pragma once

#include "core/ferrum/FerrumDigits.h"
#include "core/ferrum/FerrumProfile.h"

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

// "Создать" of the Ferrum page: checks the selection, packs it, reads the gateway's address and
// port from the register image, asks for the file and writes it. In editor mode no gateway is
// there to read: the address and port are the gateway settings the program holds (the TCP
// connection's, see setEditorGateway).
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

    Result create(const FerrumSelection& selection);

    static constexpr const char* FileFilter = "Профиль Ferrum (*.fmr)";
    static constexpr const char* SuggestedName = "ferrum_profile";

private:
    RegisterAccess& registers_;
    Prompts& prompts_;
    std::function<LoadedSubstitution()> loadTable_;
    std::function<GatewayEndpoint()> editorGateway_;
};

} // namespace brisa::ferrum
