/*
 * Tests the stored monitor settings, the saved monitoring log and the stamp format. Settings live
 * in a 40-byte file of ten little-endian 32-bit values, checked against bytes built by int32s: a
 * missing or short file gets defaults written at once, values are bounded on load, and a fallback
 * path is used when the main one cannot be created. The log tests compare text byte for byte: a
 * header with start line, end line and command count, then one line per table row with its time
 * and date.
 */
#include "core/monitor/LocalTime.h"
#include "core/monitor/MonitorLog.h"
#include "core/monitor/MonitorSettings.h"
#include "core/monitor/MonitorTable.h"
#include "core/platform/Prompts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace brisa::monitor {
namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Encodes each value as four bytes, lowest first; the unsigned cast makes negatives two's
// complement, so -1 becomes four 0xFF bytes.
QByteArray int32s(std::initializer_list<std::int32_t> values)
{
    QByteArray bytes;
    for (std::int32_t v : values)
        for (int i = 0; i < 4; ++i)
            bytes.append(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
    return bytes;
}

TEST(MonitorSettingsFile, NewFileGetsDefaultsWrittenAtOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mconfig.dat");
    MonitorSettingsFile file(path, dir.filePath("fallback.dat"));
    MonitorSettings settings;
    // A value left in the struct shows that load replaces it with the defaults.
    settings.port = 1234;
    RecordingPrompts prompts;
    ASSERT_TRUE(file.load(settings, prompts));
    EXPECT_EQ(settings, MonitorSettings{});
    EXPECT_EQ(settings.host(), "10.0.6.1");
    EXPECT_EQ(readAll(path), int32s({1, 6, 0, 10, 0, 0, 5000, 0, 0, 0}));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST(MonitorSettingsFile, BoundsAppliedOnLoadAndLayoutIsLittleEndian)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mconfig.dat");
    // Octets over 255 come back as 255 and port 70000 as 65535.
    writeAll(path, int32s({300, 255, 256, 7, 1, 1, 70000, 1, 0, 3}));
    MonitorSettingsFile file(path, dir.filePath("fallback.dat"));
    MonitorSettings settings;
    RecordingPrompts prompts;
    ASSERT_TRUE(file.load(settings, prompts));
    EXPECT_EQ(settings.octets, (std::array<std::int32_t, 4>{255, 255, 255, 7}));
    EXPECT_EQ(settings.port, 65535);
    EXPECT_EQ(settings.tcpReconnect, 1);
    EXPECT_EQ(settings.comIndex, 3);
    settings.usbAutoConnect = 1;
    // Save writes all ten values back in the same order, the bounded ones as bounded; the ninth
    // value holds usbAutoConnect.
    ASSERT_TRUE(file.save(settings, prompts));
    EXPECT_EQ(readAll(path), int32s({255, 255, 255, 7, 1, 1, 65535, 1, 1, 3}));
}

TEST(MonitorSettingsFile, DamagedNegativeValuesAreBoundedAsTheDialogDoes)
{
    struct Case {
        std::array<std::int32_t, 10> stored;
        std::array<std::int32_t, 4> octets;
        std::int32_t port;
        std::int32_t comIndex;
    };
    // Negative octets read as 255, a negative port as 5000 and a negative COM index as 0, while
    // all zeros and all maxima pass unchanged.
    const Case cases[] = {
        {{-1, 6, 0, 10, 1, 1, 5000, 0, 0, 0}, {255, 6, 0, 10}, 5000, 0},
        {{1, -256, 0, -2147483647 - 1, 1, 1, -1, 0, 0, -3}, {1, 255, 0, 255}, 5000, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
        {{255, 255, 255, 255, 0, 0, 65535, 0, 0, 2}, {255, 255, 255, 255}, 65535, 2},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("mconfig.dat");
        QByteArray bytes;
        for (const std::int32_t v : c.stored)
            bytes += int32s({v});
        writeAll(path, bytes);
        MonitorSettingsFile file(path, dir.filePath("fallback.dat"));
        MonitorSettings settings;
        RecordingPrompts prompts;
        ASSERT_TRUE(file.load(settings, prompts));
        EXPECT_EQ(settings.octets, c.octets);
        EXPECT_EQ(settings.port, c.port);
        EXPECT_EQ(settings.comIndex, c.comIndex);
    }
}

TEST(MonitorSettingsFile, ShortFileIsTreatedAsNew)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mconfig.dat");
    // Twelve bytes cannot hold ten values, so load treats the file as new and rewrites all 40
    // bytes.
    writeAll(path, QByteArray(12, '\0'));
    MonitorSettingsFile file(path, dir.filePath("fallback.dat"));
    MonitorSettings settings;
    RecordingPrompts prompts;
    ASSERT_TRUE(file.load(settings, prompts));
    EXPECT_EQ(settings, MonitorSettings{});
    EXPECT_EQ(readAll(path).size(), 40);
}

TEST(MonitorSettingsFile, FallsBackThenReportsWhenNothingCanBeOpened)
{
    QTemporaryDir dir;
    const QString missingFolder = dir.filePath("no/such/folder/mconfig.dat");
    // The main path's folder does not exist, so load creates the file at the fallback path and
    // reports that path in a message.
    MonitorSettingsFile withFallback(missingFolder, dir.filePath("mconfig.dat"));
    MonitorSettings settings;
    RecordingPrompts prompts;
    ASSERT_TRUE(withFallback.load(settings, prompts));
    EXPECT_EQ(withFallback.usedPath(), dir.filePath("mconfig.dat"));
    ASSERT_EQ(prompts.messages.size(), 1u); // a file made outside the data folder is announced
    EXPECT_EQ(prompts.messages[0].text, "Файл настроек не удалось создать в папке данных, создан файл " + dir.filePath("mconfig.dat"));
    prompts.messages.clear();

    // With neither path usable, load and save both return false, each with its own error box, and
    // load leaves the settings it was given as they were.
    MonitorSettingsFile nowhere(missingFolder, dir.filePath("also/missing/mconfig.dat"));
    settings.port = 4321;
    EXPECT_FALSE(nowhere.load(settings, prompts));
    EXPECT_FALSE(nowhere.save(settings, prompts));
    EXPECT_EQ(settings.port, 4321);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0], (PromptMessage{"Не удалось открыть/создать файл настроек", "Ошибка открытия", PromptIcon::Error}));
    EXPECT_EQ(prompts.messages[1], (PromptMessage{"Не удалось сохранить настройки устройства", "Ошибка сохранения", PromptIcon::Error}));
}

class MonitorLogTest : public testing::Test {
protected:
    QDateTime start{QDate(2026, 12, 16), QTime(9, 5, 1)};
    QDateTime end{QDate(2026, 12, 17), QTime(18, 30, 0)};
    QString t(const QDateTime& d) { return formatTime(d); }
    QString d(const QDateTime& d) { return formatDate(d); }
    // Builds the expected header for a command count; the mixed line endings are part of the
    // layout, so they are spelled out exactly.
    QString header(std::uint64_t count)
    {
        return "******** ЛОГ МОНИТОРИНГА СЕТИ DALI ********\n\r\r\n"
               "Начало мониторинга: " + t(start) + " " + d(start) + "\n\r\r\n"
               "Окончание мониторинга: " + t(end) + " " + d(end) + "\n\r\r\n"
               "Общее количество команд: " + QString::number(count) + "\r\n"
               "*******************************************\n\r\r\n"
               "\n\r\r\n";
    }
    QTemporaryDir dir;
    MonitorTable table;
};

TEST_F(MonitorLogTest, LayoutByteForByte)
{
    // Both rows are staged and then committed before the log is built.
    table.stageStatus("Монитор работает", toWallSeconds(start));
    table.stageRecord("\nOFF 5", toWallSeconds(end));
    table.commit();
    // Each row is written as its command, a space, the time, a space, the date and CR LF; the
    // record's leading newline is kept as it is.
    const QString text = logText(startLine(start), endLine(end), 7, table);
    const QString expected = header(7) + "Монитор работает " + t(start) + " " + d(start) + "\r\n"
        + "\nOFF 5 " + t(end) + " " + d(end) + "\r\n";
    EXPECT_EQ(text, expected);
    // Written in the system's code page: UTF-8 here.
    const QString path = dir.filePath("log.txt");
    ASSERT_TRUE(writeLogFile(path, startLine(start), endLine(end), 7, table));
    EXPECT_EQ(readAll(path), expected.toUtf8());
}

TEST_F(MonitorLogTest, AfterClearOnlyHeaderButCountSurvives)
{
    table.stageRecord("UP", toWallSeconds(start));
    table.commit();
    table.clear();
    // The count is passed in rather than taken from the table, so after a clear the header still
    // gives 12 while no rows follow.
    EXPECT_EQ(logText(startLine(start), endLine(end), 12, table), header(12));
}

TEST_F(MonitorLogTest, SaveAppendsTxtAndReportsCancel)
{
    RecordingPrompts prompts;
    // Each saveLog call takes the next answer from this queue: a name ending in .TXT gets .txt
    // added, day.txt is kept, nullopt is a cancel, and the last path's folder does not exist.
    prompts.files = {dir.filePath("log.TXT"), dir.filePath("day.txt"), std::nullopt, dir.filePath("no/dir/x")};
    EXPECT_EQ(saveLog(prompts, startLine(start), end, 0, table), dir.filePath("log.TXT.txt"));
    EXPECT_EQ(saveLog(prompts, startLine(start), end, 0, table), dir.filePath("day.txt"));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(saveLog(prompts, startLine(start), end, 0, table), std::nullopt);   // cancelled: no error
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(saveLog(prompts, startLine(start), end, 0, table), std::nullopt);   // cannot be written
    const PromptMessage failed{"Не удалось создать/сохранить файл лога", "Ошибка сохранения", PromptIcon::Error};
    EXPECT_EQ(prompts.messages, (std::vector<PromptMessage>{failed}));
    // The first save wrote only the header, since the table is empty and the count is 0.
    EXPECT_EQ(readAll(dir.filePath("log.TXT.txt")), header(0).toUtf8());
}

} // namespace
} // namespace brisa::monitor

// Fixes the stamp format to hours:minutes:seconds and day.month.year with leading zeros whatever
// the default locale; the default is switched to another locale first and reset to C at the end.
TEST(MonitorStamps, RussianShortDateAndTimeWhateverTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        QDateTime local;
        const char* time;
        const char* date;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 16), QTime(14, 5, 9)), "14:05:09", "16.12.2026"},
        {QDateTime(QDate(2027, 1, 2), QTime(0, 0, 0)), "00:00:00", "02.01.2027"},
        {QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59)), "23:59:59", "09.03.2026"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(brisa::monitor::formatTime(c.local), QString::fromLatin1(c.time));
        EXPECT_EQ(brisa::monitor::formatDate(c.local), QString::fromLatin1(c.date));
    }
    // A missing stamp gives an empty date string.
    EXPECT_EQ(brisa::monitor::formatDate(brisa::monitor::NoStamp), QString());
    QLocale::setDefault(QLocale::c());
}
