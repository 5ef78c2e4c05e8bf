/*
 * Drives the DALI command manager window over a fake gateway and checks its command list, its
 * address and value fields, and sending. ManagerTest builds the gateway, prompts and offline store
 * before the channel and the window that use them, hands the window a separate operation lock and
 * shows it. Sends run in the background, so tests call waitForSend before reading the frames
 * written, the registers read and the reply panel. Prompts only records messages, so refused input
 * is checked by counting them.
 */
#include "configurator/dali/CommandManagerWindow.h"
#include "core/dali/DaliChannel.h"
#include "core/platform/Prompts.h"
#include "widgets/FlatButton.h"

#include "../../core/dali/FakeGateway.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace brisa;
using brisa::test::FakeGateway;

namespace {
struct ManagerTest : ::testing::Test {
    FakeGateway gw;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    // Declared after the gateway, prompts and store it is built from, since members are built in
    // declaration order; the address lambda always returns 3.
    DaliChannel channel{gw, prompts, store, [] { return 3; }};
    CommandManagerWindow window{channel, prompts};
    ChannelFlags operationLock;

    void SetUp() override
    {
        // Set before show, so the window holds its lock for the whole test.
        window.setOperationLock(operationLock);
        window.show();
    }
};
} // namespace

TEST_F(ManagerTest, ShowsTheFirstItemAndAllDevices)
{
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Менеджер команд DALI"));
    // 277 entries, with the first one selected and all devices as the starting address mode.
    EXPECT_EQ(window.commandList()->count(), 277);
    EXPECT_EQ(window.commandList()->currentIndex(), 0);
    EXPECT_EQ(window.addressMode(), dali::ManagerAddressMode::All);
    EXPECT_EQ(window.addressPanel(0)->colour(), colours::Connected);
    EXPECT_EQ(window.addressPanel(1)->colour(), CommandManagerWindow::GroupPanelColour);
    EXPECT_FALSE(window.valueEdit()->isHidden());
}

TEST_F(ManagerTest, TypedNumbersSelectItemsAndItemsSetTheFields)
{
    // A number with no list item leaves the selection on the first item instead of clearing it.
    window.commandEdit()->setText("999");
    EXPECT_EQ(window.commandList()->currentIndex(), 0);
    window.commandEdit()->setText("42");
    EXPECT_EQ(window.commandList()->currentText(), QString::fromUtf8("[042] STORE DTR AS MAX LEVEL [DTR0]\t"));
    EXPECT_FALSE(window.valueEdit()->isHidden());
    EXPECT_TRUE(window.sendTwiceBox()->isChecked());
    // Item index and command number differ: index 6 writes 5 into the command field, and that
    // command takes no value and is sent once.
    window.commandList()->setCurrentIndex(6);
    EXPECT_EQ(window.commandEdit()->text(), "5");
    EXPECT_TRUE(window.valueEdit()->isHidden());
    EXPECT_FALSE(window.sendTwiceBox()->isChecked());
    window.commandList()->setCurrentIndex(259); // INITIALISE
    EXPECT_TRUE(window.sendTwiceBox()->isChecked());
    EXPECT_FALSE(window.valueEdit()->isHidden());
}

TEST_F(ManagerTest, EditsChooseTheirModeAndAreCorrected)
{
    // Each address edit silently clamps to its range, 20 to 15 for groups and 70 to 63 for
    // addresses; typing into an edit also switches the address mode to that edit.
    window.groupEdit()->setText("20");
    EXPECT_EQ(window.groupEdit()->text(), "15");
    EXPECT_EQ(window.addressMode(), dali::ManagerAddressMode::Group);
    EXPECT_EQ(window.addressPanel(1)->colour(), colours::Connected);
    EXPECT_EQ(window.addressPanel(0)->colour(), CommandManagerWindow::AllPanelColour);
    window.addressEdit()->setText("70");
    EXPECT_EQ(window.addressEdit()->text(), "63");
    EXPECT_EQ(window.addressMode(), dali::ManagerAddressMode::ShortAddress);
    EXPECT_TRUE(prompts.messages.empty());
    // The value edit clamps 300 to 255 as well, but unlike the address edits it also shows a
    // message.
    window.valueEdit()->setText("300");
    EXPECT_EQ(window.valueEdit()->text(), "255");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QString::fromUtf8("Введите значение от 0 до 255"));
    EXPECT_EQ(prompts.messages[0].caption, QString::fromUtf8("Недопустимое значение"));
}

TEST_F(ManagerTest, SendToAGroupTwiceShowsTheAnswer)
{
    window.groupEdit()->setText("3");
    window.commandList()->setCurrentIndex(97); // ADD TO GROUP 0, ticks the box
    // With register 24 at 3, the reply panel shows the 9 held in register 26; register 24 is read
    // once, after both frames.
    gw.registers[24] = 3;
    gw.registers[26] = 9;
    window.send();
    // The send runs in the background: the button waits and the channel is held meanwhile.
    EXPECT_TRUE(window.sending());
    EXPECT_FALSE(window.sendButton()->isEnabled());
    EXPECT_TRUE(channel.IsBusy());
    EXPECT_TRUE(operationLock.busy.load());
    window.send(); // a second click while it runs sends nothing more
    window.waitForSend();
    EXPECT_FALSE(window.sending());
    EXPECT_TRUE(window.sendButton()->isEnabled());
    EXPECT_FALSE(channel.IsBusy());
    EXPECT_FALSE(operationLock.busy.load());
    // Because the command ticks the box, the same frame goes out twice.
    EXPECT_EQ(gw.framesWritten(), (std::vector<std::uint16_t>{0x8760, 0x8760}));
    EXPECT_EQ(gw.count(false, 24), 1);
    EXPECT_EQ(window.replyPanel()->text(), QString::fromUtf8("Ответ: 9"));
    EXPECT_EQ(window.replyPanel()->colour(), colours::GrayText);
}

TEST_F(ManagerTest, StoreCommandSendsItsValueAsDtr0First)
{
    window.addressEdit()->setText("10");
    window.commandEdit()->setText("42"); // STORE DTR AS MAX LEVEL, ticks the box
    window.valueEdit()->setText("200");
    gw.registers[24] = 1; // silent
    window.send();
    window.waitForSend();
    // The value 200 goes out first as its own frame, then the store command twice because the box
    // is ticked.
    EXPECT_EQ(gw.framesWritten(), (std::vector<std::uint16_t>{0xA3C8, 0x152A, 0x152A}));
    // A silent bus leaves the panel empty and silver, unlike an answer, which is shown in grey
    // text.
    EXPECT_EQ(window.replyPanel()->text(), QString());
    EXPECT_EQ(window.replyPanel()->colour(), colours::Silver);
}

TEST_F(ManagerTest, AFrameNotTakenSaysSoAndLooksAtNoAnswer)
{
    gw.registers[24] = 3;
    gw.registers[26] = 9; // left over from earlier traffic
    // Makes the gateway refuse writes, so the command frame is not taken.
    gw.failWritesFrom = 1;
    window.commandEdit()->setText("5");
    window.send();
    window.waitForSend();
    // After a refused frame, register 24 is never read, so the leftover 9 in register 26 cannot
    // appear as an answer.
    EXPECT_EQ(gw.count(false, 24), 0);
    EXPECT_EQ(window.replyPanel()->text(), QString::fromUtf8("Команда не отправлена"));
    EXPECT_EQ(window.replyPanel()->colour(), colours::Silver);
    EXPECT_FALSE(channel.IsBusy());
    EXPECT_TRUE(window.sendButton()->isEnabled());
}

TEST_F(ManagerTest, NothingIsSentWhileAnotherJobHoldsTheBus)
{
    // Another job holds the operation lock: send refuses at once, without starting background
    // work, and leaves the lock as it found it.
    operationLock.busy.store(true);
    window.send();
    EXPECT_FALSE(window.sending());
    EXPECT_TRUE(gw.log.empty());
    EXPECT_EQ(window.replyPanel()->text(), QString::fromUtf8("Шина занята другой операцией: команда не отправлена"));
    EXPECT_FALSE(channel.IsBusy());
    EXPECT_TRUE(operationLock.busy.load());
    operationLock.busy.store(false);
    channel.SetBusy(); // a sensor job on the manager's channel
    window.send();
    // A busy channel also blocks the send, and in that case the window does not take the operation
    // lock.
    EXPECT_TRUE(gw.log.empty());
    EXPECT_FALSE(operationLock.busy.load());
    // Clears the busy mark set above so the channel ends free.
    channel.ClearBusy();
}

TEST_F(ManagerTest, EmptyEntryIsRefusedAndNothingSent)
{
    // An empty address field, and then a command number with no list item, are each refused with
    // one message and no traffic.
    window.addressEdit()->setText("");
    window.send();
    EXPECT_TRUE(gw.log.empty());
    ASSERT_EQ(prompts.messages.size(), 1u);
    window.addressEdit()->setText("4");
    window.commandEdit()->setText("300"); // no such item
    window.send();
    EXPECT_TRUE(gw.log.empty());
    EXPECT_EQ(prompts.messages.size(), 2u);
}

TEST_F(ManagerTest, SendButtonOnlyWhenConnected)
{
    window.updateConnectionState();
    EXPECT_FALSE(window.sendButton()->isHidden());
    gw.mode_ = ConnectionMode::Editor;
    window.updateConnectionState();
    EXPECT_TRUE(window.sendButton()->isHidden());
    // The connection state is polled on a 100 ms timer, which keeps running in editor mode.
    EXPECT_EQ(window.timer().interval(), 100);
    EXPECT_TRUE(window.timer().isActive());
}

TEST_F(ManagerTest, ReshowingKeepsTheChosenMode)
{
    window.addressEdit()->setText("5");
    window.groupEdit()->setText("2");
    // Hiding and showing again keeps group mode but resets the group field to 0 and the command
    // list to its first item.
    window.hide();
    window.show();
    EXPECT_EQ(window.addressMode(), dali::ManagerAddressMode::Group);
    EXPECT_EQ(window.groupEdit()->text(), "0");
    EXPECT_EQ(window.commandList()->currentIndex(), 0);
}

TEST_F(ManagerTest, ReadableListAnswerCaptionAndKeyboardAddressChoice)
{
    // Every command name fits the drop-down; it lists at most twenty rows at a time.
    QComboBox* list = window.commandList();
    // Widest trimmed item text in the list's font; the popup view must be wider than this so no
    // name is cut.
    int widest = 0;
    for (int i = 0; i < list->count(); ++i)
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->itemText(i).trimmed()));
    EXPECT_GT(list->view()->minimumWidth(), widest);
    EXPECT_EQ(list->maxVisibleItems(), 20);
    auto* caption = window.findChild<QLabel*>("lReply");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QString::fromUtf8("Ответ"));

    // Opened: the command number has the focus; Tab into an address edit chooses its mode, and
    // "Всем" is chosen with the keyboard too.
    EXPECT_EQ(window.focusWidget(), window.commandEdit());
    window.activateWindow();
    // Focus changes reach the widgets only once the window is active, so the test waits for the
    // platform to give the window focus before tabbing.
    ASSERT_TRUE(QTest::qWaitFor([this] { return QGuiApplication::focusWindow() == window.windowHandle(); }));
    window.addressEdit()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(window.addressMode(), dali::ManagerAddressMode::ShortAddress);
    window.addressPanel(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window.addressPanel(0), Qt::Key_Space);
    EXPECT_EQ(window.addressMode(), dali::ManagerAddressMode::All);
    EXPECT_EQ(window.addressPanel(0)->colour(), colours::Connected);
}
