#pragma once

#include <QByteArray>
#include <QString>

namespace brisa {
class Prompts;
}

namespace brisa::monitor {

// Options of the monitor's traffic journal that mconfig.dat has no field for (its 40 bytes stay
// exactly as they are): kept beside it in a small text file, one "name value" line per option.
//
//   retention-days 14    records older than this many days are deleted (1..3650)
struct JournalOptions {
    static constexpr int DefaultRetentionDays = 14;
    static constexpr int MaxRetentionDays = 3650;
    static constexpr const char* FileName = "mconfig-journal.txt";
    // The database beside the settings.
    static constexpr const char* DatabaseName = "monitor-log.sqlite";

    int retentionDays = DefaultRetentionDays;

    QByteArray toText() const;
    // Unknown or malformed lines are skipped; a missing or out-of-range option keeps its default.
    static JournalOptions fromText(const QByteArray& text);
    friend bool operator==(const JournalOptions&, const JournalOptions&) = default;
};

// The options file in `folder` (the data folder when empty).
class JournalOptionsFile {
public:
    explicit JournalOptionsFile(QString folder = {});
    QString path() const;
    QString databasePath() const;
    // The defaults when the file is missing or unreadable.
    JournalOptions load() const;
    // False after the program's save message when the file cannot be written.
    bool save(const JournalOptions& options, Prompts& prompts) const;

private:
    QString folder_;
};

} // namespace brisa::monitor
