/*
 * Exercises NetworkCompilation in two ways. CompilationRig runs it over the fake gateway and steps
 * it until a started, polled or ended signal appears, then checks prompts, status entries,
 * register writes, the model and the channel lock. ScriptedRig routes every register exchange and
 * wait through a scripted bus, so each case compares the exact list of exchanges and the end kind.
 * Together they pin the procedure: write 1 (compilation) or 2 (extension) to register 30, read 31
 * and then 30 after each pause, and finish only on two consecutive 0 states. Finishing or
 * cancelling hands the bus over to the device search.
 */
#include "FakeNetworkRig.h"

#include "core/dali/DaliChannel.h"
#include "core/network/DeviceSearch.h"
#include "core/network/NetworkCompilation.h"
#include "core/network/NetworkModel.h"
#include "core/network/NetworkTexts.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"

#include <QSignalSpy>

#include "common/ScriptedBus.h"

#include <gtest/gtest.h>

#include <deque>

using namespace brisa;
using namespace brisa::network;
using End = NetworkCompilation::End;

namespace {

// This clock hides the base rig's one. The compilation's sleeps are recorded here, while the
// search keeps the base clock.
struct CompilationRig : test::FakeNetworkRig {
    ManualClock clock;
    NetworkCompilation compilation{model, gateway, process, search, clock, prompts, status};
    QSignalSpy ends{&compilation, &NetworkCompilation::ended};
    QSignalSpy starts{&compilation, &NetworkCompilation::started};
    QSignalSpy polls{&compilation, &NetworkCompilation::polled};

    // Link failures reported by the gateway land in the same recording status line the compilation
    // writes to. The unreadable-gateway test counts them.
    CompilationRig() { gateway.status = &status; }

    // Runs the begun procedure up to its first poll's pause (started), or to its end.
    void toStart()
    {
        const auto n = starts.size();
        // The loop body is empty. step() does the work and returns false once nothing more can be
        // done.
        while (compilation.running() && starts.size() == n && compilation.step()) {
        }
    }
    void startCompilation()
    {
        // The queued yes answers the start confirmation. Without an answer the prompt declines.
        prompts.answers.push_back(true);
        ASSERT_TRUE(compilation.startCompilation());
        toStart();
        ASSERT_TRUE(compilation.running());
    }
    // One poll: the pause, a stop asked for, the reads of 31 and 30 (and 30 again on state 0).
    void poll()
    {
        const auto n = polls.size();
        const auto e = ends.size();
        // Also stops on an ended emission, so a poll that ends the run does not run on.
        while (compilation.running() && polls.size() == n && ends.size() == e && compilation.step()) {
        }
    }
    int statusCount(const QString& text) const
    {
        return static_cast<int>(std::count_if(status.entries.begin(), status.entries.end(),
                                               [&](const auto& e) { return e.text == text; }));
    }
    // Valid only after at least one ended emission; reads the single End argument of the last one.
    End lastEnd() const { return ends.back().at(0).value<End>(); }
};

const QString Found = QStringLiteral("Найдено устройство DALI");

TEST(NetworkCompilation, StartWritesRegister30WaitsAndClearsTheModel)
{
    CompilationRig rig;
    rig.model.setPresent(4, 6, QStringLiteral("Кухня"));
    rig.model.setSavedName(4, QStringLiteral("Кухня"));
    rig.model.setUseDefaultNames(false);
    rig.startCompilation();
    ASSERT_EQ(rig.prompts.questions.size(), 1u);
    EXPECT_EQ(rig.prompts.questions[0],
              (PromptMessage{QStringLiteral("Вы уверены, что хотите запустить сбор сети DALI?"),
                             QStringLiteral("Предупреждение"), PromptIcon::Warning, true}));
    EXPECT_EQ(rig.prompts.okCancelQuestions, rig.prompts.questions); // asked with OK and Cancel
    EXPECT_EQ(rig.gateway.writes, (std::vector<std::pair<int, std::uint16_t>>{{30, 1}}));
    // The 100 ms settle pause comes only with a full compilation; the extension expects no sleep
    // at all.
    EXPECT_EQ(rig.clock.sleeps(), std::vector<Milliseconds>{Milliseconds(100)});
    EXPECT_TRUE(rig.channel.IsBusy());
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Запущен сбор сети DALI"));
    // Presence, saved names and the naming choice are all reset to their defaults.
    EXPECT_FALSE(rig.model.device(4).present);
    EXPECT_TRUE(rig.model.savedName(4).isEmpty());
    EXPECT_TRUE(rig.model.useDefaultNames());
}

TEST(NetworkCompilation, ExtensionKeepsNamesAndDoesNotLock)
{
    CompilationRig rig;
    rig.model.setPresent(4, 6, QStringLiteral("Кухня"));
    rig.model.setSavedName(4, QStringLiteral("Кухня"));
    rig.model.setUseDefaultNames(false);
    rig.prompts.answers.push_back(true);
    ASSERT_TRUE(rig.compilation.startExtension());
    rig.toStart();
    // The extension's confirmation defaults to cancel.
    EXPECT_TRUE(rig.prompts.okCancelQuestions.back().defaultNo); // Enter is "Отмена"
    EXPECT_EQ(rig.gateway.writes, (std::vector<std::pair<int, std::uint16_t>>{{30, 2}}));
    // An extension neither pauses nor locks the channel, and it keeps names; only presence is
    // cleared.
    EXPECT_TRUE(rig.clock.sleeps().empty());
    EXPECT_FALSE(rig.channel.IsBusy());
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Запущено расширение сети DALI"));
    EXPECT_FALSE(rig.model.device(4).present);
    EXPECT_EQ(rig.model.savedName(4), QStringLiteral("Кухня"));
    EXPECT_FALSE(rig.model.useDefaultNames());
}

TEST(NetworkCompilation, RefusedOutsideGatewayModesOrWhenDeclined)
{
    const PromptMessage compileInEditor{QStringLiteral("В режиме редактора сбор сети недоступен. Загрузите профиль"),
                                        QStringLiteral("Предупреждение"), PromptIcon::Information};
    const PromptMessage extendInEditor{
        QStringLiteral("В режиме редактора расширение сети недоступно. Загрузите профиль"),
        QStringLiteral("Предупреждение"), PromptIcon::Information};
    struct Case {
        ConnectionMode mode;
        std::vector<PromptMessage> messages;
    };
    // In None only the compilation shows its editor message, so the extension is refused silently.
    // Editor shows both messages. In Tcp nothing is shown, and the refusal comes from the
    // unanswered prompt.
    for (const Case& c : {Case{ConnectionMode::None, {compileInEditor}},
                          Case{ConnectionMode::Editor, {compileInEditor, extendInEditor}},
                          Case{ConnectionMode::Tcp, {}}}) {
        CompilationRig rig;
        rig.gateway.currentMode = c.mode;
        EXPECT_FALSE(rig.compilation.startCompilation()); // declined in TCP (no answer queued)
        EXPECT_FALSE(rig.compilation.startExtension());
        EXPECT_EQ(rig.prompts.messages, c.messages);
        EXPECT_TRUE(rig.gateway.writes.empty());
        EXPECT_FALSE(rig.compilation.running());
    }
}

TEST(NetworkCompilation, CountsShowOnTheCounterAndRaiseTheFoundMessage)
{
    CompilationRig rig;
    rig.startCompilation();
    // The caption is capped at 63. The found message is still counted five times, for the rises to
    // 1, 2, 63, 64 and 65. The repeated 1 adds nothing. Register 30 stays at its default of 1, so
    // the run goes on.
    rig.gateway.reg31 = {0, 1, 1, 2, 63, 64, 65};
    QStringList captions;
    for (int i = 0; i < 7; ++i) {
        rig.poll();
        captions << rig.compilation.counterText();
    }
    EXPECT_EQ(captions, (QStringList{"0", "1", "1", "2", "63", "63", "63"}));
    EXPECT_EQ(rig.statusCount(Found), 5);
    EXPECT_TRUE(rig.compilation.running());
    EXPECT_TRUE(rig.ends.isEmpty());
}

TEST(NetworkCompilation, FinishedOnlyAfterTwoConsecutiveIdleReads)
{
    CompilationRig rig;
    // The search must find these two devices, types 6 and 127, once the compilation ends.
    rig.gateway.devices = {{0, {6}}, {1, {127}}};
    rig.startCompilation();
    // State 0 triggers an immediate second read of register 30. A 0 followed by 1 is no end; 0
    // followed by 0 is.
    rig.gateway.reg30 = {0, 1, 1, 0, 0};
    rig.poll(); // 0 then 1: not the end
    rig.poll(); // 1: running
    EXPECT_TRUE(rig.compilation.running());
    // The search starts only after the compilation has ended.
    EXPECT_FALSE(rig.search.running());
    rig.poll();
    ASSERT_EQ(rig.ends.size(), 1);
    EXPECT_EQ(rig.lastEnd(), End::Finished);
    EXPECT_EQ(rig.statusCount(QStringLiteral("Cбор сети DALI завершен. Опрос устройств...")), 1);
    ASSERT_TRUE(rig.search.running());
    rig.search.runToEnd();
    EXPECT_EQ(rig.model.presentAddresses(), (std::vector<int>{0, 1}));
    EXPECT_FALSE(rig.channel.IsBusy());
}

TEST(NetworkCompilation, ElapsedTimeUntilTheEndAfter605Seconds)
{
    CompilationRig rig;
    rig.startCompilation();
    QStringList shown;
    QObject::connect(&rig.compilation, &NetworkCompilation::elapsedChanged,
                     [&](const QString& text) { shown << text; });
    for (int s = 0; s < 605; ++s) {
        if (s % 2 == 0)
            rig.poll();
        rig.compilation.tickSecond();
    }
    // Each tick emits one m:ss text, so the 75th text, at index 74, reads 1:15.
    EXPECT_EQ(shown[74], QStringLiteral("1:15"));
    EXPECT_EQ(rig.compilation.elapsedText(), QStringLiteral("10:05"));
    rig.gateway.reg30 = {0, 0};
    rig.poll();
    EXPECT_EQ(rig.lastEnd(), End::Finished);
    // The finish emits no newer time, so the last shown text stays 10:05.
    EXPECT_EQ(shown.back(), QStringLiteral("10:05"));
}

TEST(NetworkCompilation, ExtensionFailureShowsTheDuplicateMessageAndSearchesNothing)
{
    CompilationRig rig;
    rig.prompts.answers.push_back(true);
    ASSERT_TRUE(rig.compilation.startExtension());
    rig.toStart();
    // State 6 during an extension ends it with the duplicate-address message and starts no search.
    rig.gateway.reg30 = {6};
    rig.poll();
    EXPECT_EQ(rig.lastEnd(), End::ExtensionFailed);
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Ошибка расширения сети"));
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.prompts.messages[0],
              (PromptMessage{QStringLiteral("Два или более устройств имеют одинаковые короткие адреса. \n\r"
                                            "Необходим полный сбор сети"),
                             QStringLiteral("Ошибка расширения сети DALI"), PromptIcon::Error}));
    EXPECT_FALSE(rig.search.running());
    EXPECT_TRUE(rig.model.useDefaultNames());
    EXPECT_FALSE(rig.channel.IsBusy());
}

TEST(NetworkCompilation, CancelAskedOnTheCounterThenStateThreeEndsAndSearches)
{
    CompilationRig rig;
    rig.startCompilation();
    // No answer is queued, so the stop question is declined and no stop is requested.
    EXPECT_FALSE(rig.compilation.requestCancel()); // answered No
    EXPECT_FALSE(rig.compilation.stopRequested());
    rig.prompts.answers.push_back(true);
    EXPECT_TRUE(rig.compilation.requestCancel());
    EXPECT_EQ(rig.prompts.questions.back().text, QStringLiteral("Остановить сбор сети?"));
    EXPECT_TRUE(rig.prompts.questions.back().defaultNo);
    EXPECT_EQ(rig.prompts.okCancelQuestions.size(), 1u); // the stop question is Yes/No
    EXPECT_EQ(rig.gateway.writes.size(), 1u) << "the running procedure writes the stop itself";
    // The next poll writes 30:=3 itself. State 3 then ends the run as cancelled and starts the
    // search, whose waiting message becomes the last status entry.
    rig.gateway.reg30 = {3};
    rig.poll();
    EXPECT_EQ(rig.gateway.writes.back(), (std::pair<int, std::uint16_t>{30, 3}));
    EXPECT_EQ(rig.lastEnd(), End::Cancelled);
    EXPECT_EQ(rig.status.entries.back().text, QStringLiteral("Идет поиск устройств. Пожалуйста, подождите..."));
    EXPECT_EQ(rig.statusCount(QStringLiteral("Сбор сети отменен пользователем")), 1);
    EXPECT_TRUE(rig.search.running());
    EXPECT_TRUE(rig.channel.IsBusy()); // now held by the search
    rig.search.runToEnd();
    EXPECT_FALSE(rig.channel.IsBusy());
}

TEST(NetworkCompilation, UnreadableGatewayEndsTheRunAfterTheBoundAndAStopIsTriedAgain)
{
    CompilationRig rig;
    rig.startCompilation();
    // With the link down every read fails. The cancel is still accepted and stays pending.
    rig.gateway.linkDown = true;
    rig.prompts.answers.push_back(true);
    EXPECT_TRUE(rig.compilation.requestCancel());
    const auto before = rig.status.entries.size();
    // One poll short of the bound, the run keeps going. Each poll reports the undelivered stop
    // once.
    for (int i = 0; i + 1 < NetworkCompilation::UnreadablePolls; ++i)
        rig.poll();
    EXPECT_TRUE(rig.compilation.running()); // failed reads are not taken for "finished"
    EXPECT_TRUE(rig.compilation.stopRequested()) << "the stop could not be delivered yet";
    EXPECT_EQ(rig.statusCount(QStringLiteral("Шлюз не подтвердил команду остановки сбора сети")),
              NetworkCompilation::UnreadablePolls - 1);
    EXPECT_FALSE(rig.search.running());
    EXPECT_GE(rig.status.entries.size(), before + 10); // the link says so every time
    EXPECT_TRUE(rig.ends.isEmpty());
    // The poll that reaches the bound ends the run with an error-coloured status and frees the
    // channel. No search is started.
    rig.poll();
    ASSERT_EQ(rig.ends.size(), 1);
    EXPECT_EQ(rig.lastEnd(), End::GatewayUnreadable);
    EXPECT_EQ(rig.status.entries.back().text,
              QStringLiteral("Шлюз не отвечает: сбор сети прерван, список устройств не прочитан"));
    EXPECT_EQ(rig.status.entries.back().colour, colours::Error);
    EXPECT_FALSE(rig.compilation.running());
    EXPECT_FALSE(rig.channel.IsBusy());
    EXPECT_FALSE(rig.search.running());
    EXPECT_TRUE(rig.model.useDefaultNames());
}

TEST(NetworkCompilation, DisconnectEndsTheRun)
{
    CompilationRig rig;
    rig.startCompilation();
    rig.poll();
    rig.gateway.currentMode = ConnectionMode::None; // the user disconnects
    rig.poll();
    EXPECT_EQ(rig.lastEnd(), End::ConnectionClosed);
    EXPECT_FALSE(rig.compilation.running());
    EXPECT_FALSE(rig.channel.IsBusy());
    EXPECT_FALSE(rig.search.running());
}

TEST(NetworkCompilation, CounterColourPulsesWithA160TickCycle)
{
    CompilationRig rig;
    rig.startCompilation();
    // The colour is 0 after 79 pulses. After 160 pulses both low bytes are 79, and pulse 161 drops
    // both to 78.
    for (int i = 0; i < 79; ++i)
        rig.compilation.pulse();
    EXPECT_EQ(rig.compilation.counterColour(), 0u);
    for (int i = 79; i < 160; ++i)
        rig.compilation.pulse();
    EXPECT_EQ(rig.compilation.counterColour(), 79u | (79u << 8));
    rig.compilation.pulse();
    EXPECT_EQ(rig.compilation.counterColour(), 78u | (78u << 8));
}

} // namespace

namespace {

TEST(NetworkCompilation, StartingStopsARunningSearchFirst)
{
    CompilationRig rig;
    rig.gateway.devices = {{0, {6}}};
    ASSERT_TRUE(rig.search.start());
    // One step leaves the search running. Its writes are then cleared so that only the
    // compilation's writes remain.
    rig.search.step();
    rig.gateway.writes.clear();
    rig.startCompilation();
    EXPECT_FALSE(rig.search.running());
    EXPECT_FALSE(rig.search.step()); // the window's tick does nothing more
    EXPECT_EQ(rig.gateway.writes, (std::vector<std::pair<int, std::uint16_t>>{{30, 1}}));
    EXPECT_TRUE(rig.channel.IsBusy()); // now held by the compilation
}

} // namespace

namespace {

TEST(NetworkCompilation, CountOfAnEarlierRunIsNotShownBeforeTheStartIsSeenRunning)
{
    CompilationRig rig;
    rig.startCompilation();
    QSignalSpy raised(&rig.compilation, &NetworkCompilation::deviceCountRaised);
    // A stale count of 5 must stay hidden. State 0 is read twice before state 1 is ever seen, so
    // the run finishes without trusting any count.
    rig.gateway.reg31Default = 5; // left from the last procedure
    rig.gateway.reg30 = {0, 0};   // the gateway never showed this start running
    rig.poll();
    EXPECT_EQ(rig.lastEnd(), End::Finished);
    EXPECT_TRUE(raised.isEmpty());
    EXPECT_EQ(rig.statusCount(Found), 0);
    EXPECT_EQ(rig.compilation.counterText(), QStringLiteral("0"));
}

TEST(NetworkCompilation, StartThatTheGatewayDidNotTakeIsNotStarted)
{
    CompilationRig rig;
    rig.model.setPresent(4, 6, QStringLiteral("Кухня"));
    // Every exchange fails, so both starts are accepted locally but end NotStarted. No started
    // signal is emitted, the model keeps device 4 and the channel is freed.
    rig.gateway.linkDown = true;
    rig.prompts.answers = {true, true};
    EXPECT_TRUE(rig.compilation.startCompilation());
    rig.compilation.runToEnd();
    EXPECT_TRUE(rig.compilation.startExtension());
    rig.compilation.runToEnd();
    EXPECT_FALSE(rig.compilation.running());
    ASSERT_EQ(rig.ends.size(), 2);
    EXPECT_EQ(rig.lastEnd(), End::NotStarted);
    EXPECT_EQ(rig.ends.at(0).at(0).value<End>(), End::NotStarted);
    EXPECT_TRUE(rig.starts.isEmpty());
    EXPECT_FALSE(rig.channel.IsBusy());
    EXPECT_TRUE(rig.model.device(4).present);
    EXPECT_EQ(rig.statusCount(QStringLiteral("Сбор сети не запущен: шлюз не принял команду")), 1);
    EXPECT_EQ(rig.statusCount(QStringLiteral("Расширение сети не запущено: шлюз не принял команду")), 1);
}

TEST(NetworkCompilation, SecondStartIsRefusedWhileOneRuns)
{
    CompilationRig rig;
    rig.startCompilation();
    // Answers are queued, so any refusal must come from the running check, which comes before the
    // question.
    rig.prompts.answers = {true, true};
    EXPECT_FALSE(rig.compilation.startCompilation());
    EXPECT_FALSE(rig.compilation.startExtension());
    EXPECT_EQ(rig.gateway.writes, (std::vector<std::pair<int, std::uint16_t>>{{30, 1}}));
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Сбор сети уже идет. Дождитесь его окончания или отмените его"));
    EXPECT_TRUE(rig.prompts.questions.size() == 1u) << "refused before the question";
}

} // namespace

namespace {

// The compilation's register exchanges answered from a script; an exchange past its end fails
// as a lost Modbus answer.
struct ScriptedRegisters : test::ScriptedBus {
    // An exhausted script answers with a link failure, so a procedure that runs past its script
    // sees lost answers.
    ScriptedRegisters() { whenUsedUp = DaliReply::Kind::LinkFailure; }
};

// value(v) is a register read answer, Sent is an acknowledged write and Lost is a link failure.
DaliReply value(int v) { return DaliReply::registerValue(static_cast<std::uint16_t>(v)); }
const DaliReply Sent = DaliReply::sent();
const DaliReply Lost = DaliReply::of(DaliReply::Kind::LinkFailure);

struct ScriptedRig : test::FakeNetworkRig {
    ScriptedRegisters registers;
    // Passing the scripted bus routes the compilation's exchanges and waits through it instead of
    // the gateway. Each one is recorded as text in asked.
    NetworkCompilation compilation{model, gateway, process, search, clock, prompts, status, &registers};
    QSignalSpy ends{&compilation, &NetworkCompilation::ended};
    QSignalSpy raised{&compilation, &NetworkCompilation::deviceCountRaised};
};

// Start writes are unverified and the stop write is verified. Pause is the poll pause; Settle is
// the pause that follows only a compilation start.
const QString Write1 = QStringLiteral("register 30:=1 unverified");
const QString Write2 = QStringLiteral("register 30:=2 unverified");
const QString Stop = QStringLiteral("register 30:=3");
const QString Read30 = QStringLiteral("read register 30");
const QString Read31 = QStringLiteral("read register 31");
const QString Pause = QStringLiteral("wait 500 ms");
const QString Settle = QStringLiteral("wait 100 ms");

TEST(NetworkCompilationProcedure, ExchangesAndEndForEachScript)
{
    struct Case {
        const char* name;
        bool extension;
        std::deque<DaliReply> replies;
        QStringList asked;
        std::optional<End> end;
        QList<int> found;
        bool searches;
    };
    // Waits consume no reply. In "start refused" the lost write is checked by reading 30, and
    // three lost reads end the run NotStarted. In "start taken" state 2 confirms the lost
    // extension write. In "polls" counts 2 and 3 are raised in order and states 1, 1, 0, 0 finish
    // the run. In "not confirmed" 0 followed by 1 keeps it running, and the repeated count 1 is
    // raised once.
    const Case cases[] = {
        {"start refused", false, {Lost, Lost, Lost, Lost}, {Write1, Read30, Read30, Read30}, End::NotStarted, {}, false},
        {"start taken, its answer lost", true, {Lost, value(2), value(0), value(0), value(0)},
         {Write2, Read30, Pause, Read31, Read30, Read30}, End::Finished, {}, true},
        {"polls, count, state 0 twice", false,
         {Sent, value(0), value(1), value(2), value(1), value(3), value(0), value(0)},
         {Write1, Settle, Pause, Read31, Read30, Pause, Read31, Read30, Pause, Read31, Read30, Read30},
         End::Finished, {2, 3}, true},
        {"state 0 not confirmed", false, {Sent, value(1), value(1), value(1), value(0), value(1), value(1), value(0), value(0)},
         {Write1, Settle, Pause, Read31, Read30, Pause, Read31, Read30, Read30, Pause, Read31, Read30, Read30},
         End::Finished, {1}, true},
        {"a failed read is asked again", false, {Sent, Lost, value(1), value(3)},
         {Write1, Settle, Pause, Read31, Read31, Read30}, End::Cancelled, {}, true},
        {"state 3", false, {Sent, value(0), value(3)}, {Write1, Settle, Pause, Read31, Read30}, End::Cancelled, {}, true},
        {"state 6", true, {Sent, value(0), value(6)}, {Write2, Pause, Read31, Read30}, End::ExtensionFailed, {}, false},
    };
    for (const Case& c : cases) {
        ScriptedRig rig;
        rig.registers.replies = c.replies;
        // Called with false while no prompt answers are queued, yet the start is expected to
        // succeed.
        ASSERT_TRUE(c.extension ? rig.compilation.startExtension(false) : rig.compilation.startCompilation(false));
        rig.compilation.runToEnd();
        EXPECT_EQ(rig.registers.asked, c.asked) << c.name;
        ASSERT_EQ(rig.ends.size(), 1) << c.name;
        EXPECT_EQ(rig.ends.back().at(0).value<End>(), *c.end) << c.name;
        QList<int> found;
        for (const auto& r : rig.raised)
            found << r.at(0).toInt();
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(rig.search.running(), c.searches) << c.name;
        EXPECT_FALSE(rig.compilation.running()) << c.name;
        // The channel is checked only where no search has taken it over.
        if (!c.searches)
            EXPECT_FALSE(rig.channel.IsBusy()) << c.name;
    }
}

TEST(NetworkCompilationProcedure, UnreadableGatewayEndsAfterTheBoundNeverFinished)
{
    ScriptedRig rig;
    // Each poll tries register 31 LinkAttempts times and never reaches register 30. After
    // UnreadablePolls pauses the run ends without the finished message.
    rig.registers.replies = {Sent}; // every read after the start fails
    ASSERT_TRUE(rig.compilation.startCompilation(false));
    rig.compilation.runToEnd();
    ASSERT_EQ(rig.ends.size(), 1);
    EXPECT_EQ(rig.ends.back().at(0).value<End>(), End::GatewayUnreadable);
    EXPECT_EQ(rig.registers.asked.count(Pause), NetworkCompilation::UnreadablePolls);
    EXPECT_EQ(rig.registers.asked.count(Read31), NetworkCompilation::UnreadablePolls * NetworkCompilation::LinkAttempts);
    EXPECT_EQ(rig.registers.asked.count(Read30), 0);
    EXPECT_FALSE(rig.search.running());
    EXPECT_FALSE(rig.channel.IsBusy());
    EXPECT_NE(rig.status.lastText(), QString::fromUtf8(texts::CompilationFinished));
}

TEST(NetworkCompilationProcedure, StopRequestIsWrittenByTheRunningProcedureAndRetried)
{
    ScriptedRig rig;
    // Start acknowledged, then the first poll reads 0 and 1. The stop write is lost and state 1
    // keeps the run going. The next poll writes the stop again, it is acknowledged, and state 3
    // cancels.
    rig.registers.replies = {Sent, value(0), value(1), Lost, value(1), value(1), Sent, value(2), value(3)};
    ASSERT_TRUE(rig.compilation.startCompilation(false));
    // Steps until both reads of the first poll have been asked.
    while (rig.registers.asked.size() < 5 && rig.compilation.step()) {
    } // up to the first poll's reads
    ASSERT_TRUE(rig.compilation.requestCancel(false));
    EXPECT_EQ(rig.registers.asked.size(), 5) << "nothing written from outside the procedure";
    rig.compilation.runToEnd();
    EXPECT_EQ(rig.registers.asked, (QStringList{Write1, Settle, Pause, Read31, Read30, Pause, Stop, Read31, Read30,
                                                Pause, Stop, Read31, Read30}));
    ASSERT_EQ(rig.ends.size(), 1);
    EXPECT_EQ(rig.ends.back().at(0).value<End>(), End::Cancelled);
    EXPECT_FALSE(rig.compilation.stopRequested());
}

TEST(NetworkCompilationProcedure, StopWithoutARunIsOneVerifiedWrite)
{
    ScriptedRig rig;
    // With no run the stop is written once, and its acknowledgement is the result: Sent gives true
    // and Lost gives false. There is no retry and no ended signal.
    rig.registers.replies = {Sent, Lost};
    EXPECT_TRUE(rig.compilation.requestCancel(false));
    EXPECT_FALSE(rig.compilation.requestCancel(false));
    EXPECT_EQ(rig.registers.asked, (QStringList{Stop, Stop}));
    EXPECT_FALSE(rig.compilation.running());
    EXPECT_TRUE(rig.ends.isEmpty());
}

} // namespace
