#pragma once

#include "core/link/LinkSettings.h"
#include "core/platform/Prompts.h"

#include <QByteArray>
#include <QString>

namespace brisa {

// Link options that config.dat has no field for (its 28 values stay exactly as they are): kept
// beside it in a small text file, one "name value" line per option.
//
//   fast-reply-poll 1    the DALI channel looks at the reply state in short steps from the
//                        earliest end of an exchange instead of the fixed 25 + 25 ms (off by
//                        default: real gateways were tuned against the fixed waits)
//   fixed-timeout 1      every attempt waits the whole answer timeout of the settings, with no
//                        adaptation to the measured round trips (for gateways that need it)
struct LinkOptions {
    bool fastReplyPoll = false;
    bool fixedTimeout = false;

    static constexpr const char* FileName = "config-link.txt";
    QByteArray toText() const;
    // Unknown or malformed lines are skipped; a missing option keeps its default.
    static LinkOptions fromText(const QByteArray& text);
    friend bool operator==(const LinkOptions&, const LinkOptions&) = default;
};

// The options file beside the settings file that `settings` uses (the data folder's one before
// the first load).
class LinkOptionsFile {
public:
    LinkOptionsFile(Prompts& prompts, const LinkSettingsFile& settings) : prompts_(prompts), settings_(settings) {}

    QString path() const;
    // The defaults when the file is missing or unreadable.
    LinkOptions load() const;
    // False after the program's save message when the file cannot be written.
    bool save(const LinkOptions& options);

private:
    Prompts& prompts_;
    const LinkSettingsFile& settings_;
};

} // namespace brisa
