/*
 * Checks the text settings format that bls encodes and decodes. The tests cover the exact bytes
 * written, what the reader accepts, the line number given for bad content, the group-line rule,
 * the file-name extension rule and a save-and-load round trip in a temporary folder. Each bad or
 * varied file is made from the encoded good settings and changed line by line, so the tests rely
 * on encode and decode using the same 38-line order.
 */
#include "core/luminaires/BlsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisa::luminaires;

namespace {

// Only the groups, fades, maximum and minimum are set here. The system failure, power-on and scene
// values keep their defaults, which the expected bytes below show as 254, 254 and 255.
GearSettings groups0And15()
{
    GearSettings s;
    s.groups[0] = true;
    s.groups[15] = true;
    s.fadeTime = 4;
    s.fadeRate = 7;
    s.maxLevel = 254;
    s.minLevel = 1;
    return s;
}

// Puts CRLF after every value, the last one included, as encode does.
QByteArray lines(const QList<QByteArray>& values)
{
    QByteArray out;
    for (const auto& v : values)
        out += v + "\r\n";
    return out;
}

} // namespace

TEST(BlsFile, ExampleBytes)
{
    // The order is 16 group flags (1 for groups 0 and 15), 16 scene levels, then fade time, fade
    // rate, maximum, minimum, system failure and power-on: 38 lines after the UTF-8 byte order
    // mark.
    QList<QByteArray> expected = {"1"};
    for (int i = 0; i < 14; ++i)
        expected << "0";
    expected << "1";
    for (int i = 0; i < 16; ++i)
        expected << "255";
    expected << "4" << "7" << "254" << "1" << "254" << "254";
    EXPECT_EQ(bls::encode(groups0And15()), QByteArray("\xEF\xBB\xBF") + lines(expected));
}

TEST(BlsFile, ReadsWithAndWithoutByteOrderMarkAndLineFeedsOnly)
{
    const QByteArray bytes = bls::encode(groups0And15());
    // There are three variants: the bytes as written, the same without the three-byte mark, and
    // that one again with CRLF changed to LF.
    for (const QByteArray& variant : {bytes, bytes.mid(3), QByteArray(bytes.mid(3)).replace("\r\n", "\n")}) {
        const auto decoded = bls::decode(variant);
        ASSERT_TRUE(std::holds_alternative<GearSettings>(decoded));
        EXPECT_EQ(std::get<GearSettings>(decoded), groups0And15());
    }
}

TEST(BlsFile, RefusesBadFilesNamingTheLine)
{
    QList<QByteArray> good;
    // Splitting on LF leaves a CR at the end of each line, which trimmed removes, and an empty
    // last piece, which is skipped.
    for (const auto& l : bls::encode(groups0And15()).mid(3).split('\n'))
        if (!l.isEmpty())
            good << l.trimmed();
    struct Case {
        int line;          // the line to replace (1-based), or 0 to cut the file
        QByteArray value;
        int problemLine;
    };
    const Case cases[] = {
        {0, {}, 38},       // 37 lines
        {20, "abc", 20},   // not a number
        {17, "256", 17},   // scene level
        {33, "16", 33},    // fade time
        {34, "0", 34},     // fade rate
        {35, "255", 35},   // maximum
        {36, "0", 36},     // minimum
        {38, "-1", 38},
    };
    for (const Case& c : cases) {
        QList<QByteArray> file = good;
        if (c.line == 0)
            file.removeLast();
        else
            file[c.line - 1] = c.value;
        const auto decoded = bls::decode(lines(file));
        ASSERT_TRUE(std::holds_alternative<bls::Problem>(decoded)) << c.line;
        EXPECT_EQ(std::get<bls::Problem>(decoded).line, c.problemLine);
        EXPECT_TRUE(bls::describe(std::get<bls::Problem>(decoded)).startsWith(QStringLiteral("Строка")));
    }
}

TEST(BlsFile, GroupLineIsAMemberOnlyWhenItIsOne)
{
    QList<QByteArray> good;
    for (const auto& l : bls::encode(groups0And15()).mid(3).split('\n'))
        if (!l.isEmpty())
            good << l.trimmed();
    struct Case {
        QByteArray line;
        bool member;
    };
    // A value counts as membership only when it trims to exactly 1. Anything else, including empty
    // text, 11 or text that is not a number, means not a member and still decodes.
    const Case cases[] = {{"1", true}, {" 1 ", true}, {"0", false}, {"2", false},
                          {"-1", false}, {"да", false}, {"", false}, {"11", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        QList<QByteArray> file = good;
        file[3] = c.line; // group 3
        file[0] = c.line; // group 0, a member in the good file
        const auto decoded = bls::decode(lines(file));
        ASSERT_TRUE(std::holds_alternative<GearSettings>(decoded));
        const GearSettings& s = std::get<GearSettings>(decoded);
        EXPECT_EQ(s.groups[3], c.member);
        EXPECT_EQ(s.groups[0], c.member);
        EXPECT_TRUE(s.groups[15]);
    }
}

TEST(BlsFile, ExtensionIsAppendedUnlessExactlyLowerCase)
{
    // Only an exact lowercase .bls ending is kept, so an uppercase one gets .bls added after it.
    EXPECT_EQ(bls::withExtension(QStringLiteral("settings.BLS")), QStringLiteral("settings.BLS.bls"));
    EXPECT_EQ(bls::withExtension(QStringLiteral("a.bls")), QStringLiteral("a.bls"));
    EXPECT_EQ(bls::withExtension(QStringLiteral("led_settings")), QStringLiteral("led_settings.bls"));
}

TEST(BlsFile, SaveAndLoadRoundTrip)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("x.bls"));
    // save returns an empty string on success and a non-empty one on failure. The last check shows
    // that it does not create a missing folder.
    EXPECT_TRUE(bls::save(file, groups0And15()).isEmpty());
    const auto loaded = bls::load(file);
    ASSERT_TRUE(std::holds_alternative<GearSettings>(loaded));
    EXPECT_EQ(std::get<GearSettings>(loaded), groups0And15());
    EXPECT_TRUE(std::holds_alternative<bls::Problem>(bls::load(dir.path()))); // a folder
    EXPECT_FALSE(bls::save(dir.filePath(QStringLiteral("missing/x.bls")), groups0And15()).isEmpty());
}
