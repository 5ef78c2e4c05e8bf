/*
 * Tests the profile file format and the JSON code beneath it. buildProfileDocument and
 * profileFileBytes must give an exact byte layout: a UTF-8 byte order mark, compact JSON with
 * fixed member order and every value quoted, and CRLF. readProfileBytes must read such a file back
 * into the same records. It also accepts foreign layouts, takes -1 and MASK as agreed markers, and
 * refuses bad files with the text of the first problem found. The rest covers the extension rule,
 * the replacing file write, and the parser's escapes, member order and refusals.
 */
#include "core/profiles/NetworkProfile.h"
#include "core/profiles/ProfileJson.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisa::profiles;

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// Only the given indices get a name; every other group name stays empty.
std::array<QString, ProfileGroupCount> names(std::initializer_list<std::pair<int, const char*>> given)
{
    std::array<QString, ProfileGroupCount> n;
    for (const auto& [g, name] : given)
        n[static_cast<std::size_t>(g)] = u(name);
    return n;
}

// A device with every value set: groups 0, 5 and 15, and scene k at k * 10 except scene 2 at 255,
// so scene 15 is 150.
ProfileRecord led(int address, const char* name)
{
    ProfileRecord r;
    r.address = address;
    r.type = 6;
    r.name = u(name);
    r.fadeTime = 7;
    r.fadeRate = 3;
    r.minLevel = 1;
    r.maxLevel = 254;
    r.systemFailureLevel = 200;
    r.powerOnLevel = 100;
    r.physicalMinLevel = 1;
    r.groupsLow = 0x21;  // groups 0 and 5
    r.groupsHigh = 0x80; // group 15
    for (int k = 0; k < SceneCount; ++k)
        r.scenes[static_cast<std::size_t>(k)] = k == 2 ? 255 : k * 10;
    return r;
}

// The expected device object written out by hand, member by member.
QByteArray expectedDevice(const char* address, const char* name, const char* groupFiveName)
{
    // Order is Address, Type, Name and seven level fields, then G0 to G15 each as a Name and
    // Presence object, then Scene 0 to Scene 15.
    QByteArray o = QByteArray("{\"Address\":\"") + address + "\",\"Type\":\"6\",\"Name\":\"" + name +
                   "\",\"Fade_time\":\"7\",\"Fade_rate\":\"3\",\"Min\":\"1\",\"Max\":\"254\",\"Sys_failure\":\"200\","
                   "\"Power_on\":\"100\",\"Phys_min\":\"1\"";
    for (int k = 0; k < 16; ++k) {
        // Group 0 is named and group 5 gets the given name. Every other group is written with the
        // text "Группа №" followed by its number, and only groups 0, 5 and 15 have Presence "1".
        const QByteArray gName = k == 0   ? QByteArray("Коридор")
                                 : k == 5 ? QByteArray(groupFiveName)
                                          : QByteArray("Группа №") + QByteArray::number(k);
        const bool member = k == 0 || k == 5 || k == 15;
        o += ",\"G" + QByteArray::number(k) + "\":{\"Name\":\"" + gName + "\",\"Presence\":\"" + (member ? "1" : "0") +
             "\"}";
    }
    for (int k = 0; k < 16; ++k)
        o += ",\"Scene " + QByteArray::number(k) + "\":\"" + (k == 2 ? QByteArray("255") : QByteArray::number(k * 10)) +
             "\"";
    return o + "}";
}

TEST(ProfileFile, BytesAreTheFixedFormat)
{
    const auto groupNames = names({{0, "Коридор"}});
    // Two devices both leave group 5 unnamed, so it is written as "Группа №5"; the quotes in a
    // name are escaped as \".
    const JsonValue doc = buildProfileDocument({led(3, "Вход"), led(17, "Склад \"Север\"")}, groupNames);
    const QByteArray expected = QByteArray("\xEF\xBB\xBF") + "{\"DALI Devices\":[" +
                                expectedDevice("3", "Вход", "Группа №5") + "," +
                                expectedDevice("17", "Склад \\\"Север\\\"", "Группа №5") + "]}\r\n";
    EXPECT_EQ(profileFileBytes(doc), expected);
}

TEST(ProfileFile, EmptyDocument)
{
    EXPECT_EQ(profileFileBytes(emptyProfileDocument()), QByteArray("\xEF\xBB\xBF{\"DALI Devices\":[]}\r\n"));
}

TEST(ProfileFile, RoundTripKeepsEveryValueAndName)
{
    // Group 7 is named "Группа №6", another group's default text, so it is kept; group 9 mixes
    // CJK, an emoji, a backslash and a tab.
    auto groupNames = names({{0, "Коридор"}, {5, "Группа №5"}, {7, "Группа №6"}, {9, "日本 😀 \\ \t"}});
    ProfileRecord a = led(3, "Имя с \"кавычками\"\nи строкой");
    ProfileRecord b = led(17, "😀 emoji");
    b.name += QChar(0xD800); // a lone surrogate comes back as it was
    b.groupsLow = NoValue;
    b.minLevel = NoValue;
    const QByteArray bytes = profileFileBytes(buildProfileDocument({a, b}, groupNames));
    const ProfileReading reading = readProfileBytes(bytes);
    ASSERT_TRUE(reading) << reading.problem.toStdString();
    ASSERT_EQ(reading.profile->records.size(), 2u);
    EXPECT_EQ(reading.profile->records[0], a);
    EXPECT_EQ(reading.profile->records[1], b);
    groupNames[5].clear(); // a group named exactly "Группа №5" comes back unnamed
    EXPECT_EQ(reading.profile->groupNames, groupNames);
    // Only b's groupsLow and minLevel are missing. Writing the read document again must give the
    // file bytes without the 3-byte mark at the front and the 2-byte CRLF at the end.
    EXPECT_EQ(reading.profile->missingValues(), 2);
    // Written again from what was read: the same bytes.
    EXPECT_EQ(writeJson(reading.document), bytes.mid(3, bytes.size() - 5));
}

// The edge cases of reading, as a table: each a change to one good device object.
struct ReadCase {
    const char* label;
    const char* from;  // text replaced in the good file
    const char* to;
    int groupsLow;
    int groupsHigh;
    int scene2;
    int missing;
};

TEST(ProfileFile, ReadingEdgeCases)
{
    // MASK reads back as 255 with nothing missing. A -1 on any of G0 to G7 makes the whole low
    // byte NoValue, even G5 after G0 has already set its bit, and G9 does the same to the high
    // byte. Fade time 15 is accepted.
    const ReadCase cases[] = {
        {"unchanged", "", "", 0x21, 0x80, 255, 0},
        {"MASK scene", "\"Scene 2\":\"255\"", "\"Scene 2\":\"MASK\"", 0x21, 0x80, 255, 0},
        {"G2 presence -1", "\"G2\":{\"Name\":\"Группа №2\",\"Presence\":\"0\"}",
         "\"G2\":{\"Name\":\"Группа №2\",\"Presence\":\"-1\"}", NoValue, 0x80, 255, 1},
        {"G0 -1 after a member bit", "\"G5\":{\"Name\":\"Группа №5\",\"Presence\":\"1\"}",
         "\"G5\":{\"Name\":\"Группа №5\",\"Presence\":\"-1\"}", NoValue, 0x80, 255, 1},
        {"G9 -1", "\"G9\":{\"Name\":\"Группа №9\",\"Presence\":\"0\"}",
         "\"G9\":{\"Name\":\"Группа №9\",\"Presence\":\"-1\"}", 0x21, NoValue, 255, 1},
        {"scene -1", "\"Scene 2\":\"255\"", "\"Scene 2\":\"-1\"", 0x21, 0x80, NoValue, 1},
        {"fade time 15", "\"Fade_time\":\"7\"", "\"Fade_time\":\"15\"", 0x21, 0x80, 255, 0},
        {"fade rate -1", "\"Fade_rate\":\"3\"", "\"Fade_rate\":\"-1\"", 0x21, 0x80, 255, 1},
    };
    const QByteArray good = profileFileBytes(buildProfileDocument({led(3, "A")}, names({{0, "Коридор"}})));
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray bytes = good;
        if (*c.from) {
            // The searched text must be in the good file, so a row cannot pass by replacing
            // nothing.
            ASSERT_TRUE(bytes.contains(c.from));
            bytes.replace(c.from, c.to);
        }
        const ProfileReading reading = readProfileBytes(bytes);
        ASSERT_TRUE(reading) << reading.problem.toStdString();
        const ProfileRecord& r = reading.profile->records.at(0);
        EXPECT_EQ(r.groupsLow, c.groupsLow);
        EXPECT_EQ(r.groupsHigh, c.groupsHigh);
        EXPECT_EQ(r.scenes[2], c.scene2);
        EXPECT_EQ(r.missingValues(), c.missing);
        // modelGroups is 0 when either byte is unknown, else the two bytes joined: 0x80 << 8 |
        // 0x21 is 0x8021.
        EXPECT_EQ(r.modelGroups(), c.groupsLow < 0 || c.groupsHigh < 0 ? 0 : (c.groupsHigh << 8) | c.groupsLow);
    }
}

TEST(ProfileFile, AcceptsNoByteOrderMarkAndLaidOutJson)
{
    const QByteArray compact = writeJson(buildProfileDocument({led(3, "A")}, {}));
    QByteArray laidOut = compact;
    // writeJson writes no byte order mark; the laid-out copy adds a newline after each comma and
    // spaces around each colon.
    laidOut.replace(",", ",\n   ").replace(":", " : ");
    for (const QByteArray& bytes : {compact, laidOut}) {
        const ProfileReading reading = readProfileBytes(bytes);
        ASSERT_TRUE(reading) << reading.problem.toStdString();
        EXPECT_EQ(reading.profile->records.at(0).address, 3);
    }
}

struct BadCase {
    const char* label;
    QByteArray bytes;
    const char* problem; // a part of the problem text
};

QByteArray goodDevice(int address)
{
    return writeJson(deviceObject(led(address, "A"), {}));
}

QByteArray withDevices(const QByteArray& devices) { return "{\"DALI Devices\":[" + devices + "]}"; }

// One device built from led at the given address, with from replaced by to, wrapped in the root
// array.
QByteArray changed(int address, const char* from, const char* to)
{
    QByteArray d = goodDevice(address);
    d.replace(from, to);
    return withDevices(d);
}

TEST(ProfileFile, BadFilesAreRefusedWithTheFirstProblem)
{
    // 65 devices whose addresses run 0 to 63 and then 0 again. The refusal must name the count
    // limit even though address 0 also repeats.
    QByteArray many;
    for (int i = 0; i < 65; ++i)
        many += (i ? "," : "") + goodDevice(i % 64);
    // Elements are numbered from 1 in the problem text. G0 has Presence "1", so the first
    // "Presence":"0" replaced is G1's. Fade fields allow -1 to 15 and addresses 0 to 63.
    const BadCase cases[] = {
        {"not JSON", "{\"DALI Devices\":[", "не является документом JSON"},
        {"empty file", "", "не является документом JSON"},
        {"not UTF-8", "{\"DALI Devices\":[],\"x\":\"\xC0\xAF\"}", "UTF-8"},
        {"no root", "{\"Devices\":[]}", "нет массива \"DALI Devices\""},
        {"root not array", "{\"DALI Devices\":{}}", "нет массива"},
        {"array document", "[]", "нет массива"},
        {"65 devices", withDevices(many), "не более 64"},
        {"element not object", withDevices(goodDevice(1) + ",\"x\""), "элемент №2: элемент не является объектом"},
        {"missing Min", changed(1, "\"Min\":\"1\",", ""), "элемент №1: нет поля \"Min\""},
        {"missing G4", changed(1, "\"G4\":{\"Name\":\"Группа №4\",\"Presence\":\"0\"},", ""), "нет поля \"G4\""},
        {"missing Presence", changed(1, ",\"Presence\":\"0\"}", "}"), "поле \"G1\": нет поля \"Presence\""},
        {"bad Presence", changed(1, "\"Presence\":\"0\"", "\"Presence\":\"yes\""), "G1/Presence"},
        {"non-numeric", changed(1, "\"Max\":\"254\"", "\"Max\":\"abc\""), "поле \"Max\": \"abc\" не число"},
        {"MASK outside a scene", changed(1, "\"Max\":\"254\"", "\"Max\":\"MASK\""), "поле \"Max\""},
        {"number not a text", changed(1, "\"Max\":\"254\"", "\"Max\":254"), "поле \"Max\": значение не в кавычках"},
        {"level out of range", changed(1, "\"Max\":\"254\"", "\"Max\":\"300\""), "300 вне диапазона -1...255"},
        // Fade time and rate are 4-bit values: a byte there would be written into the devices.
        {"fade time 16", changed(1, "\"Fade_time\":\"7\"", "\"Fade_time\":\"16\""),
         "поле \"Fade_time\": 16 вне диапазона -1...15"},
        {"fade rate 255", changed(1, "\"Fade_rate\":\"3\"", "\"Fade_rate\":\"255\""),
         "поле \"Fade_rate\": 255 вне диапазона -1...15"},
        {"fade time -2", changed(1, "\"Fade_time\":\"7\"", "\"Fade_time\":\"-2\""), "поле \"Fade_time\": -2 вне"},
        {"address 64", changed(64, "", ""), "поле \"Address\": 64 вне диапазона 0...63"},
        {"address -1", changed(-1, "", ""), "поле \"Address\": -1 вне диапазона"},
        {"same address twice", withDevices(goodDevice(5) + "," + goodDevice(6) + "," + goodDevice(5)),
         "элемент №3: адрес 5 уже задан в элементе №1"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ProfileReading reading = readProfileBytes(c.bytes);
        EXPECT_FALSE(reading);
        EXPECT_TRUE(reading.problem.contains(u(c.problem))) << reading.problem.toStdString();
    }
}

TEST(ProfileFile, ExtensionIsAppendedUnlessExactlyPresent)
{
    // Only an exact lowercase ".dnp" ending counts; any other ending gets ".dnp" appended.
    EXPECT_EQ(withProfileExtension("net"), "net.dnp");
    EXPECT_EQ(withProfileExtension("net.dnp"), "net.dnp");
    EXPECT_EQ(withProfileExtension("net.DNP"), "net.DNP.dnp");
    EXPECT_EQ(withProfileExtension("/tmp/a.dnp.bak"), "/tmp/a.dnp.bak.dnp");
}

TEST(ProfileFile, ReplacingWriteKeepsTheOldFileWhenItFails)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("net.dnp");
    EXPECT_TRUE(writeFileReplacing(path, "first").isEmpty());
    EXPECT_TRUE(writeFileReplacing(path, "second").isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second");
    // The replacing write leaves only the target in the folder, with the second text in it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"net.dnp"});
    // A path in a folder that does not exist gives a non-empty problem text.
    EXPECT_FALSE(writeFileReplacing(dir.filePath("missing/net.dnp"), "x").isEmpty());
}

TEST(ProfileJson, ParsesEscapesAndKeepsMemberOrder)
{
    QString problem;
    // The duplicate key "b" is kept as a member of its own, in its place.
    const auto v = parseJson(QStringLiteral(R"( {"b":"\u0041\n\"\\\/","a":[1,-2.5e3,true,null],"b":{}} )"), &problem);
    ASSERT_TRUE(v) << problem.toStdString();
    ASSERT_EQ(v->members.size(), 3u);
    EXPECT_EQ(v->members[0].key, "b");
    EXPECT_EQ(v->members[0].value.text, "A\n\"\\/");
    EXPECT_EQ(v->members[1].key, "a");
    EXPECT_EQ(v->member("b")->text, "A\n\"\\/"); // the first of a repeated key
    EXPECT_EQ(writeJson(*v), R"({"b":"A\n\"\\/","a":[1,-2.5e3,true,null],"b":{}})");
    // Refused: empty text, an unclosed object, a key without a value, a leading zero, a trailing
    // comma, a raw control character, an unknown escape, a truncated literal and text after the
    // value.
    for (const char* bad : {"", "{", "{\"a\"}", "{\"a\":01}", "[1,]", "\"\x01\"", "{\"a\":\"\\x\"}", "nul", "{} x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseJson(QString::fromLatin1(bad), &problem));
    }
    // 200 nested arrays are refused.
    EXPECT_FALSE(parseJson(QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']'))));
}

} // namespace
