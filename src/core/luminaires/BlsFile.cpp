/*
 * Converts luminaire settings to and from the 38-line text file and moves them between disk and
 * memory. encode writes the byte-order mark and one decimal value per line. decode reverses it: it
 * checks the line count, that each non-group line is a number, and that the number lies in the
 * range ruleFor gives for that line. save and load add the file access, and describe turns a
 * Problem into message text.
 */
#include "core/luminaires/BlsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace brisa::luminaires::bls {

namespace {

// encode writes this at the start of every file; decode strips it only when present, so files
// without it also load.
const QByteArray Bom("\xEF\xBB\xBF");

struct LineRule {
    int min;
    int max;
    const char* what;
};

// Ranges of lines 17..38 (scenes, then the basic parameters).
LineRule ruleFor(int line)
{
    if (line <= 32)
        return {0, 255, "уровень сцены"};
    switch (line) {
    case 33: return {0, 15, "время затухания (fade time)"};
    case 34: return {1, 15, "скорость затухания (fade rate)"};
    case 35: return {0, 254, "максимальный уровень"};
    case 36: return {1, 255, "минимальный уровень"};
    case 37: return {0, 255, "уровень при сбое системы"};
    default: return {0, 255, "уровень при включении питания"};
    }
}

} // namespace

QByteArray encode(const GearSettings& s)
{
    // The order is groups, scenes, then the six parameters, the same order in which decode reads
    // values[0..37].
    QByteArray out = Bom;
    const auto line = [&out](int value) { out += QByteArray::number(value) + "\r\n"; };
    for (bool member : s.groups)
        line(member ? 1 : 0);
    for (int level : s.scenes)
        line(level);
    line(s.fadeTime);
    line(s.fadeRate);
    line(s.maxLevel);
    line(s.minLevel);
    line(s.systemFailureLevel);
    line(s.powerOnLevel);
    return out;
}

std::variant<GearSettings, Problem> decode(const QByteArray& bytes)
{
    QByteArray text = bytes.startsWith(Bom) ? bytes.mid(Bom.size()) : bytes;
    QList<QByteArray> lines = text.split('\n');
    // Splitting a text that ends in a newline leaves an empty last element; without this removal a
    // correct 38-line file would count 39.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast(); // the ending of the last line
    if (lines.size() < LineCount)
        return Problem{static_cast<int>(lines.size()) + 1,
                       QStringLiteral("в файле %1 строк из %2").arg(lines.size()).arg(LineCount)};
    std::array<int, LineCount> values{};
    for (int i = 0; i < LineCount; ++i) {
        const int lineNo = i + 1;
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        // A group line is a member flag: "1" is a member, any other text is not.
        if (lineNo <= GroupCount) {
            // A group line never fails: "2" or "x" reads as not a member.
            values[static_cast<std::size_t>(i)] = line.trimmed() == "1" ? 1 : 0;
            continue;
        }
        bool ok = false;
        // Spaces around the number are allowed; a value too large for int also fails toInt and is
        // reported as not a number.
        const int value = line.trimmed().toInt(&ok, 10);
        if (!ok)
            return Problem{lineNo, QStringLiteral("«%1» не число").arg(QString::fromUtf8(line.left(40)))};
        const LineRule rule = ruleFor(lineNo);
        if (value < rule.min || value > rule.max)
            return Problem{lineNo, QStringLiteral("%1 вне диапазона %2..%3 (%4)")
                                       .arg(value)
                                       .arg(rule.min)
                                       .arg(rule.max)
                                       .arg(QString::fromUtf8(rule.what))};
        values[static_cast<std::size_t>(i)] = value;
    }
    GearSettings s;
    for (int g = 0; g < GroupCount; ++g)
        s.groups[static_cast<std::size_t>(g)] = values[static_cast<std::size_t>(g)] == 1;
    for (int n = 0; n < SceneCount; ++n)
        s.scenes[static_cast<std::size_t>(n)] = values[static_cast<std::size_t>(16 + n)];
    s.fadeTime = values[32];
    s.fadeRate = values[33];
    s.maxLevel = values[34];
    s.minLevel = values[35];
    s.systemFailureLevel = values[36];
    s.powerOnLevel = values[37];
    return s;
}

QString withExtension(const QString& fileName)
{
    // The check is case-sensitive: "a.BLS" becomes "a.BLS.bls".
    return fileName.endsWith(QLatin1String(".bls")) ? fileName : fileName + QStringLiteral(".bls");
}

QString save(const QString& fileName, const GearSettings& settings)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = encode(settings);
    // The error text is taken before cancelWriting, which drops the temporary file and leaves the
    // target as it was.
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

std::variant<GearSettings, Problem> load(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile())
        return Problem{0, QStringLiteral("не файл или не найден")};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Problem{0, file.errorString()};
    // A settings file is 38 short lines; anything far larger is not one.
    const QByteArray bytes = file.read(64 * 1024);
    // Reading at most 64 KiB and then finding more left marks a larger file, which is refused
    // without decoding.
    if (!file.atEnd())
        return Problem{0, QStringLiteral("файл слишком велик для файла настроек")};
    return decode(bytes);
}

QString describe(const Problem& problem)
{
    if (problem.line <= 0)
        return problem.text;
    return QStringLiteral("Строка %1: %2").arg(problem.line).arg(problem.text);
}

} // namespace brisa::luminaires::bls
