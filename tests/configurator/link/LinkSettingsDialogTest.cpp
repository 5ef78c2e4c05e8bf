/*
 * Drives the link settings dialog through its widgets, found by object name, and checks what
 * reaches config.dat, the link options file beside it, and the hints callback. Each test builds a
 * Fixture whose members are declared so that every one is built after the objects it is given. The
 * dialog comes last and holds the record, both files, the options, and a lambda that logs each
 * hints switch. The fixture deletes both files before opening the dialog, so every test starts
 * from the defaults of a new file. Stored values are read back through a separate LinkSettingsFile
 * rather than through the dialog's record.
 */
#include "configurator/link/LinkSettingsDialog.h"
#include "configurator/shell/ConfiguratorContext.h"
#include "core/link/FakeTransport.h"
#include "configurator/link/TimerFiring.h"
#include "core/platform/DataFolder.h"
#include "widgets/FlatButton.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace brisa;

using brisa::test::fire;

namespace {

struct Fixture {
    RecordingPrompts prompts;
    LinkSettingsRecord record;
    // Members are initialised in declaration order, so file and optionsFile must stay below
    // prompts, record and options, which they are given.
    LinkSettingsFile file{prompts};
    LinkOptions options;
    LinkOptionsFile optionsFile{prompts, file};
    std::vector<bool> hints;
    // The lambda captures this and appends to hints, so hints must be declared above the dialog
    // that can call it.
    LinkSettingsDialog dialog{record, file, options, optionsFile, prompts, [this](bool on) { hints.push_back(on); }};
    Fixture()
    {
        // The files are removed after every member is built but before openDialog, so the dialog
        // opens with no stored values to show.
        QFile::remove(dataFilePath("config.dat"));
        QFile::remove(dataFilePath(LinkOptions::FileName));
        dialog.openDialog();
    }
    QLineEdit* box(const char* name) { return dialog.findChild<QLineEdit*>(name); }
    QCheckBox* check(const char* name) { return dialog.findChild<QCheckBox*>(name); }
    void click(const char* name) { QTest::mouseClick(dialog.findChild<FlatButton*>(name), Qt::LeftButton); }
    LinkSettingsRecord stored()
    {
        // The reader has its own prompts, so a message from this read never lands in f.prompts,
        // which the tests inspect.
        RecordingPrompts quiet;
        LinkSettingsFile reader(quiet);
        LinkSettingsRecord r;
        reader.load(r);
        return r;
    }
    static QString colour(QLineEdit* b) { return b->styleSheet(); }
};

} // namespace

TEST(LinkSettingsDialog, SaveClampsStoresAndClosesAfterHalfASecond)
{
    Fixture f;
    EXPECT_EQ(f.dialog.windowTitle(), "Дополнительные настройки");
    EXPECT_EQ(f.box("eRtryCnt")->text(), "3"); // defaults of the new file
    // Each case pairs a box with the text typed into it, the value expected after the clamp, and
    // the record field that value lands in, reached through a pointer to member.
    struct Case { const char* box; const char* typed; int stored; int LinkSettingsRecord::*field; };
    // Each typed value lies past one bound: 0 retries becomes 1, a 501 ms retry wait becomes 500,
    // a TCP timeout of 900 becomes 800, a 4 ms send timeout becomes 5, and a 99999 ms reply
    // timeout becomes 5000.
    const Case cases[] = {
        {"eRtryCnt", "0", 1, &LinkSettingsRecord::retryCount},
        {"eRetryWait", "501", 500, &LinkSettingsRecord::retryIntervalMs},
        {"eTCPTO", "900", 800, &LinkSettingsRecord::tcpTimeout},
        {"eRTUSendTO", "4", 5, &LinkSettingsRecord::serialSendTimeoutMs},
        {"eRTURplyTO", "99999", 5000, &LinkSettingsRecord::serialAnswerTimeoutMs},
    };
    for (const Case& c : cases) {
        // keyClicks appends to the text already there, so without the clear the default "3"
        // followed by a typed "0" would give "30".
        f.box(c.box)->clear();
        QTest::keyClicks(f.box(c.box), c.typed);
        EXPECT_TRUE(f.colour(f.box(c.box)).contains("#ffdddd")) << c.box; // 14540287: edited
    }
    f.check("cbShowFerrum")->setChecked(true);
    f.click("bSave");
    // The values are read from disk, so the checks prove that Save wrote them, not only that the
    // in-memory record changed.
    const LinkSettingsRecord stored = f.stored();
    for (const Case& c : cases) {
        EXPECT_EQ(stored.*(c.field), c.stored) << c.box;
        // After the save each box shows the clamped number, and its edited mark is gone.
        EXPECT_EQ(f.box(c.box)->text(), QString::number(c.stored));
        EXPECT_TRUE(f.colour(f.box(c.box)).contains("#ffffff"));
    }
    EXPECT_EQ(stored.showFerrumPage, 1);
    // The dialog stays open after Save and closes only when its 500 ms close timer runs out;
    // fire() makes that happen at once.
    EXPECT_TRUE(f.dialog.isVisible());
    ASSERT_TRUE(f.dialog.closeTimer().isActive());
    EXPECT_EQ(f.dialog.closeTimer().interval(), 500);
    fire(f.dialog.closeTimer());
    EXPECT_FALSE(f.dialog.isVisible());
}

TEST(LinkSettingsDialog, DefaultsCancelAndCheckBoxes)
{
    Fixture f;
    // 100 is saved first, so the bDefault click below has a non-default value on disk to
    // overwrite.
    f.box("eTCPTO")->setText("100");
    f.click("bSave");
    f.dialog.openDialog();
    f.check("cbShowFerrum")->setChecked(true);
    f.box("eRtryCnt")->setText("7");
    // bDefault writes the defaults straight to config.dat, without Save, and leaves the dialog
    // open. The tcpTimeout on disk goes from 100 to 500, and the 7 typed a moment ago never
    // reaches disk.
    f.click("bDefault");
    LinkSettingsRecord stored = f.stored();
    EXPECT_EQ(stored.tcpTimeout, 500);
    EXPECT_EQ(stored.retryCount, 3);
    EXPECT_EQ(stored.showFerrumPage, 0);
    EXPECT_FALSE(f.check("cbShowFerrum")->isChecked());
    EXPECT_TRUE(f.dialog.isVisible());

    // A check box applies the hints at once and saves the record held in memory, not its state.
    f.check("cbShowHints")->click();
    ASSERT_EQ(f.hints.size(), 1u);
    // The defaults have hints on, so this click turns them off and the callback receives false.
    EXPECT_FALSE(f.hints[0]);
    EXPECT_EQ(f.stored().showHints, 1);

    f.box("eRtryCnt")->setText("9");
    // Cancel drops the typed 9 from the file and also from f.record, which still holds the 3 of
    // the defaults.
    f.click("bCancel");
    EXPECT_FALSE(f.dialog.isVisible());
    EXPECT_EQ(f.stored().retryCount, 3);
    EXPECT_EQ(f.record.retryCount, 3);
}

// The fast reply poll and the fixed timeout are off by default, stored beside config.dat by
// "Сохранить" (config.dat's record stays as it was) and switched off again by "По умолчанию".
TEST(LinkSettingsDialog, OptionsAreStoredBesideConfigDat)
{
    struct Case {
        const char* box;
        bool LinkOptions::*option;
    };
    const Case cases[] = {{"cbFastPoll", &LinkOptions::fastReplyPoll}, {"cbFixedTimeout", &LinkOptions::fixedTimeout}};
    // A new Fixture per case means each box starts from deleted files, so one case cannot leave
    // the other's option set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        Fixture f;
        QCheckBox* box = f.check(c.box);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->isChecked());
        // Each box must carry a tooltip.
        EXPECT_FALSE(box->toolTip().isEmpty());
        // Taken before the save, to show later that saving an option leaves config.dat's record as
        // it was.
        const LinkSettingsRecord before = f.stored();

        box->setChecked(true);
        f.click("bSave");
        EXPECT_TRUE(f.options.*c.option);
        EXPECT_TRUE(f.optionsFile.load().*c.option);
        EXPECT_EQ(f.options.fastReplyPoll && f.options.fixedTimeout, false); // only the box clicked
        QFile config(dataFilePath("config.dat"));
        ASSERT_TRUE(config.open(QIODevice::ReadOnly));
        // config.dat keeps exactly its record size, so the options are not appended to it.
        EXPECT_EQ(config.size(), LinkSettingsRecord::ByteSize);
        EXPECT_EQ(f.stored(), before);

        f.dialog.openDialog();
        EXPECT_TRUE(f.check(c.box)->isChecked());
        // Like the other settings, bDefault unchecks the box and rewrites the options file at
        // once, without Save.
        f.click("bDefault");
        EXPECT_FALSE(f.check(c.box)->isChecked());
        EXPECT_FALSE(f.optionsFile.load().*c.option);
    }
}

// The configurator's link follows "Фиксированный тайм-аут" from the next operation on: an answer
// lost before the box is saved is asked again after the short measured wait, afterwards after
// the whole timeout of the settings.
TEST(LinkSettingsDialog, TheLinkFollowsTheFixedTimeoutBox)
{
    QFile::remove(dataFilePath("config.dat"));
    QFile::remove(dataFilePath(LinkOptions::FileName));
    ManualClock clock;
    RecordingPrompts prompts;
    // A reference is kept before ownership moves into the context, so the test can still open the
    // fake and steer its peer.
    auto tcpOwned = std::make_unique<FakeTcpClient>();
    FakeTcpClient& tcp = *tcpOwned;
    ConfiguratorContext ctx(clock, prompts, std::move(tcpOwned), std::make_unique<FakeSerialLine>());
    // The empty function stands for a hints callback this test does not need.
    LinkSettingsDialog dialog(ctx.settings, ctx.settingsFile, ctx.linkOptions, ctx.linkOptionsFile, prompts, {});
    dialog.openDialog();
    tcp.open_ = true;
    ctx.link->setMode(ConnectionMode::Tcp);
    int calls = 0;
    // calls counts every request across both reads. Even counts (0 and then 2) get no answer, so
    // each readRegister needs exactly one repeat.
    tcp.peer.respond = [&](const QByteArray& r) {
        if (calls++ % 2 == 0)
            return FakeAnswer{}; // every other answer is lost
        // The reply copies the request's first four bytes and its seventh byte, so it matches its
        // request; readRegister(7) then returns 7.
        QByteArray answer = r.left(4);
        answer.append(char(0)).append(char(5)).append(r[6]).append(char(3)).append(char(2)).append(char(0)).append(char(7));
        return FakeAnswer{{answer}};
    };
    ASSERT_EQ(ctx.link->readRegister(7), 7); // measures the round trip
    tcp.peer.answerTimeouts.clear();
    ASSERT_EQ(ctx.link->readRegister(7), 7);
    // Before the box is saved, the lost first try waited 5 ms and its repeat 10 ms. Both come from
    // the measured round trip, not from the settings.
    EXPECT_EQ(tcp.peer.answerTimeouts, (std::vector<Milliseconds>{Milliseconds(5), Milliseconds(10)}));

    dialog.findChild<QCheckBox*>("cbFixedTimeout")->setChecked(true);
    QTest::mouseClick(dialog.findChild<FlatButton*>("bSave"), Qt::LeftButton);
    ASSERT_TRUE(ctx.linkOptions.fixedTimeout);
    tcp.peer.answerTimeouts.clear();
    ASSERT_EQ(ctx.link->readRegister(7), 7);
    // 500 is the default tcpTimeout, also checked in DefaultsCancelAndCheckBoxes. With the box
    // saved, that value is used for the lost try and for its repeat alike.
    EXPECT_EQ(tcp.peer.answerTimeouts, (std::vector<Milliseconds>{Milliseconds(500), Milliseconds(500)}));
}
