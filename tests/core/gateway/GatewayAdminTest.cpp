/*
 * Tests GatewayAdmin against FakeGateway, which logs every register access and can fail the image,
 * writes from a given point or chosen reads. A ManualClock records the sleeps between refresh
 * attempts, so the tests can count retries. Saves write settings in a fixed order and commit
 * through register 17 only when every write succeeds. The tests also cover relay toggles, reboot
 * confirmation, the DALI bus fault watch through a DaliChannel, and transparent send with polling.
 * The status line and prompts are recording fakes, so the tests check exact texts, captions, icons
 * and colours.
 */
#include "core/dali/DaliChannel.h"
#include "core/gateway/GatewayAdmin.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"

#include "../dali/FakeGateway.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::gateway;
using brisa::test::FakeGateway;

namespace {
struct AdminTest : ::testing::Test {
    FakeGateway gw;
    RecordingStatusLine status;
    RecordingPrompts prompts;
    ManualClock clock;
    GatewayAdmin admin{gw, status, prompts, clock};

    // Register 1 is read back as info().boardVersion; 3 gives a valid image and 0 an invalid one,
    // as the tests show.
    void SetUp() override { gw.registers[1] = 3; }
    // Keeps only the write accesses, in log order, so order checks ignore the reads around them.
    std::vector<FakeGateway::Access> writes() const
    {
        std::vector<FakeGateway::Access> w;
        for (const auto& a : gw.log)
            if (a.write)
                w.push_back(a);
        return w;
    }
};
} // namespace

// A single 20 ms sleep shows that refresh stops after the first valid image.
TEST_F(AdminTest, RefreshStopsAtTheFirstValidImage)
{
    EXPECT_TRUE(admin.refreshGatewayInfo());
    EXPECT_EQ(clock.sleeps(), std::vector<Milliseconds>{Milliseconds(20)});
    EXPECT_EQ(status.lastText(), QString::fromUtf8("Данные о шлюзе обновлены"));
}

TEST_F(AdminTest, RefreshWithAnInvalidImageReportsAndTriesFiveTimes)
{
    gw.registers[1] = 0;
    // An invalid image is retried five times, then an error status is shown in the error colour.
    EXPECT_FALSE(admin.refreshGatewayInfo());
    EXPECT_EQ(clock.sleeps().size(), 5u);
    EXPECT_EQ(status.entries.back(),
              (RecordingStatusLine::Entry{QString::fromUtf8("Ошибка чтения! Не удалось обновить сведения о шлюзе"),
                                          colours::Error}));
}

TEST_F(AdminTest, AFailedRefreshSaysSoEvenWithAnEarlierImage)
{
    ASSERT_TRUE(admin.refreshGatewayInfo());
    gw.failImage = true; // the gateway switched off
    gw.registers[15] = 1234;
    clock.clearSleeps();
    // A failed image read ends after one try, unlike an invalid image. The earlier info is kept,
    // so the new port 1234 is not picked up.
    EXPECT_FALSE(admin.refreshGatewayInfo());
    EXPECT_EQ(status.entries.back(),
              (RecordingStatusLine::Entry{QString::fromUtf8("Ошибка чтения! Не удалось обновить сведения о шлюзе"),
                                          colours::Error}));
    EXPECT_EQ(clock.sleeps().size(), 1u); // the link has tried already: no four more reads
    EXPECT_EQ(admin.info().boardVersion, 3); // the image read before is kept as it was
    EXPECT_NE(admin.info().tcpPort, 1234);
}

TEST_F(AdminTest, TcpSaveWritesInOrderThenCommitsAndAsksForAReboot)
{
    EXPECT_TRUE(admin.saveTcpSettings(TcpSettings::pageDefaults()));
    using A = FakeGateway;
    // Each register pair is written second-register first (8 then 7, 10 then 9, 12 then 11), then
    // the port 502 to 15 and the other values. Writing 1 to register 17 commits and comes last,
    // making eleven writes.
    const std::vector<FakeGateway::Access> expected{A::W(8, 0x0064), A::W(7, 0xC0A8), A::W(10, 0xFF00), A::W(9, 0xFFFF),
                                                    A::W(12, 0x0001), A::W(11, 0xC0A8), A::W(15, 502), A::W(16, 5000),
                                                    A::W(14, 1), A::W(18, 0), A::W(17, 1)};
    EXPECT_EQ(writes(), expected);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              QString::fromUtf8("Для того, чтобы изменения настроек вступили в силу, перезагрузите Шлюз ZX2"));
    EXPECT_EQ(prompts.messages[0].caption, QString::fromUtf8("Изменение настроек TCP"));
}

TEST_F(AdminTest, RtuSaveWritesInOrderThenCommits)
{
    // The five RTU values go to registers 19 to 23 in order, followed by the commit.
    EXPECT_TRUE(admin.saveRtuSettings({9, 10, 2, 1, 4}));
    using A = FakeGateway;
    const std::vector<FakeGateway::Access> expected{A::W(19, 9), A::W(20, 10), A::W(21, 2), A::W(22, 1), A::W(23, 4),
                                                    A::W(17, 1)};
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(prompts.messages.at(0).caption, QString::fromUtf8("Изменение настроек RTU"));
}

TEST_F(AdminTest, ConnectionDropDuringSaveTriesEveryWriteButDoesNotCommit)
{
    // Once writes start failing, all ten settings are still attempted, but the commit is skipped
    // and one error prompt is shown.
    gw.failWritesFrom = 3;
    EXPECT_FALSE(admin.saveTcpSettings(TcpSettings::pageDefaults()));
    EXPECT_EQ(writes().size(), 10u); // all ten settings attempted, no commit
    EXPECT_EQ(gw.count(true, 17), 0);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].icon, PromptIcon::Error);
}

TEST_F(AdminTest, RelaysToggleFromTheImage)
{
    // Toggles use the refreshed image: register 27 (1) becomes 0 and register 28 (0) becomes 1;
    // relay 3 is refused.
    gw.registers[27] = 1;
    admin.refreshGatewayInfo();
    EXPECT_TRUE(admin.toggleRelay(1));
    EXPECT_EQ(gw.registers[27], 0);
    EXPECT_TRUE(admin.toggleRelay(2));
    EXPECT_EQ(gw.registers[28], 1);
    EXPECT_FALSE(admin.toggleRelay(3));
}

TEST_F(AdminTest, RebootAsksFirstThenWritesAndDropsTheConnection)
{
    int drops = 0;
    // With no queued answer the question counts as refused, so nothing is written and the drop
    // callback is not called.
    EXPECT_FALSE(admin.rebootGateway([&] { ++drops; }));
    EXPECT_TRUE(writes().empty());
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].caption, QString::fromUtf8("Предупреждение"));
    EXPECT_EQ(prompts.questions[0].icon, PromptIcon::Warning);

    prompts.answers.push_back(true);
    EXPECT_TRUE(admin.rebootGateway([&] { ++drops; }));
    // After confirmation, 85 is written to register 32 and the drop callback runs once.
    EXPECT_EQ(writes(), std::vector<FakeGateway::Access>{FakeGateway::W(32, 85)});
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(status.entries.back(),
              (RecordingStatusLine::Entry{QString::fromUtf8("Идет перезагрузка... Пожалуйста подождите"), colours::Error}));
}

TEST_F(AdminTest, BusFaultWatch)
{
    RecordingPrompts p;
    EmptyOfflineStore store;
    DaliChannel main{gw, p, store, [] { return 3; }};
    // Register 29 set to 1 marks a bus fault on the channel.
    gw.registers[29] = 1;
    admin.watchBusFault(main);
    EXPECT_TRUE(main.busFault());
    EXPECT_EQ(status.entries.back(),
              (RecordingStatusLine::Entry{QString::fromUtf8("Внимание!!! Шина DALI неактивна или закорочена!"), colours::Error}));

    gw.registers[29] = 0;
    // While the channel is busy the watch reads nothing and the earlier fault state stays.
    main.SetBusy();
    gw.log.clear();
    admin.watchBusFault(main);
    EXPECT_TRUE(gw.log.empty()); // skipped under the operation lock
    EXPECT_TRUE(main.busFault());
    main.ClearBusy();
    // A failed read of register 29 says nothing: the fault stays marked.
    gw.failNextReadsOf[29] = 1;
    admin.watchBusFault(main);
    EXPECT_TRUE(main.busFault());
    // The next successful read of 0 clears the fault.
    admin.watchBusFault(main);
    EXPECT_FALSE(main.busFault());

    // In editor mode the watch makes no register access.
    gw.mode_ = ConnectionMode::Editor;
    gw.log.clear();
    admin.watchBusFault(main);
    EXPECT_TRUE(gw.log.empty());
}

TEST_F(AdminTest, TransparentModeWritesThenPollsUpToFiveTimes)
{
    // Reads of register 24 return 0, 0 and then 3, so polling stops on the third read, and the
    // answer comes from register 26. The text "65285" is 0xFF05, which goes to register 25.
    gw.replyStates = {0, 0, 3};
    gw.registers[26] = 254;
    const auto result = admin.transparentSend(QStringLiteral("65285"));
    ASSERT_TRUE(result);
    EXPECT_EQ(gw.log.front(), FakeGateway::W(25, 0xFF05));
    EXPECT_EQ(gw.count(false, 24), 3);
    EXPECT_EQ(gw.count(false, 29), 0); // no bus fault check here
    EXPECT_EQ(result->statusText(), "3");
    EXPECT_EQ(result->answerText(), "254");

    gw.log.clear();
    // State 1 does not end the poll, so all five reads happen, and the answer shows the no-data
    // text.
    gw.registers[24] = 1;
    const auto none = admin.transparentSend(QStringLiteral("1"));
    EXPECT_EQ(gw.count(false, 24), 5);
    EXPECT_EQ(none->statusText(), "1");
    EXPECT_EQ(none->answerText(), QString::fromUtf8("Нет данных"));

    // The frame not taken: no look at an old answer.
    gw.log.clear();
    // When the frame write fails, register 24 is never polled and no answer is reported.
    gw.failWritesFrom = 1;
    const auto lost = admin.transparentSend(QStringLiteral("65285"));
    EXPECT_FALSE(lost->written);
    EXPECT_EQ(gw.count(false, 24), 0);
    EXPECT_EQ(lost->answerText(), QString::fromUtf8("Нет данных"));
}

TEST_F(AdminTest, TransparentModeRefusesBadEntries)
{
    // Empty, non-numeric, above 65535, negative and overflowing entries are refused before any
    // register access, with one prompt each.
    for (const char* text : {"", "abc", "65536", "-1", "99999999999999999999"}) {
        EXPECT_FALSE(admin.transparentSend(QString::fromUtf8(text))) << text;
    }
    EXPECT_TRUE(gw.log.empty());
    EXPECT_EQ(prompts.messages.size(), 5u);
}
