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
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace brisa;
using namespace brisa::network;

namespace {

// A page over the in-process simulated gateway with `count` LED gear at addresses 0..count-1.
struct PageRig : test::SimulatedNetwork {
    NetworkPage page{net, [this] { return gateway.mode(); }};

    explicit PageRig(int count, int type = 6)
        : SimulatedNetwork([&](ManualClock& c) { return sim::InMemoryGatewayAccess::withControlGear(count, type, true, &c); })
    {
        page.resize(846, 500);
        page.show();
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
    }
    std::uint32_t groupsOnLine(int address)
    {
        return static_cast<std::uint32_t>(channel.QueryWithRetry(address, 192).value().value_or(-1)
                                          | (channel.QueryWithRetry(address, 193).value().value_or(-1) << 8));
    }
};

TEST(NetworkPage, DragAndDropBetweenTheListsChangesGroups)
{
    PageRig rig(3);
    rig.net.model.selectGroup(4);
    ASSERT_EQ(rig.page.deviceList()->model()->rowCount(), 3);
    ASSERT_EQ(rig.page.memberList()->model()->rowCount(), 0);
    EXPECT_TRUE(rig.page.deviceSettings()->isVisible());

    rig.drag(rig.page.deviceList(), 1, rig.page.memberList());
    ASSERT_EQ(rig.page.memberList()->model()->rowCount(), 1);
    EXPECT_EQ(rig.page.memberList()->model()->index(0, 0).data().toString(), QStringLiteral("[A1]  [LED]  LED-светильник"));
    EXPECT_EQ(rig.groupsOnLine(1), 1u << 4);
    EXPECT_EQ(rig.page.label("lDLGTotal")->text(), QStringLiteral("1"));

    rig.drag(rig.page.deviceList(), 2, rig.page.deviceList()); // onto itself: nothing
    EXPECT_EQ(rig.groupsOnLine(2), 0u);

    rig.drag(rig.page.memberList(), 0, rig.page.deviceList());
    EXPECT_EQ(rig.page.memberList()->model()->rowCount(), 0);
    EXPECT_EQ(rig.groupsOnLine(1), 0u);
}

TEST(NetworkPage, AddressChooserOffersExactlyTheFreeAddresses)
{
    PageRig rig(62);
    auto offered = [&] {
        QStringList items;
        for (int i = 0; i < rig.page.addressDialog()->addressBox()->count(); ++i)
            items << rig.page.addressDialog()->addressBox()->itemText(i);
        return items;
    };
    rig.selectRow(rig.page.deviceList(), 61);
    ASSERT_EQ(rig.page.contextMenu(), rig.page.deviceMenu());
    QAction* change = rig.page.deviceMenu()->actions().at(3);
    ASSERT_EQ(change->text(), QStringLiteral("Изменить короткий адрес DALI"));
    change->trigger();
    EXPECT_TRUE(rig.page.addressDialog()->isVisible());
    EXPECT_EQ(offered(), (QStringList{"62", "63"}));
    EXPECT_EQ(rig.page.addressDialog()->addressBox()->currentIndex(), 0);
    QTest::keyClick(rig.page.addressDialog()->addressBox(), Qt::Key_Down);
    rig.page.addressDialog()->confirm(); // 61 -> 63
    EXPECT_FALSE(rig.page.addressDialog()->isVisible());
    EXPECT_TRUE(rig.net.model.device(63).present);
    EXPECT_FALSE(rig.net.model.device(61).present);

    rig.selectRow(rig.page.deviceList(), 0);
    change->trigger();
    EXPECT_EQ(offered(), (QStringList{"61", "62"}));
    rig.page.addressDialog()->reject();
    EXPECT_TRUE(rig.prompts.messages.empty());
}

TEST(NetworkPage, ContextMenuDependsOnTheSelectedRow)
{
    PageRig rig(2);
    EXPECT_EQ(rig.page.contextMenu(), rig.page.updateMenu());
    QStringList update;
    for (QAction* a : rig.page.updateMenu()->actions())
        update << a->text();
    EXPECT_EQ(update, (QStringList{"Обновить инфо", "Обновить список"}));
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
    rig.net.search.start(); // the button hides while the search runs
    EXPECT_TRUE(rig.page.deviceList()->hasFocus()) << "not a button that acts on the hardware";
    rig.net.search.runToEnd();
}

TEST(NetworkPage, RenameDeviceAndGroupWithKeys)
{
    PageRig rig(2);
    rig.selectRow(rig.page.deviceList(), 1);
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

    rig.page.beginGroupRename();
    group->setText(QStringLiteral("Склад"));
    QTest::keyClick(group, Qt::Key_Escape);
    EXPECT_TRUE(group->isHidden());
    EXPECT_EQ(rig.net.model.groupName(3), QStringLiteral("Холл"));

    rig.page.beginGroupRename();
    group->clear();
    rig.page.finishGroupRename();
    EXPECT_EQ(rig.page.label("lDLGName")->text(), QStringLiteral("Группа №3"));
}

TEST(NetworkPage, MovingAQuadrisChannelTurnsUpdateRedForASecond)
{
    PageRig rig(1, 126);
    rig.selectRow(rig.page.deviceList(), 0);
    rig.page.addSelectedToGroup();
    EXPECT_EQ(rig.page.searchButton()->normalColour(), colours::Error);
    EXPECT_TRUE(rig.page.hintTimer().isActive());
    QMetaObject::invokeMethod(&rig.page.hintTimer(), "timeout", Qt::DirectConnection);
    EXPECT_EQ(rig.page.searchButton()->normalColour(), NetworkPage::Teal);
}

TEST(NetworkPage, CompilationDisplayFromStartToTheSearch)
{
    PageRig rig(2);
    rig.prompts.answers.push_back(true);
    emit rig.page.compilationManager()->compilationRequested();
    ASSERT_TRUE(rig.net.compilation.running());
    EXPECT_TRUE(rig.page.counterPanel()->isVisible());
    EXPECT_FALSE(rig.page.searchButton()->isVisible());
    EXPECT_TRUE(rig.page.waitingPanel()->isVisible());
    EXPECT_FALSE(rig.page.deviceSettings()->isVisible());
    EXPECT_EQ(rig.page.label("lDLTotal")->text(), QStringLiteral("--"));
    EXPECT_EQ(rig.page.label("lCompTimeElapsed")->text(), QStringLiteral("0:00"));
    EXPECT_FALSE(rig.page.compilationManagerButton()->isEnabled());
    EXPECT_TRUE(rig.page.pollTimer().isActive());
    for (int i = 0; i < 200 && rig.net.compilation.running(); ++i)
        rig.net.compilation.poll();
    ASSERT_FALSE(rig.net.compilation.running());
    EXPECT_FALSE(rig.page.pollTimer().isActive());
    EXPECT_FALSE(rig.page.counterPanel()->isVisible());
    ASSERT_TRUE(rig.net.search.running());
    rig.net.search.runToEnd();
    EXPECT_EQ(rig.page.label("lDLTotal")->text(), QStringLiteral("2"));
    EXPECT_TRUE(rig.page.searchButton()->isVisible());
    EXPECT_TRUE(rig.page.compilationManagerButton()->isEnabled());
}

} // namespace

TEST(NetworkPage, GroupRenameStartsWithTheNameSelectedAndMaroonButtonsLargeEnough)
{
    PageRig rig(1);
    rig.net.model.selectGroup(2);
    rig.page.beginGroupRename();
    QLineEdit* edit = rig.page.groupNameEdit();
    EXPECT_EQ(rig.page.focusWidget(), edit);
    EXPECT_EQ(edit->selectedText(), edit->text());
    for (const char* name : {"bNewGNameOk", "bNewGNameCancel"}) {
        auto* button = rig.page.findChild<FlatButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->normalColour(), colours::Maroon) << name;
        EXPECT_GE(button->width(), 40) << name;
        EXPECT_GE(button->height(), 26) << name;
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 16) << name;
    }
}

namespace {

TEST(NetworkPage, SearchRunsInTheBackgroundAndEscCancelsIt)
{
    PageRig rig(12);
    QApplication::setActiveWindow(&rig.page);
    auto* cancel = rig.page.findChild<FlatButton*>(QStringLiteral("bDevSearchCancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isVisible());

    ASSERT_TRUE(rig.net.search.start());
    EXPECT_TRUE(rig.net.search.inBackground());
    EXPECT_TRUE(cancel->isVisible());
    ASSERT_TRUE(rig.net.search.step()); // one address probed meanwhile
    QTest::keyClick(rig.page.deviceList(), Qt::Key_Escape);
    rig.net.search.runToEnd();
    EXPECT_FALSE(rig.net.search.running());
    EXPECT_TRUE(rig.net.search.cancelled());
    EXPECT_FALSE(rig.net.search.complete());
    EXPECT_LT(rig.net.model.presentAddresses().size(), 12u);
    EXPECT_EQ(rig.status.lastText(), QStringLiteral("Поиск прерван пользователем: список устройств неполон"));
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(rig.channel.IsBusy());

    rig.search(); // a new search runs to its end
    EXPECT_TRUE(rig.net.search.complete());
    EXPECT_EQ(rig.net.model.presentAddresses().size(), 12u);
}

} // namespace
