/*
 * Exercises three shell rules with no window. decideWatch maps a connection snapshot to page and
 * caption choices. ClosingSequence asks its exit questions through a prompt interface and then
 * runs its shutdown steps in the order they were added. MonitorLauncher starts the monitor program
 * from a given folder and reports the result on a status line, and also through a prompt when the
 * start fails. RecordingPrompts and RecordingStatusLine keep every call so the tests can check it.
 */
#include "core/shell/ClosingSequence.h"
#include "core/link/ConnectionWatch.h"
#include "core/shell/MonitorLauncher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace brisa;

TEST(ConnectionWatch, DecidesByModeDeviceAndView)
{
    using D = WatchDecision::Device;
    EXPECT_TRUE(decideWatch({ConnectionMode::None, 0x0201, true, true, false}).noConnection);

    // First tick after a TCP connection to a gateway.
    auto d = decideWatch({ConnectionMode::Tcp, 0x0201, true, false, true});
    EXPECT_TRUE(d.enterWorkPages);
    EXPECT_EQ(d.deviceAboutCaption, "О шлюзе");
    EXPECT_TRUE(d.resetVisible);
    EXPECT_EQ(d.device, D::Gateway);
    EXPECT_EQ(d.gatewayPageVisible, false);
    EXPECT_EQ(d.ferrumPageVisible, true);

    // Later ticks only follow the settings.
    d = decideWatch({ConnectionMode::Rtu, 0x0202, false, true, false});
    EXPECT_FALSE(d.enterWorkPages);
    EXPECT_EQ(d.gatewayPageVisible, true);
    EXPECT_EQ(d.ferrumPageVisible, false);

    // 0x0301 is a Programmer, so its caption changes and reset is hidden. The gateway page stays
    // hidden even though the fourth field asks for it.
    d = decideWatch({ConnectionMode::Usb, 0x0301, false, true, true});
    EXPECT_EQ(d.deviceAboutCaption, "О программаторе");
    EXPECT_FALSE(d.resetVisible);
    EXPECT_EQ(d.device, D::Programmer);
    EXPECT_EQ(d.gatewayPageVisible, false);

    // Editor with code 61 gives device Other but keeps the programmer caption, so the caption
    // follows the mode and not the device.
    d = decideWatch({ConnectionMode::Editor, 61, false, true, true});
    EXPECT_EQ(d.deviceAboutCaption, "О программаторе");
    EXPECT_EQ(d.device, D::Other);
    EXPECT_EQ(d.gatewayPageVisible, false);
    // Any TCP device is accepted: a non-gateway over TCP keeps the gateway caption but not the page.
    d = decideWatch({ConnectionMode::Tcp, 0x1234, false, true, true});
    EXPECT_EQ(d.deviceAboutCaption, "О шлюзе");
    EXPECT_EQ(d.gatewayPageVisible, false);
}

TEST(ClosingSequence, AsksBothQuestionsThroughPromptsThenRunsShutdownSteps)
{
    RecordingPrompts prompts;
    // The first question is answered yes and the second no, so only the save hook runs, followed
    // by both shutdown steps in the order they were added.
    prompts.answers = {true, false};
    std::vector<QString> log;
    ClosingSequence closing(prompts);
    closing.setUnsavedProfileHook([] { return true; }, [&] { log.push_back("save"); });
    closing.setSensorsInSetupHook([] { return true; }, [&] { log.push_back("activate"); });
    closing.addShutdownStep([&] { log.push_back("port"); });
    closing.addShutdownStep([&] { log.push_back("tcp"); });
    closing.run();
    ASSERT_EQ(prompts.questions.size(), 2u);
    EXPECT_EQ(prompts.questions[0], (PromptMessage{"Профиль сети изменен. Сохранить профиль сети перед выходом?",
                                                   "Профиль сети не сохранен", PromptIcon::Warning}));
    EXPECT_EQ(prompts.questions[1], (PromptMessage{"Датчики в режиме настройки. Активировать их перед выходом?",
                                                   "Датчики отключены", PromptIcon::Warning, true}));
    EXPECT_EQ(log, (std::vector<QString>{"save", "port", "tcp"}));

    RecordingPrompts quiet;
    ClosingSequence clean(quiet);
    // When the check returns false, no question is asked and the save action never runs; FAIL()
    // would end the test if it did.
    clean.setUnsavedProfileHook([] { return false; }, [] { FAIL(); });
    clean.run();
    EXPECT_TRUE(quiet.questions.empty());
}

TEST(MonitorLauncher, StartsFromProgramFolderAndReportsFailure)
{
    RecordingStatusLine status;
    RecordingPrompts prompts;
    QString started;
    // The starter callback receives the folder, a slash and monitorExecutableName(), and start()
    // returns the callback's result.
    MonitorLauncher ok(status, prompts, "/opt/brisa/bin", [&](const QString& p) { started = p; return true; });
    EXPECT_TRUE(ok.start());
    EXPECT_EQ(started, "/opt/brisa/bin/" + monitorExecutableName());
    EXPECT_EQ(status.lastText(), "Монитор DALI запущен");
    EXPECT_TRUE(prompts.messages.empty());

    // The real starter with a folder that has no monitor.
    QTemporaryDir empty;
    MonitorLauncher missing(status, prompts, empty.path());
    EXPECT_FALSE(missing.start());
    // On failure the status entry carries the longer text with 0 as its second value, and a single
    // prompt message splits the same words with \n\r.
    EXPECT_EQ(status.entries.back(),
              (RecordingStatusLine::Entry{"Не удалось запустить монитор шины DALI. Попробуйте запустить его вручную.", 0}));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Не удалось запустить монитор шины DALI.\n\rПопробуйте запустить его вручную.");
}

#ifndef Q_OS_WIN
TEST(MonitorLauncher, RealStartRunsTheProgramBesideTheConfiguratorWhateverTheWorkingDirectory)
{
    QTemporaryDir programDir;
    const QString marker = programDir.filePath("started");
    QFile script(programDir.filePath(monitorExecutableName()));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    // Running from another working directory shows that the program is resolved from the folder
    // passed in. The old directory is restored before the first ASSERT, so a failure cannot leave
    // it changed.
    QDir::setCurrent(elsewhere.path());
    RecordingStatusLine status;
    RecordingPrompts prompts;
    MonitorLauncher launcher(status, prompts, programDir.path());
    const bool started = launcher.start();
    QDir::setCurrent(before);
    ASSERT_TRUE(started);
    EXPECT_EQ(status.lastText(), "Монитор DALI запущен");
    // Waits at most 200 × 10 ms, about 2 s, for the script to create its marker.
    for (int i = 0; i < 200 && !QFile::exists(marker); ++i)
        QThread::msleep(10); // the detached child runs on its own
    EXPECT_TRUE(QFile::exists(marker));
}
#endif
