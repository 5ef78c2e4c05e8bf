/*
 * Drives the network page over an in-process simulated gateway and checks what the user sees and
 * what reaches the line. The checks cover drag and drop between the device and member lists, the
 * free-address chooser, the context menus, renaming, the compilation display and the window
 * thread's freedom while the gateway is busy. Background operations (group and address changes,
 * searches, compilations) are awaited through waitForOperation(), runToEnd() or signal spies
 * before the results are checked. GatedRegisters wraps the gateway so that a worker thread can be
 * held at one register while the window thread is observed.
 */
#include "integration/network/SimulatedNetwork.h"

#include "configurator/network/NetworkDialogs.h"
#include "configurator/network/NetworkPage.h"
#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "widgets/FlatButton.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <memory>

using namespace brisa;
using namespace brisa::network;

namespace {

// A page over the in-process simulated gateway with `count` LED gear at addresses 0..count-1.
struct PageRig : test::SimulatedNetwork {
    // The member is declared after the SimulatedNetwork base, so net and gateway already exist
    // when the page is built; the mode callback reads the gateway each time it is called.
    NetworkPage page{net, [this] { return gateway.mode(); }};

    // The factory receives the rig's manual clock and is called while the base is constructed, so
    // capturing the constructor arguments by reference stays valid.
    explicit PageRig(int count, int type = 6)
        : SimulatedNetwork([&](ManualClock& c) { return sim::InMemoryGatewayAccess::withControlGear(count, type, true, &c); })
    {
        page.resize(846, 500);
        page.show();
        // Every rig starts with a finished search, so the device list already holds rows
        // 0..count-1.
        search();
    }
    void search()
    {
        net.search.start();
        net.search.runToEnd();
    }
    void selectRow(QListView* view, int row)
    {
        view->setCurrentIndex(view->model()->index(row, 0));
    }
    // Drops a drag of `row` of `from` onto `to`, as the mouse would.
    void drag(QListView* from, int row, QListView* to)
    {
        selectRow(from, row);
        std::unique_ptr<QMimeData> mime(from->model()->mimeData({from->model()->index(row, 0)}));
        const QPoint pos(5, 5);
        QDragEnterEvent enter(pos, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to->viewport(), &enter);
        QDragMoveEvent move(pos, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to->viewport(), &move);
        QDropEvent drop(QPointF(pos), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to->viewport(), &drop);
        // Without this wait, the group state read back from the line could still be the state
        // before the drop.
        net.constructor.waitForOperation(); // the group change runs in the background
    }
    // The answers to queries 192 and 193 become the low and high bytes of a 16-bit mask. For
    // example, gear in group 4 only answers 0x10 and 0, giving 16, which is 1 << 4. A query with
    // no answer becomes -1, and the result is then all ones, so it can never be mistaken for an
    // empty mask.
    std::uint32_t groupsOnLine(int address)
    {
        return static_cast<std::uint32_t>(channel.QueryWithRetry(address, 192).value().value_or(-1)
                                          | (channel.QueryWithRetry(address, 193).value().value_or(-1) << 8));
    }
};

TEST(NetworkPage, DragAndDropBetweenTheListsChangesGroups)
{
    PageRig rig(3);
    // Group 4 starts empty, so the member list begins with no rows while all three devices are
    // listed.
    rig.net.model.selectGroup(4);
    ASSERT_EQ(rig.page.deviceList()->model()->rowCount(), 3);
    ASSERT_EQ(rig.page.memberList()->model()->rowCount(), 0);
    EXPECT_TRUE(rig.page.deviceSettings()->isVisible());

    rig.drag(rig.page.deviceList(), 1, rig.page.memberList());
    ASSERT_EQ(rig.page.memberList()->model()->rowCount(), 1);
    EXPECT_EQ(rig.page.memberList()->model()->index(0, 0).data().toString(), QStringLiteral("[A1]  [LED]  LED-светильник"));
    // Only bit 4 is set, which shows that the drop added device 1 to the selected group and to no
    // other group.
    EXPECT_EQ(rig.groupsOnLine(1), 1u << 4);
    EXPECT_EQ(rig.page.label("lDLGTotal")->text(), QStringLiteral("1"));

    rig.drag(rig.page.deviceList(), 2, rig.page.deviceList()); // onto itself: nothing
    EXPECT_EQ(rig.groupsOnLine(2), 0u);

    // Dragging back from the member list removes the device from the group, and its line mask
    // falls back to zero.
    rig.drag(rig.page.memberList(), 0, rig.page.deviceList());
    EXPECT_EQ(rig.page.memberList()->model()->rowCount(), 0);
    EXPECT_EQ(rig.groupsOnLine(1), 0u);
}

TEST(NetworkPage, AddressChooserOffersExactlyTheFreeAddresses)
{
    // With 62 devices at 0..61, only 62 and 63 remain free among the 64 short addresses.
    PageRig rig(62);
    auto offered = [&] {
        QStringList items;
        for (int i = 0; i < rig.page.addressDialog()->addressBox()->count(); ++i)
            items << rig.page.addressDialog()->addressBox()->itemText(i);
        return items;
    };
    rig.selectRow(rig.page.deviceList(), 61);
    ASSERT_EQ(rig.page.contextMenu(), rig.page.deviceMenu());
    // The action is looked up by position, and the text check guards that the position still names
    // the address change.
    QAction* change = rig.page.deviceMenu()->actions().at(3);
    ASSERT_EQ(change->text(), QStringLiteral("Изменить короткий адрес DALI"));
    change->trigger();
    EXPECT_TRUE(rig.page.addressDialog()->isVisible());
    EXPECT_EQ(offered(), (QStringList{"62", "63"}));
    EXPECT_EQ(rig.page.addressDialog()->addressBox()->currentIndex(), 0);
    // Down moves the choice from 62 to 63, so the device at 61 is readdressed to 63.
    QTest::keyClick(rig.page.addressDialog()->addressBox(), Qt::Key_Down);
    rig.page.addressDialog()->confirm(); // 61 -> 63
    // The confirm returns before the readdress is done, so the operation is still running here.
    EXPECT_TRUE(rig.net.constructor.operationRunning()) << "on the worker thread";
    rig.net.constructor.waitForOperation();
    EXPECT_FALSE(rig.page.addressDialog()->isVisible());
    EXPECT_TRUE(rig.net.model.device(63).present);
    EXPECT_FALSE(rig.net.model.device(61).present);

    // Row 0 is the device at address 0; after the move, 61 is free again and 63 is taken, so the
    // offer becomes 61 and 62.
    rig.selectRow(rig.page.deviceList(), 0);
    change->trigger();
    EXPECT_EQ(offered(), (QStringList{"61", "62"}));
    // Rejecting the dialog must not produce any message.
    rig.page.addressDialog()->reject();
    EXPECT_TRUE(rig.prompts.messages.empty());
}

TEST(NetworkPage, ContextMenuDependsOnTheSelectedRow)
{
    PageRig rig(2);
    // With no device selected, the context menu is the update menu rather than the device menu.
    EXPECT_EQ(rig.page.contextMenu(), rig.page.updateMenu());
    QStringList update;
    for (QAction* a : rig.page.updateMenu()->actions())
        update << a->text();
    EXPECT_EQ(update, (QStringList{"Обновить инфо", "Обновить список"}));
    // The second update action ("Обновить список") starts a new search in the background;
    // runToEnd() then completes it.
    rig.page.updateMenu()->actions().at(1)->trigger();
    EXPECT_TRUE(rig.net.search.running());
    EXPECT_TRUE(rig.net.search.inBackground());
    rig.net.search.runToEnd();
    EXPECT_FALSE(rig.net.search.inBackground());
    rig.selectRow(rig.page.deviceList(), 1);
    EXPECT_EQ(rig.page.contextMenu(), rig.page.deviceMenu());
}

TEST(NetworkPage, ASearchStartedFromItsButtonLeavesTheFocusOnTheList)
{
    PageRig rig(2);
    rig.page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.page));
    auto* search = rig.page.findChild<QWidget*>(QStringLiteral("bDevSearch"));
    ASSERT_NE(search, nullptr);
    search->setFocus();
    ASSERT_TRUE(search->hasFocus());
    // The search hides the button that had focus, and the focus has to land on the list instead.
    rig.net.search.start(); // the button hides while the search runs
    EXPECT_TRUE(rig.page.deviceList()->hasFocus()) << "not a button that acts on the hardware";
    rig.net.search.runToEnd();
}

TEST(NetworkPage, RenameDeviceAndGroupWithKeys)
{
    PageRig rig(2);
    rig.selectRow(rig.page.deviceList(), 1);
    // The rename dialog opens with the current name fully selected, so typed text replaces it.
    rig.page.deviceMenu()->actions().at(2)->trigger(); // "Переименовать"
    QLineEdit* edit = rig.page.nameDialog()->nameEdit();
    EXPECT_EQ(edit->text(), QStringLiteral("LED-светильник"));
    EXPECT_EQ(edit->selectedText(), edit->text());
    edit->setText(QStringLiteral("Кухня"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(rig.page.deviceList()->model()->index(1, 0).data().toString(), QStringLiteral("[A1] [LED] Кухня"));

    rig.net.model.selectGroup(3);
    rig.page.beginGroupRename();
    QLineEdit* group = rig.page.groupNameEdit();
    ASSERT_FALSE(group->isHidden());
    group->setText(QStringLiteral("Холл"));
    QTest::keyClick(group, Qt::Key_Return);
    EXPECT_TRUE(group->isHidden());
    EXPECT_EQ(rig.page.label("lDLGName")->text(), QStringLiteral("Холл"));
    EXPECT_EQ(rig.page.groupChooser()->itemText(3), QStringLiteral("Группа №3 - Холл"));

    // Escape closes the editor without keeping the typed text, so the model keeps the earlier
    // "Холл".
    rig.page.beginGroupRename();
    group->setText(QStringLiteral("Склад"));
    QTest::keyClick(group, Qt::Key_Escape);
    EXPECT_TRUE(group->isHidden());
    EXPECT_EQ(rig.net.model.groupName(3), QStringLiteral("Холл"));

    rig.page.beginGroupRename();
    // An empty name restores the default group label "Группа №3".
    group->clear();
    rig.page.finishGroupRename();
    EXPECT_EQ(rig.page.label("lDLGName")->text(), QStringLiteral("Группа №3"));
}

TEST(NetworkPage, MovingAQuadrisChannelTurnsUpdateRedForASecond)
{
    // Device type 126 here takes the path that recolours the search button.
    PageRig rig(1, 126);
    rig.selectRow(rig.page.deviceList(), 0);
    rig.page.addSelectedToGroup();
    rig.net.constructor.waitForOperation();
    EXPECT_EQ(rig.page.searchButton()->normalColour(), colours::Error);
    EXPECT_TRUE(rig.page.hintTimer().isActive());
    // The timer's timeout is fired directly, so the colour reset is checked without waiting for
    // the timer in real time.
    QMetaObject::invokeMethod(&rig.page.hintTimer(), "timeout", Qt::DirectConnection);
    EXPECT_EQ(rig.page.searchButton()->normalColour(), NetworkPage::Teal);
}

TEST(NetworkPage, CompilationDisplayFromStartToTheSearch)
{
    PageRig rig(2);
    // A zero poll interval lets the compilation poll without waiting on the manual clock.
    rig.net.compilation.setPollInterval(Milliseconds(0));
    QSignalSpy started(&rig.net.compilation, &NetworkCompilation::started);
    // The queued true answers the confirmation question that compilationRequested raises.
    rig.prompts.answers.push_back(true);
    emit rig.page.compilationManager()->compilationRequested();
    ASSERT_TRUE(rig.net.compilation.running());
    EXPECT_TRUE(rig.net.compilation.inBackground());
    // wait() runs the event loop until the background compilation emits started.
    ASSERT_TRUE(started.wait(5000));
    EXPECT_TRUE(rig.page.counterPanel()->isVisible());
    EXPECT_FALSE(rig.page.searchButton()->isVisible());
    EXPECT_TRUE(rig.page.waitingPanel()->isVisible());
    EXPECT_FALSE(rig.page.deviceSettings()->isVisible());
    EXPECT_EQ(rig.page.label("lDLTotal")->text(), QStringLiteral("--"));
    EXPECT_EQ(rig.page.label("lCompTimeElapsed")->text(), QStringLiteral("0:00"));
    EXPECT_FALSE(rig.page.compilationManagerButton()->isEnabled());
    EXPECT_TRUE(rig.page.pulseTimer().isActive());
    EXPECT_TRUE(rig.page.elapsedTimer().isActive());
    rig.net.compilation.runToEnd(); // waits in an event loop for the background run
    ASSERT_FALSE(rig.net.compilation.running());
    EXPECT_FALSE(rig.page.pulseTimer().isActive());
    EXPECT_FALSE(rig.page.counterPanel()->isVisible());
    // A finished compilation starts a search on its own, and the counter and button states return
    // only after that search ends.
    ASSERT_TRUE(rig.net.search.running());
    rig.net.search.runToEnd();
    EXPECT_EQ(rig.page.label("lDLTotal")->text(), QStringLiteral("2"));
    EXPECT_TRUE(rig.page.searchButton()->isVisible());
    EXPECT_TRUE(rig.page.compilationManagerButton()->isEnabled());
}

// The simulated gateway's registers, where the accesses to register 30 can be held at a gate:
// the worker thread waits there until the test lets it pass.
class GatedRegisters final : public RegisterAccess {
public:
    // Only the paced writeRegister and tryReadRegister go through the gate; the unpaced, single
    // and image accesses always pass straight to the wrapped registers.
    explicit GatedRegisters(RegisterAccess& inner) : inner_(inner) {}
    ConnectionMode mode() const override { return inner_.mode(); }
    int writeRegister(std::uint8_t reg, std::uint16_t value, bool verify) override
    {
        pass(reg);
        return inner_.writeRegister(reg, value, verify);
    }
    std::optional<std::uint16_t> tryReadRegister(std::uint8_t reg) override
    {
        pass(reg);
        return inner_.tryReadRegister(reg);
    }
    int writeRegisterUnpaced(std::uint8_t reg, std::uint16_t value, bool verify) override
    {
        return inner_.writeRegisterUnpaced(reg, value, verify);
    }
    std::optional<std::uint16_t> tryReadRegisterUnpaced(std::uint8_t reg) override
    {
        return inner_.tryReadRegisterUnpaced(reg);
    }
    int writeRegisterSingle(std::uint8_t reg, std::uint16_t value, bool verify, bool paced) override
    {
        return inner_.writeRegisterSingle(reg, value, verify, paced);
    }
    bool readRegisterImage() override { return inner_.readRegisterImage(); }
    const RegisterImage& image() const override { return inner_.image(); }
    RegisterImage& image() override { return inner_.image(); }
    int deviceType() const override { return inner_.deviceType(); }

    // From now on every access to register 30 waits for a permit.
    void hold()
    {
        std::lock_guard lock(mutex_);
        gated_ = true;
    }
    // Each permit lets one gated access to register 30 through while the gate is held.
    void allow(int accesses)
    {
        {
            std::lock_guard lock(mutex_);
            permits_ += accesses;
        }
        changed_.notify_all();
    }
    // Opening the gate wakes every waiter. Permits that were left over are kept but are not
    // consumed while the gate is open.
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            gated_ = false;
        }
        changed_.notify_all();
    }
    // Read without the mutex, so the test thread can poll it while a worker is waiting inside
    // pass().
    bool held() const { return held_.load(); }

private:
    // Other registers, and register 30 while the gate is open, return at once. A waiter wakes when
    // the gate opens or when a permit is available, and it consumes a permit only if the gate is
    // still closed.
    void pass(std::uint8_t reg)
    {
        if (reg != 30)
            return;
        std::unique_lock lock(mutex_);
        if (!gated_)
            return;
        held_ = true;
        changed_.wait(lock, [this] { return !gated_ || permits_ > 0; });
        if (gated_)
            --permits_;
        held_ = false;
    }

    RegisterAccess& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool gated_ = false;
    int permits_ = 0;
    // Atomic because the worker writes it and the test thread reads it without taking the mutex.
    std::atomic<bool> held_{false};
};

TEST(NetworkPage, WindowThreadIsFreeWhileTheCompilationTalksToTheGateway)
{
    ManualClock clock;
    // Twenty devices without an address: the extension runs for many polls.
    sim::InMemoryGatewayAccess simulated = sim::InMemoryGatewayAccess::withControlGear(20, 6, false, &clock);
    // The page, channel and subsystem all go through the gate, while the inner simulated gateway
    // keeps the log of values written to register 30.
    GatedRegisters gateway(simulated);
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel{gateway, prompts, store, [] { return 3; }};
    ProcessRecord process{channel.flags()};
    RecordingStatusLine status;
    NetworkSubsystem net{{gateway, channel, process, clock, prompts, status, [] { return 3; }}};
    NetworkPage page{net, [&] { return gateway.mode(); }};
    page.show();
    net.compilation.setPollInterval(Milliseconds(0));
    QSignalSpy started(&net.compilation, &NetworkCompilation::started);
    QSignalSpy ended(&net.compilation, &NetworkCompilation::ended);

    // The gate is closed before the extension starts, so its first access to register 30 stops on
    // the worker thread.
    gateway.hold();
    prompts.answers.push_back(true);
    emit page.compilationManager()->extensionRequested(); // returns at once
    ASSERT_TRUE(net.compilation.inBackground());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.held(); }, 5000)); // the start write, on the worker
    // The window thread runs its events while the worker waits in the start write.
    bool ran = false;
    // A zero-delay timer on the page runs only if the window thread is free to process events.
    QTimer::singleShot(0, &page, [&] { ran = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    // started has not been emitted because the worker is still stuck in its start write.
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(page.counterPanel()->isVisible());

    // One permit lets only the start write through; the next read of register 30 is held again,
    // which keeps the compilation running while Escape is tested.
    gateway.allow(1); // the start write; the first poll's read of 30 waits again
    ASSERT_TRUE(started.wait(5000));
    EXPECT_TRUE(page.counterPanel()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.held(); }, 5000));

    // Esc asks as the click on the counter does, and the running procedure writes the stop itself.
    QApplication::setActiveWindow(&page);
    // This answers the stop question that Escape raises.
    prompts.answers.push_back(true);
    QTest::keyClick(page.deviceList(), Qt::Key_Escape);
    EXPECT_EQ(prompts.questions.back().text, QStringLiteral("Остановить сбор сети?"));
    EXPECT_TRUE(net.compilation.stopRequested());
    // The stop value is already logged while the worker is still held at the gate, so it did not
    // go through the gated accesses.
    EXPECT_EQ(simulated.writtenValues(30), (std::vector<std::uint16_t>{2}));
    // Opening the gate lets the held worker continue and see the stop request, which ends the
    // compilation as Cancelled.
    gateway.release();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(ended.back().at(0).value<NetworkCompilation::End>(), NetworkCompilation::End::Cancelled);
    ASSERT_TRUE(net.search.running());
    net.search.runToEnd(); // its worker is idle from here on
    // The search that follows the compilation adds the second logged value to register 30.
    EXPECT_EQ(simulated.writtenValues(30), (std::vector<std::uint16_t>{2, 3}));
    EXPECT_FALSE(channel.IsBusy());
    EXPECT_TRUE(page.searchButton()->isVisible());
}

} // namespace
