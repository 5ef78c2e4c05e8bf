/*
 * Tests openSettingsFile and the two settings loaders built on it. Each NotARegularFile case turns
 * data/settings.dat into a folder, a FIFO, a dangling symlink or a symlink to itself. The open
 * must then fail with a problem text naming the path and the kind of problem, the loaders must
 * report it through prompts and keep their values, and nothing may appear at the fallback path.
 * Two more tests check that a symlink to a regular file opens normally and that a file created at
 * the fallback path is announced once.
 */
#include "core/link/LinkSettings.h"
#include "core/monitor/MonitorSettings.h"
#include "core/platform/Prompts.h"
#include "core/platform/SettingsFileOpener.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisa {
namespace {

// Something that is not a regular file, made at `path`. A pipe is kept filled from this side so
// that a reader that wrongly opens it finds data instead of blocking the test.
struct SpecialFile {
    enum class Kind { Folder, Pipe, DanglingLink, LinkLoop };
    Kind kind;
    // name is the test name suffix; problem is text the failure message must contain.
    const char* name;
    const char* problem;
};

class NotARegularFile : public ::testing::TestWithParam<SpecialFile> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(data()));
        const QByteArray at = QFile::encodeName(settingsPath());
        switch (GetParam().kind) {
        case SpecialFile::Kind::Folder:
            ASSERT_TRUE(QDir().mkpath(settingsPath()));
            break;
        case SpecialFile::Kind::Pipe: {
            // The FIFO is opened O_RDWR, holding both ends so the open does not wait for a reader,
            // and O_NONBLOCK keeps the writes from blocking.
            ASSERT_EQ(::mkfifo(at.constData(), 0600), 0);
            pipe_ = ::open(at.constData(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(pipe_, 0);
            const QByteArray filler(200, '\x01');
            ASSERT_EQ(::write(pipe_, filler.constData(), filler.size()), filler.size());
            break;
        }
        case SpecialFile::Kind::DanglingLink:
            ASSERT_EQ(::symlink(QFile::encodeName(root.filePath("missing/target")).constData(), at.constData()), 0);
            break;
        case SpecialFile::Kind::LinkLoop:
            // A link that points to itself cannot resolve; it is expected to be reported with the
            // same text as a dangling link.
            ASSERT_EQ(::symlink(at.constData(), at.constData()), 0);
            break;
        }
    }
    void TearDown() override
    {
        if (pipe_ >= 0)
            ::close(pipe_);
    }

    QString data() const { return root.filePath("data"); }
    QString settingsPath() const { return root.filePath("data/settings.dat"); }
    QString fallback() const { return root.filePath("cwd/settings.dat"); }

    // All paths hang off this temporary root, which QTemporaryDir removes when the fixture goes
    // away.
    QTemporaryDir root;
    int pipe_ = -1;
};

TEST_P(NotARegularFile, IsNeverOpenedAndNothingIsCreatedElsewhere)
{
    ASSERT_TRUE(QDir().mkpath(root.filePath("cwd")));
    // The first path fails, and the result must not fall through to creating the fallback path.
    const OpenedSettingsFile opened = openSettingsFile({settingsPath(), fallback()});
    EXPECT_FALSE(opened);
    EXPECT_TRUE(opened.problem.contains(QDir::toNativeSeparators(settingsPath()))) << opened.problem.toStdString();
    EXPECT_TRUE(opened.problem.contains(QString::fromUtf8(GetParam().problem))) << opened.problem.toStdString();
    EXPECT_FALSE(QFile::exists(fallback()));

    // The two loaders say so, keep their values and create nothing in the fallback place.
    RecordingPrompts prompts;
    LinkSettingsFile link(prompts, QStringList{settingsPath(), fallback()});
    LinkSettingsRecord record = LinkSettingsRecord::defaults();
    record.tcpPort = 1502;
    // Load and save both return -1, and the record keeps the port set beforehand.
    EXPECT_EQ(link.load(record), -1);
    EXPECT_EQ(link.save(record), -1);
    EXPECT_EQ(record.tcpPort, 1502);
    monitor::MonitorSettingsFile monitorFile(settingsPath(), fallback());
    monitor::MonitorSettings monitorSettings;
    EXPECT_FALSE(monitorFile.load(monitorSettings, prompts));
    // Three prompts in call order: the link load's open failure, the save failure, then the
    // monitor load's open failure.
    ASSERT_EQ(prompts.messages.size(), 3u);
    EXPECT_TRUE(prompts.messages[0].text.startsWith("Не удалось открыть/создать файл настроек\n"));
    EXPECT_TRUE(prompts.messages[0].text.contains(QString::fromUtf8(GetParam().problem)));
    EXPECT_EQ(prompts.messages[0].caption, "Ошибка открытия");
    EXPECT_TRUE(prompts.messages[1].text.startsWith("Не удалось сохранить настройки устройства\n"));
    EXPECT_TRUE(prompts.messages[2].text.startsWith("Не удалось открыть/создать файл настроек\n"));
    EXPECT_FALSE(QFile::exists(fallback()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFile,
    ::testing::Values(SpecialFile{SpecialFile::Kind::Folder, "Folder", "это папка"},
                      SpecialFile{SpecialFile::Kind::Pipe, "Pipe", "это канал (FIFO)"},
                      SpecialFile{SpecialFile::Kind::DanglingLink, "DanglingLink", "ссылка, которая никуда не ведёт"},
                      SpecialFile{SpecialFile::Kind::LinkLoop, "LinkLoop", "ссылка, которая никуда не ведёт"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// A symlink to an existing regular file opens as that file: it is not created and no problem is
// reported.
TEST(SettingsFileOpener, ALinkToARegularFileIsFollowed)
{
    QTemporaryDir root;
    QFile target(root.filePath("real.dat"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("x");
    target.close();
    const QString link = root.filePath("settings.dat");
    ASSERT_TRUE(QFile::link(target.fileName(), link));
    const OpenedSettingsFile opened = openSettingsFile({link});
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened.created);
    EXPECT_TRUE(opened.problem.isEmpty());
}

TEST(SettingsFileOpener, AFileCreatedOutsideTheDataFolderIsAnnounced)
{
    QTemporaryDir root;
    const QString fallback = root.filePath("cwd-config.dat");
    // A missing data path and a path inside a nonexistent folder both fall back to the second
    // path. The first load creates it and warns once, and the second load finds it and says
    // nothing.
    for (const QStringList& paths : {QStringList{QString(), fallback},                               // no data folder
                                     QStringList{root.filePath("no/such/folder/config.dat"), fallback}}) { // unusable
        // Removed first so each turn of the loop starts without the fallback file.
        QFile::remove(fallback);
        RecordingPrompts prompts;
        LinkSettingsFile file(prompts, paths);
        LinkSettingsRecord record;
        ASSERT_EQ(file.load(record), 1);
        EXPECT_EQ(file.lastPath(), fallback);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, "Файл настроек не удалось создать в папке данных, создан файл " + fallback);
        EXPECT_EQ(prompts.messages[0].icon, PromptIcon::Warning);
        ASSERT_EQ(file.load(record), 1); // it exists now: nothing more to say
        EXPECT_EQ(prompts.messages.size(), 1u);
    }
}

} // namespace brisa
