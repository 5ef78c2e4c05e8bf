/*
 * Holds a one-to-one mapping of the decimal digits used to scramble profile codes, and loads it
 * from a text file in the data folder. A table keeps the mapping in both directions, so apply()
 * and reverse() are the same digit-by-digit walk over different arrays. Loading falls back to the
 * identity table when there is no file, and records why when a file exists but is refused.
 */
#include "core/ferrum/FerrumDigits.h"

#include "core/platform/DataFolder.h"

#include <QFile>
#include <QFileInfo>

namespace brisa::ferrum {

namespace {

// Maps each decimal digit among the first count characters through table; other characters, and
// positions from count on, are copied unchanged. With the table 3170482965, apply turns "6102"
// into "2137".
QString mapDigits(const QString& code, int count, const std::array<int, 10>& table)
{
    QString out = code;
    // A count larger than the code is clamped to its length, and a count of zero or less maps
    // nothing.
    const int n = std::min(count, static_cast<int>(code.size()));
    for (int i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out[i] = QLatin1Char(static_cast<char>('0' + table[static_cast<std::size_t>(c.unicode() - '0')]));
    }
    return out;
}

} // namespace

DigitSubstitution::DigitSubstitution()
{
    // Both directions start as the identity, so a default table leaves codes unchanged.
    for (int d = 0; d < 10; ++d)
        forward_[static_cast<std::size_t>(d)] = backward_[static_cast<std::size_t>(d)] = d;
}

std::optional<DigitSubstitution> DigitSubstitution::fromText(const QString& text, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<DigitSubstitution> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString digits;
    for (const QChar c : text) {
        // Spaces and commas are separators, so "3,1,7,0,4,8,2,9,6,5" reads the same as
        // "3170482965".
        if (c.isSpace() || c == QLatin1Char(','))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return fail(QStringLiteral("\"%1\" is not a digit").arg(c));
        digits += c;
    }
    if (digits.size() != 10)
        return fail(QStringLiteral("ten digits are needed (the images of 0..9), found %1").arg(digits.size()));
    DigitSubstitution s;
    // With exactly ten digits and no repeat, every digit appears once. backward_ is then set at
    // every index, and reverse() undoes apply().
    std::array<bool, 10> seen{};
    for (int d = 0; d < 10; ++d) {
        const int image = digits.at(d).unicode() - '0';
        if (seen[static_cast<std::size_t>(image)])
            return fail(QStringLiteral("digit %1 appears twice: the table must use each digit once").arg(image));
        seen[static_cast<std::size_t>(image)] = true;
        // For 3170482965, forward_[0] is 3 and backward_[3] is 0.
        s.forward_[static_cast<std::size_t>(d)] = image;
        s.backward_[static_cast<std::size_t>(image)] = d;
    }
    return s;
}

bool DigitSubstitution::isIdentity() const
{
    for (int d = 0; d < 10; ++d)
        if (forward_[static_cast<std::size_t>(d)] != d)
            return false;
    return true;
}

QString DigitSubstitution::text() const
{
    QString t;
    for (int image : forward_)
        t += QLatin1Char(static_cast<char>('0' + image));
    return t;
}

QString DigitSubstitution::apply(const QString& code, int count) const { return mapDigits(code, count, forward_); }

QString DigitSubstitution::reverse(const QString& code, int count) const { return mapDigits(code, count, backward_); }

QString LoadedSubstitution::description() const
{
    // An empty source covers both the case of no file and the case of a refused file.
    if (source.isEmpty())
        return QStringLiteral("таблица замены цифр: тождественная (%1 не задан)")
            .arg(QString::fromLatin1(DigitSubstitution::FileName));
    return QStringLiteral("таблица замены цифр: %1").arg(QFileInfo(source).fileName());
}

LoadedSubstitution loadDigitSubstitution()
{
    const QString path = dataFilePath(QString::fromLatin1(DigitSubstitution::FileName));
    // Without a data-folder path there is no file to read: the identity table with an empty source
    // is used.
    if (path.isEmpty())
        return {};
    return loadDigitSubstitution(path);
}

LoadedSubstitution loadDigitSubstitution(const QString& path)
{
    LoadedSubstitution loaded;
    QFile file(path);
    // A missing file is not an error: the identity is used and error stays empty.
    if (!file.exists())
        return loaded;
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return loaded;
    }
    // Only the first 4096 bytes are read; digits beyond them are never counted.
    const QByteArray bytes = file.read(4096);
    QString why;
    if (const auto table = DigitSubstitution::fromText(QString::fromLatin1(bytes), &why)) {
        loaded.table = *table;
        loaded.source = path;
    } else {
        // On refusal the table stays the identity and source stays empty, so description() reports
        // the identity.
        loaded.error = QStringLiteral("%1: %2").arg(path, why);
    }
    return loaded;
}

} // namespace brisa::ferrum
