#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace brisa::cli {

// A number in decimal or 0x-hex within [min, max]; throws UsageError naming `what` otherwise.
std::int64_t parseNumber(const QString& text, std::int64_t min, std::int64_t max, const QString& what);

// Simple option reader over a command's arguments: options are "--name value" or flags
// "--name"; whatever is not an option is a positional argument. Every option must be taken
// by the command, and finish() rejects any that was not (a typo must not pass silently).
class Args {
public:
    explicit Args(QStringList args);

    // The value of "--name VALUE", removed from the list; nullopt when absent.
    std::optional<QString> option(const QString& name);
    // Whether "--name" is present (removed from the list).
    bool flag(const QString& name);
    std::optional<std::int64_t> number(const QString& name, std::int64_t min, std::int64_t max);

    // The remaining positional arguments (call after taking the options).
    QStringList positionals() const;
    // Throws UsageError for any option left untaken.
    void finish() const;

private:
    QStringList args_;
};

} // namespace brisa::cli
