/*
 * Tests the Ferrum profile page: choosing addresses and groups with tick boxes, the searched
 * device list, drag and drop, and creating a profile file from the gateway's settings.
 * FerrumPageRig wires a simulated gateway with control gear, a channel, a network subsystem and a
 * process record into the page, and replaces the substitution table loader with one that returns
 * an empty table. The content list changes only on Add, and Clear only unticks boxes. create()
 * reads the gateway in the background under the process lock, so tests wait with waitForCreate;
 * file names come from the prompts' queued list.
 */
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "configurator/ferrum/FerrumPage.h"
#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "widgets/FlatButton.h"

#include <QCheckBox>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace brisa;

namespace {

struct FerrumPageRig {
    ManualClock clock;
    // After the search, the device list holds three devices at addresses 0 to 2, each row matching
    // its address.
    sim::InMemoryGatewayAccess gateway = sim::InMemoryGatewayAccess::withControlGear(3, 6, true, &clock);
    RecordingPrompts prompts;
    RecordingStatusLine status;
    EmptyOfflineStore store;
    DaliChannel channel{gateway, prompts, store, [] { return 3; }};
    ProcessRecord process{channel.flags()};
    network::NetworkSubsystem net{{gateway, channel, process, clock, prompts, status, [] { return 3; }}};
    FerrumPage page{net, gateway, process, prompts, status};
    QTemporaryDir dir;

    // Replaces the table loader so create() never reads a real table file.
    FerrumPageRig() { page.creator().setTableLoader([] { return ferrum::LoadedSubstitution{}; }); }

    void searchAll()
    {
        net.search.start();
        net.search.runToEnd();
    }
    void selectDevice(int row)
    {
        // Sets both the current index and the selection, as a click would, since Add reads the
        // selected device.
        const QModelIndex index = page.deviceListModel().index(row);
        page.deviceList()->setCurrentIndex(index);
        page.deviceList()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    }
    void selectLine(const QString& text)
    {
        // Exact match on one content line; the test stops here if that line is absent.
        const auto items = page.contentList()->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(items.isEmpty()) << text.toStdString();
        page.contentList()->setCurrentItem(items.front());
    }
};

TEST(FerrumPage, StartsEmptyAndListsTickedBoxesOnAdd)
{
    FerrumPageRig rig;
    EXPECT_EQ(rig.page.contentLines(), QStringList{"Устройства не выбраны"});
    rig.page.addressBox(0)->setChecked(true);
    rig.page.addressBox(63)->setChecked(true);
    rig.page.groupBox(15)->setChecked(true);
    EXPECT_EQ(rig.page.contentLines(), QStringList{"Устройства не выбраны"}); // only Add changes the profile
    rig.page.button("bFMRAdd")->clicked();
    // Addresses come first, then an empty line, then groups; numbers are written with two digits.
    EXPECT_EQ(rig.page.contentLines(), (QStringList{"Короткий адрес 00", "Короткий адрес 63", "", "Группа 15"}));

    rig.page.button("bFMRClear")->clicked();
    EXPECT_FALSE(rig.page.addressBox(0)->isChecked());
    EXPECT_FALSE(rig.page.groupBox(15)->isChecked());
    // Still four lines, because Clear only unticks the boxes.
    EXPECT_EQ(rig.page.contentLines().size(), 4); // Clear leaves the profile
}

TEST(FerrumPage, BroadcastLineStaysThroughReset)
{
    FerrumPageRig rig;
    rig.page.addressBox(5)->setChecked(true);
    rig.page.broadcastBox()->setChecked(true);
    rig.page.add();
    // The broadcast box overrides the ticked address, so only the all-devices line is added.
    EXPECT_EQ(rig.page.contentLines(), QStringList{"Все устройства сети DALI"});
    rig.page.button("bFMRReset")->clicked();
    EXPECT_EQ(rig.page.contentLines(), QStringList{"Все устройства сети DALI"});
    // Reset keeps the broadcast line and leaves no address selected.
    EXPECT_EQ(rig.page.selection().addresses, 0u);
}

TEST(FerrumPage, DeviceFromTheListSurvivesAddAndGoesWithDelete)
{
    FerrumPageRig rig;
    rig.searchAll();
    ASSERT_EQ(rig.page.deviceListModel().rowCount(), 3);
    rig.page.tabs()->setCurrentIndex(1);
    rig.selectDevice(2);
    rig.page.add();
    // Tab 1 is the device list; a device added from it still gets the empty line that precedes
    // groups.
    EXPECT_EQ(rig.page.contentLines(), (QStringList{"Короткий адрес 02", ""}));

    rig.page.tabs()->setCurrentIndex(0);
    rig.page.addressBox(1)->setChecked(true);
    rig.page.add();
    // Adding from the boxes keeps the listed device and puts the two addresses in address order.
    EXPECT_EQ(rig.page.contentLines(), (QStringList{"Короткий адрес 01", "Короткий адрес 02", ""}));

    rig.selectLine("Короткий адрес 02");
    rig.page.button("bFMRDel")->clicked();
    // After Delete, Add from the still-ticked box 1 does not bring address 02 back.
    rig.page.add();
    EXPECT_EQ(rig.page.contentLines(), (QStringList{"Короткий адрес 01", ""}));
}

TEST(FerrumPage, DropFromTheDeviceListAddsTheDevice)
{
    FerrumPageRig rig;
    rig.searchAll();
    rig.selectDevice(1);
    // The list model's mimeData is the drag format that the content list accepts; the caller owns
    // the returned object.
    std::unique_ptr<QMimeData> drag(rig.page.deviceListModel().mimeData({rig.page.deviceListModel().index(1)}));
    rig.page.dropOnContent(drag.get());
    EXPECT_EQ(rig.page.contentLines(), (QStringList{"Короткий адрес 01", ""}));

    QMimeData text;
    text.setText("[A7] whatever");
    rig.page.dropOnContent(&text); // not a drag from the device list
    EXPECT_EQ(rig.page.contentLines(), (QStringList{"Короткий адрес 01", ""}));
}

TEST(FerrumPage, SearchShowsItsProgress)
{
    FerrumPageRig rig;
    rig.page.show();
    rig.page.tabs()->setCurrentIndex(1);
    rig.page.button("bFMRSearch")->clicked();
    // The bar and label show while the search runs and hide when it ends.
    EXPECT_TRUE(rig.page.searchBar()->isVisible());
    EXPECT_TRUE(rig.page.searchLabel()->isVisible());
    rig.net.search.runToEnd();
    EXPECT_FALSE(rig.page.searchBar()->isVisible());
    EXPECT_EQ(rig.page.deviceListModel().rowCount(), 3);
}

TEST(FerrumPage, CreateSavesAndSaysWhichTableWasUsed)
{
    FerrumPageRig rig;
    rig.prompts.files.push_back(rig.dir.filePath("site"));
    // With nothing selected, create() fails, shows one error message and leaves the queued file
    // name unused.
    EXPECT_FALSE(rig.page.create()); // nothing selected
    EXPECT_EQ(rig.page.lastResult().outcome, ferrum::ProfileCreator::Outcome::NothingSelected);
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.prompts.messages[0].caption, "Ошибка создания профиля");
    EXPECT_EQ(rig.prompts.files.size(), 1u);

    rig.page.groupBox(3)->setChecked(true);
    rig.page.add();
    ASSERT_TRUE(rig.page.create());
    // The gateway is read in the background under the lock.
    EXPECT_TRUE(rig.process.busy());
    EXPECT_EQ(rig.process.name(), "Чтение настроек шлюза");
    rig.page.waitForCreate();
    EXPECT_FALSE(rig.process.busy());
    const auto& result = rig.page.lastResult();
    ASSERT_EQ(result.outcome, ferrum::ProfileCreator::Outcome::Saved);
    EXPECT_TRUE(QFile::exists(rig.dir.filePath("site.fmr")));
    // The status names the saved file, with .fmr appended to the chosen name, and the table used.
    EXPECT_TRUE(rig.status.lastText().contains("site.fmr"));
    EXPECT_TRUE(rig.status.lastText().contains("тождественная"));
}

} // namespace

namespace {

TEST(FerrumPage, CreateInEditorModeSaysWhichGatewayItNames)
{
    FerrumPageRig rig;
    rig.gateway.setMode(ConnectionMode::Editor);
    // In editor mode the endpoint comes from this callback instead of the gateway, and the status
    // names it.
    rig.page.setEditorGateway([] { return ferrum::GatewayEndpoint{{192, 168, 1, 7}, 502}; });
    rig.page.groupBox(1)->setChecked(true);
    rig.page.add();
    rig.prompts.files.push_back(rig.dir.filePath("offline"));
    rig.page.create();
    rig.page.waitForCreate();
    ASSERT_EQ(rig.page.lastResult().outcome, ferrum::ProfileCreator::Outcome::Saved);
    EXPECT_TRUE(QFile::exists(rig.dir.filePath("offline.fmr")));
    EXPECT_TRUE(rig.status.lastText().contains("шлюз 192.168.1.7:502")) << rig.status.lastText().toStdString();
    // No message box is shown in this case.
    EXPECT_TRUE(rig.prompts.messages.empty());
}

} // namespace

namespace {

TEST(FerrumPage, AGatewayThatDoesNotAnswerNamesNoGatewayAndWritesNothing)
{
    FerrumPageRig rig;
    rig.page.groupBox(2)->setChecked(true);
    rig.page.add();
    rig.prompts.files.push_back(rig.dir.filePath("first"));
    rig.page.create();
    rig.page.waitForCreate();
    ASSERT_EQ(rig.page.lastResult().outcome, ferrum::ProfileCreator::Outcome::Saved);
    const QString earlier = rig.status.lastText();

    // The image read fails: the earlier image's address is not taken for this build.
    rig.gateway.setReadsFail(true);
    rig.prompts.files.push_back(rig.dir.filePath("second"));
    ASSERT_TRUE(rig.page.create());
    rig.page.waitForCreate();
    rig.gateway.setReadsFail(false);
    // A failed read gives GatewayUnread with no endpoint and no code, instead of reusing the first
    // profile's gateway.
    EXPECT_EQ(rig.page.lastResult().outcome, ferrum::ProfileCreator::Outcome::GatewayUnread);
    EXPECT_FALSE(rig.page.lastResult().gateway);
    EXPECT_TRUE(rig.page.lastResult().code.isEmpty());
    ASSERT_FALSE(rig.prompts.messages.empty());
    EXPECT_EQ(rig.prompts.messages.back().text, "Не удалось считать IP-адрес и порт шлюза.\nПрофиль Ferrum не создан.");
    EXPECT_FALSE(QFile::exists(rig.dir.filePath("second.fmr")));
    EXPECT_EQ(rig.status.lastText(), earlier) << "nothing new is said as saved";
    // The process lock is released after the failed read as well.
    EXPECT_FALSE(rig.process.busy());
}

} // namespace

// "Добавить" takes the device the list shows selected, however it was chosen; after a new list
// no row of the list before is chosen.
TEST(FerrumPage, AddTakesTheSelectedDeviceForEveryWayOfSelecting)
{
    // Wraps a single key press on the list as one move.
    const auto key = [](Qt::Key k) { return std::function<void(QListView*)>([k](QListView* l) { QTest::keyClick(l, k); }); };
    // Each way of moving the selection, with the row it starts from and the row Add must then
    // take.
    const struct {
        const char* way;
        int from;
        int to;
        std::function<void(QListView*)> move;
    } moves[] = {
        {"mouse click", 0, 2,
         [](QListView* l) {
             // Lays out the items so that visualRect gives the row's real position before the
             // click.
             l->doItemsLayout();
             QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualRect(l->model()->index(2, 0)).center());
         }},
        {"arrow down", 0, 1, key(Qt::Key_Down)},
        {"arrow up", 2, 1, key(Qt::Key_Up)},
        {"End", 0, 2, key(Qt::Key_End)},
        {"Home", 2, 0, key(Qt::Key_Home)},
        {"Page Down", 0, 2, key(Qt::Key_PageDown)},
        {"Page Up", 2, 0, key(Qt::Key_PageUp)},
        {"type-ahead", 0, 2, [](QListView* l) { QTest::keyClicks(l, QStringLiteral("[A2")); }},
        {"set by the program", 0, 1, [](QListView* l) { l->setCurrentIndex(l->model()->index(1, 0)); }},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.way);
        // A fresh rig for each way, shown at a fixed size, so page moves and clicks land on known
        // rows.
        FerrumPageRig rig;
        rig.page.resize(846, 560);
        rig.page.show();
        rig.searchAll();
        rig.page.tabs()->setCurrentIndex(1);
        rig.selectDevice(m.from);
        // Key presses go to the focused widget, so the list takes focus first.
        rig.page.deviceList()->setFocus();
        m.move(rig.page.deviceList());
        rig.page.button("bFMRAdd")->clicked();
        // Rows and short addresses coincide, so row m.to appears as address 0 followed by m.to.
        EXPECT_EQ(rig.page.contentLines(), (QStringList{QStringLiteral("Короткий адрес 0%1").arg(m.to), ""}));
    }

    FerrumPageRig rig;
    rig.searchAll();
    rig.page.tabs()->setCurrentIndex(1);
    rig.selectDevice(1);
    // The second search replaces the list and leaves no row selected, so Add finds nothing and the
    // profile stays empty.
    rig.searchAll();
    rig.page.button("bFMRAdd")->clicked();
    EXPECT_EQ(rig.page.contentLines(), QStringList{"Устройства не выбраны"});
}
