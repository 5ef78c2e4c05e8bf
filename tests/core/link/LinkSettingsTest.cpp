/*
 * Tests the binary link settings record, the file that stores it, and the text options file kept
 * beside it. A record serializes to 112 little-endian bytes. LinkSettingsFile tries each candidate
 * path in order and creates a defaults file when none exists. On load it limits or replaces
 * out-of-range fields without rewriting the file, and on save it keeps any bytes that follow the
 * record. Failures reach the user only through the prompts object, which RecordingPrompts captures
 * so the tests can compare text, caption and icon. LinkOptionsFile places its file in the folder
 * of the settings file last used, so settings must load before the options file is built.
 */
#include "core/link/LinkOptions.h"
#include "core/link/LinkSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace brisa;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// expected content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper returns only from the helper; the failure is recorded but the
// calling test keeps running.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Each test gets a fresh temporary directory whose only candidate location is config.dat inside
// it.
class LinkSettingsFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RecordingPrompts prompts;
    QString path() const { return dir.filePath("config.dat"); }
    // Members are built in declaration order, so dir and prompts already exist when file is
    // constructed from them.
    LinkSettingsFile file{prompts, QStringList{dir.filePath("config.dat")}};
};

} // namespace

TEST(LinkSettingsRecord, LittleEndianLayoutAndRoundTrip)
{
    LinkSettingsRecord record = LinkSettingsRecord::defaults();
    record.tcpPort = 0x01020304;
    record.editorAutoStart = -2;
    const QByteArray bytes = record.toBytes();
    ASSERT_EQ(bytes.size(), 112);
    // tcpPort sits at offset 36, least significant byte first: 0x01020304 becomes 04 03 02 01.
    EXPECT_EQ(bytes.mid(36, 4), QByteArray::fromHex("04030201"));
    // The last field, at offset 108, holds -2 as the two's-complement value 0xFFFFFFFE, written fe
    // ff ff ff.
    EXPECT_EQ(bytes.mid(108, 4), QByteArray::fromHex("feffffff"));
    // The first six default fields are 1, 6, 0, 10, 20 and 3, each as a 4-byte little-endian
    // integer.
    EXPECT_EQ(bytes.mid(0, 24), QByteArray::fromHex("01000000" "06000000" "00000000" "0a000000" "14000000" "03000000"));
    LinkSettingsRecord back;
    back.assignFromBytes(bytes);
    EXPECT_EQ(back, record);
}

TEST_F(LinkSettingsFileTest, NewFileGetsDefaultsAndIsSavedAtOnce)
{
    LinkSettingsRecord record;
    // load returns 1 on success and -1 when no location can be opened or created.
    ASSERT_EQ(file.load(record), 1);
    EXPECT_EQ(record, LinkSettingsRecord::defaults());
    // The defaults reach the disk during load itself, with no save call.
    EXPECT_EQ(readAll(path()), LinkSettingsRecord::defaults().toBytes());
    EXPECT_EQ(record.tcpOctet3, 10);
    EXPECT_EQ(record.tcpOctet0, 1);
    // Creating the file at the first location raises no prompt; only a fallback location is
    // announced.
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(LinkSettingsFileTest, LoadChecks)
{
    // A pointer-to-member picks the field, so one loop covers every checked field with the value
    // written and the value load must give.
    struct Case {
        std::int32_t LinkSettingsRecord::*field;
        std::int32_t stored;
        std::int32_t loaded;
    };
    // Some fields are clamped to their maximum (tcpOctet2 256 to 255, tcpPort 65536 to 65535).
    // Others are replaced with a fixed value when out of range (retryIntervalMs 9 to 20,
    // retryCount 0 or 11 to 3, tcpUnitId 64 to 0, tcpTimeout 801 to 500). The boundary pairs show
    // that the limits are inclusive.
    const Case cases[] = {
        {&LinkSettingsRecord::tcpOctet2, 256, 255},      {&LinkSettingsRecord::tcpOctet2, 255, 255},
        {&LinkSettingsRecord::retryIntervalMs, 9, 20},   {&LinkSettingsRecord::retryIntervalMs, 500, 500},
        {&LinkSettingsRecord::retryCount, 0, 3},         {&LinkSettingsRecord::retryCount, 11, 3},
        {&LinkSettingsRecord::retryCount, 10, 10},       {&LinkSettingsRecord::tcpUnitId, 64, 0},
        {&LinkSettingsRecord::tcpUnitId, 63, 63},        {&LinkSettingsRecord::tcpPort, 65536, 65535},
        {&LinkSettingsRecord::tcpTimeout, 801, 500},     {&LinkSettingsRecord::tcpTimeout, 10, 10},
        {&LinkSettingsRecord::serialAnswerTimeoutMs, 19, 2000},
        {&LinkSettingsRecord::serialSendTimeoutMs, 2001, 400},
        {&LinkSettingsRecord::rtuAddress, 200, 200},     // unchecked fields are used as read
    };
    for (const Case& c : cases) {
        LinkSettingsRecord stored = LinkSettingsRecord::defaults();
        // Only one field differs from the defaults in each case, so a wrong result points at that
        // field's check.
        stored.*c.field = c.stored;
        writeAll(path(), stored.toBytes());
        LinkSettingsRecord record;
        ASSERT_EQ(file.load(record), 1);
        EXPECT_EQ(record.*c.field, c.loaded) << c.stored;
        EXPECT_EQ(readAll(path()), stored.toBytes()) << "loading never rewrites the file";
    }
}

TEST_F(LinkSettingsFileTest, ShortFileLeavesRemainingFieldsAndLongFileKeepsItsTail)
{
    LinkSettingsRecord stored = LinkSettingsRecord::defaults();
    stored.tcpOctet0 = 77;
    stored.tcpPort = 1502;
    // Ten bytes fully cover the first field at offset 0 but end long before tcpPort at offset 36.
    writeAll(path(), stored.toBytes().left(10));
    LinkSettingsRecord record = LinkSettingsRecord::defaults();
    record.tcpPort = 4242;
    ASSERT_EQ(file.load(record), 1);
    EXPECT_EQ(record.tcpOctet0, 77);
    // Fields past the end of a short file keep what the record held before load (4242), not the
    // defaults.
    EXPECT_EQ(record.tcpPort, 4242);

    const QByteArray tail("extra bytes that belong to someone else");
    writeAll(path(), stored.toBytes() + tail);
    ASSERT_EQ(file.load(record), 1);
    EXPECT_EQ(record.tcpPort, 1502);
    record.tcpPort = 8502;
    // save overwrites only the first 112 bytes; the trailing bytes survive unchanged after them.
    ASSERT_EQ(file.save(record), 1);
    const QByteArray after = readAll(path());
    EXPECT_EQ(after.size(), 112 + tail.size());
    EXPECT_EQ(after.mid(112), tail);
    EXPECT_EQ(after.left(112), record.toBytes());
}

TEST_F(LinkSettingsFileTest, FallsBackToTheNextLocationAndReportsWhenNoneWorks)
{
    // The first location is inside a regular file: it can never be created.
    writeAll(dir.filePath("blocker"), "x");
    const QString fallback = dir.filePath("fallback.dat");
    // The first path cannot be created because its parent is a regular file, so load moves on to
    // the fallback.
    LinkSettingsFile twoPlaces(prompts, QStringList{dir.filePath("blocker/config.dat"), fallback});
    LinkSettingsRecord record;
    ASSERT_EQ(twoPlaces.load(record), 1);
    // lastPath reports the location that was actually used.
    EXPECT_EQ(twoPlaces.lastPath(), fallback);
    EXPECT_EQ(readAll(fallback).size(), 112);
    ASSERT_EQ(prompts.messages.size(), 1u); // a file made outside the data folder is announced
    EXPECT_EQ(prompts.messages[0].text, "Файл настроек не удалось создать в папке данных, создан файл " + fallback);
    prompts.messages.clear();

    LinkSettingsFile nowhere(prompts, QStringList{dir.filePath("blocker/config.dat")});
    record.tcpPort = 1234;
    EXPECT_EQ(nowhere.load(record), -1);
    // A failed load leaves the record exactly as it was.
    EXPECT_EQ(record.tcpPort, 1234);
    EXPECT_EQ(nowhere.save(record), -1);
    // Each failed call adds one error prompt: an open error from load and a save error from save.
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0],
              (PromptMessage{"Не удалось открыть/создать файл настроек", "Ошибка открытия", PromptIcon::Error}));
    EXPECT_EQ(prompts.messages[1],
              (PromptMessage{"Не удалось сохранить настройки устройства", "Ошибка сохранения", PromptIcon::Error}));
}

// Without an explicit list, the file goes in the folder named by the BRISA_DATA_DIR environment
// variable, so this test writes to that real folder.
TEST(LinkSettingsFileDefaultLocation, UsesTheDataFolder)
{
    RecordingPrompts prompts;
    LinkSettingsFile file(prompts);
    LinkSettingsRecord record;
    ASSERT_EQ(file.load(record), 1);
    EXPECT_EQ(file.lastPath(), QDir(qEnvironmentVariable("BRISA_DATA_DIR")).filePath("config.dat"));
}

TEST(LinkOptions, TextFormAndFileBesideConfigDat)
{
    // Both keys are always written, in fixed order, as 0 or 1.
    EXPECT_EQ(LinkOptions{true}.toText(), QByteArray("fast-reply-poll 1\nfixed-timeout 0\n"));
    EXPECT_EQ(LinkOptions::fromText(LinkOptions{false, true}.toText()), (LinkOptions{false, true}));
    struct Case {
        const char* text;
        bool fast;
        bool fixed;
    };
    // Only the value 1 switches a key on; any other value, or none, reads as off. CRLF line ends,
    // extra spaces, comments and unknown keys are tolerated, and a repeated key takes its last
    // value.
    const Case cases[] = {{"", false, false},
                          {"fast-reply-poll 1\n", true, false},
                          {"fast-reply-poll 1\r\n", true, false},
                          {"# note\nfast-reply-poll 1\nother 7\n", true, false},
                          {"fast-reply-poll yes\n", false, false},
                          {"fast-reply-poll 1\nfast-reply-poll 0\n", false, false},
                          {"fixed-timeout 1\n", false, true},
                          {"fixed-timeout  1 \r\nfast-reply-poll 1", true, true},
                          {"fixed-timeout 2\n", false, false},
                          {"fixed-timeout\n", false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(LinkOptions::fromText(c.text).fastReplyPoll, c.fast) << c.text;
        EXPECT_EQ(LinkOptions::fromText(c.text).fixedTimeout, c.fixed) << c.text;
    }

    RecordingPrompts prompts;
    LinkSettingsFile settings(prompts);
    LinkSettingsRecord record;
    ASSERT_EQ(settings.load(record), 1);
    LinkOptionsFile options(prompts, settings);
    // The options file lives in the same directory as the settings file that was loaded.
    EXPECT_EQ(QFileInfo(options.path()).dir(), QFileInfo(settings.lastPath()).dir());
    QFile::remove(options.path());
    // A missing options file means every option is off, not an error.
    EXPECT_FALSE(options.load().fastReplyPoll); // no file: off
    ASSERT_TRUE(options.save(LinkOptions{true}));
    EXPECT_TRUE(options.load().fastReplyPoll);

    // Something that is not a regular file is neither read nor replaced.
    QFile::remove(options.path());
    // A directory now occupies the options path, so it is neither a readable nor a replaceable
    // regular file.
    ASSERT_TRUE(QDir().mkpath(options.path()));
    EXPECT_FALSE(options.load().fastReplyPoll);
    EXPECT_FALSE(options.save(LinkOptions{true}));
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages.back().caption, "Ошибка сохранения");
    // Cleanup matters because this folder is the shared data folder, not a temporary one.
    QDir(options.path()).removeRecursively();
}
