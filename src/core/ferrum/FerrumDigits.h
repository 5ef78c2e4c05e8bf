#pragma once

#include <QString>

#include <array>
#include <optional>

namespace brisa::ferrum {

// The digit substitution a Ferrum device reverses: a one-to-one mapping of the ten decimal digits
// onto themselves, applied to the first 52 digits of a profile code. The device makers' table is
// not built in: the program uses the identity until a table is supplied in the data folder
// (file ferrum-digits.txt: ten digits, the images of 0..9, for example "3170482965").
class DigitSubstitution {
public:
    static constexpr const char* FileName = "ferrum-digits.txt";

    // The identity table.
    DigitSubstitution();
    // A table from its ten images; nullopt with the reason when they are not a permutation of 0..9.
    static std::optional<DigitSubstitution> fromText(const QString& text, QString* error);

    bool isIdentity() const;
    int image(int digit) const { return forward_.at(static_cast<std::size_t>(digit)); }
    // "0123456789" for the identity.
    QString text() const;

    // Substitutes (or reverses) the digits at positions 0..count-1; other characters stay.
    QString apply(const QString& code, int count) const;
    QString reverse(const QString& code, int count) const;

private:
    std::array<int, 10> forward_{};
    std::array<int, 10> backward_{};
};

// The table in force and where it came from.
struct LoadedSubstitution {
    DigitSubstitution table;
    QString source;              // the file's path, empty for the built-in identity
    std::optional<QString> error; // why a file that exists was refused (the identity is used then)
    // For the status line: "таблица замены цифр: ferrum-digits.txt" or "... тождественная".
    QString description() const;
};

// Loads ferrum-digits.txt from the data folder; the identity when there is none or it is refused.
LoadedSubstitution loadDigitSubstitution();
// The same from a given path (tests, the command line).
LoadedSubstitution loadDigitSubstitution(const QString& path);

} // namespace brisa::ferrum
