/*
 * Parses the command-line arguments of one brisa-cli command. parseNumber turns decimal or 0x-hex
 * text into a value checked against a range. Args takes options and flags out of its list as the
 * command asks for them. Whatever is left is either a positional argument or, if it starts with
 * "--", an option nobody took, which finish() refuses.
 */
#include "cli/Args.h"

#include "cli/CommandTable.h"

namespace brisa::cli {

std::int64_t parseNumber(const QString& text, std::int64_t min, std::int64_t max, const QString& what)
{
    bool ok = false;
    qlonglong value = 0;
    const QString trimmed = text.trimmed();
    // The prefix is matched without regard to case, so "0X1f" and "0x1F" both give 31; "-0x5" does
    // not match it and fails as decimal.
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = trimmed.mid(2).toLongLong(&ok, 16);
    else
        value = trimmed.toLongLong(&ok, 10);
    // A leading '+' is refused, so only plain digits or 0x-hex pass. The message quotes the text
    // as given, before trimming.
    if (!ok || trimmed.startsWith(QLatin1Char('+')))
        throw UsageError(QStringLiteral("%1 must be a number (decimal or 0x-hex), not '%2'").arg(what, text).toStdString());
    if (value < min || value > max)
        throw UsageError(QStringLiteral("%1 must be within %2..%3, not %4").arg(what).arg(min).arg(max).arg(text).toStdString());
    return value;
}

Args::Args(QStringList args) : args_(std::move(args)) {}

std::optional<QString> Args::option(const QString& name)
{
    // Only the first occurrence is taken. A repeated "--name" stays in the list, and finish() then
    // reports it as unknown.
    const int index = args_.indexOf(name);
    if (index < 0)
        return std::nullopt;
    if (index + 1 >= args_.size())
        throw UsageError(QStringLiteral("%1 needs a value").arg(name).toStdString());
    QString value = args_.at(index + 1);
    args_.remove(index, 2);
    return value;
}

bool Args::flag(const QString& name)
{
    // Every copy of the flag is removed, so a flag given twice is accepted.
    return args_.removeAll(name) > 0;
}

std::optional<std::int64_t> Args::number(const QString& name, std::int64_t min, std::int64_t max)
{
    const auto text = option(name);
    if (!text)
        return std::nullopt;
    return parseNumber(*text, min, max, name);
}

QStringList Args::positionals() const
{
    return args_;
}

void Args::finish() const
{
    for (const QString& arg : args_)
        if (arg.startsWith(QLatin1String("--")))
            throw UsageError(QStringLiteral("unknown option %1").arg(arg).toStdString());
}

} // namespace brisa::cli
