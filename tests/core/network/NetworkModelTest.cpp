/*
 * Tests NetworkModel's derived views and NetworkListModel's row signals. fill places devices with
 * setPresent, using the type's default name when a Dev has no name, and writes each group mask
 * straight into the entry; the views are read after selectGroup or rebuildNetworkViews. A
 * parameter table checks the list texts, counts and page flags for several device sets. Other
 * tests cover type tags and default names, the group chooser, resets, free addresses, and how the
 * list model reports insertions, removals, changes and drops.
 */
#include "core/network/NetworkListModel.h"
#include "core/network/NetworkModel.h"

#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace brisa::network;

namespace {

// One device to place; bit g of groups set means the device is a member of group g.
struct Dev {
    int address;
    int type;
    QString name; // empty = the default name of the type
    std::uint32_t groups = 0;
};

// One row of the view table: the devices, the selected group, the expected texts of each list, the
// DeviceCounts for the whole network and for the selected group, and the page visibility.
struct ViewCase {
    const char* label;
    std::vector<Dev> devices;
    int selectedGroup;
    QStringList all;
    QStringList group;
    QStringList luminaires;
    QStringList sensors;
    QStringList photix;
    DeviceCounts network;
    DeviceCounts groupCounts;
    PageVisibility pages;
};

// Reduces a list to its display texts so whole lists compare in one assertion.
QStringList texts(const std::vector<ListEntry>& list)
{
    QStringList result;
    for (const auto& e : list)
        result << e.text;
    return result;
}

void fill(NetworkModel& model, const std::vector<Dev>& devices)
{
    // An empty name stores the type's default name; the mask is written through device() after
    // setPresent.
    for (const Dev& d : devices) {
        model.setPresent(d.address, d.type, d.name.isEmpty() ? defaultDeviceName(d.type) : d.name);
        model.device(d.address).groups = d.groups;
    }
}

class ViewsTable : public testing::TestWithParam<ViewCase> {};

TEST_P(ViewsTable, ListsCountsAndPages)
{
    const ViewCase& c = GetParam();
    NetworkModel model;
    fill(model, c.devices);
    model.selectGroup(c.selectedGroup);
    const NetworkViews& v = model.views();
    EXPECT_EQ(texts(v.all), c.all);
    EXPECT_EQ(texts(v.groupMembers), c.group);
    EXPECT_EQ(texts(v.luminaires), c.luminaires);
    EXPECT_EQ(texts(v.quadris), c.sensors);
    EXPECT_EQ(texts(v.photix), c.photix);
    EXPECT_EQ(v.network, c.network);
    EXPECT_EQ(v.group, c.groupCounts);
    EXPECT_EQ(v.pages, c.pages);
    // anyPresent is expected exactly when the case has devices.
    EXPECT_EQ(v.anyPresent, !c.devices.empty());
}

// The all list shows single-spaced tags, the group list double-spaced ones, and the kind lists
// leave the tag out. In these rows the four DeviceCounts values match total, luminaires, photix
// and sensors. For example, the sensors row has 4 devices: 1 luminaire (type 255 is listed with
// luminaires), 1 photix and 2 sensors. Its group 0 count is {3, 0, 1, 2} because device 20 has no
// group.
INSTANTIATE_TEST_SUITE_P(
    DeviceSets, ViewsTable,
    testing::Values(
        ViewCase{"empty", {}, 0, {}, {}, {}, {}, {}, {}, {}, {}},
        ViewCase{"led_in_group_3",
                 {{5, 6, {}, 1u << 3}},
                 3,
                 {"[A5] [LED] LED-светильник"},
                 {"[A5]  [LED]  LED-светильник"},
                 {"[A5] LED-светильник"},
                 {},
                 {},
                 {1, 1, 0, 0},
                 {1, 1, 0, 0},
                 {true, false, false}},
        ViewCase{"unknown_type_counts_in_network_total_only",
                 {{7, 42, {}, 1u}},
                 0,
                 {"[A7] [???] Неизвестное устройство"},
                 {"[A7]  [???]  Неизвестное устройство"},
                 {},
                 {},
                 {},
                 {1, 0, 0, 0},
                 {0, 0, 0, 0},
                 {false, false, false}},
        ViewCase{"sensors",
                 {{10, 126, {}, 1u}, {11, 127, "Коридор", 1u}, {12, 125, {}, 1u}, {20, 255, {}, 0}},
                 0,
                 {"[A10] [SNS] Датчик движения", "[A11] [SNS] Коридор", "[A12] [PTX] Датчик освещенности (HiRes)",
                  "[A20] [MLT] Мультиустройство"},
                 {"[A10]  [SNS]  Датчик движения", "[A11]  [SNS]  Коридор",
                  "[A12]  [PTX]  Датчик освещенности (HiRes)"},
                 {"[A20] Мультиустройство"},
                 {"[A10] Датчик движения", "[A11] Коридор"},
                 {"[A12] Датчик освещенности (HiRes)"},
                 {4, 1, 1, 2},
                 {3, 0, 1, 2},
                 {true, true, true}},
        ViewCase{"mask_bits_0_and_15_group_15",
                 {{0, 0, {}, 0x8001u}, {1, 9, {}, 0x0002u}},
                 15,
                 {"[A0] [FLU] Флуор.лампа", "[A1] [SEQ] Секвенсер"},
                 {"[A0]  [FLU]  Флуор.лампа"},
                 {"[A0] Флуор.лампа", "[A1] Секвенсер"},
                 {},
                 {},
                 {2, 2, 0, 0},
                 {1, 1, 0, 0},
                 {true, false, false}},
        ViewCase{"mask_bits_0_and_15_group_1_empty",
                 {{0, 0, {}, 0x8001u}},
                 1,
                 {"[A0] [FLU] Флуор.лампа"},
                 {},
                 {"[A0] Флуор.лампа"},
                 {},
                 {},
                 {1, 1, 0, 0},
                 {0, 0, 0, 0},
                 {true, false, false}}),
    [](const testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.label); });

TEST(DeviceKinds, DefaultNamesAndTags)
{
    const std::vector<std::tuple<int, const char*, const char*>> table{
        {0, "[FLU]", "Флуор.лампа"},       {1, "[EMR]", "Авар.свет."},        {2, "[DSC]", "Газоразр.лампа"},
        {3, "[LVH]", "LV-галог.лампа"},    {4, "[DIM]", "Диммер"},            {5, "[DCC]", "DC-конвертер"},
        {6, "[LED]", "LED-светильник"},    {7, "[SWF]", "Функ.переключ."},    {8, "[CCT]", "Упр.цвет.темпер."},
        {9, "[SEQ]", "Секвенсер"},         {125, "[PTX]", "Датчик освещенности (HiRes)"},
        {126, "[SNS]", "Датчик движения"}, {127, "[SNS]", "Датчик освещенности"},
        {255, "[MLT]", "Мультиустройство"}, {10, "[???]", "Неизвестное устройство"},
        {-1, "[???]", "Неизвестное устройство"}};
    for (const auto& [type, tag, name] : table) {
        EXPECT_EQ(kindTag(type), QString::fromUtf8(tag)) << type;
        EXPECT_EQ(defaultDeviceName(type), QString::fromUtf8(name)) << type;
    }
}

// groupChooser has one entry per group 0..15: a named group shows its name after the number, an
// unnamed one only the number. groupLabel is the bare name, or the numbered label once the name is
// emptied and the views are rebuilt.
TEST(NetworkModel, GroupChooserAndLabel)
{
    NetworkModel model;
    model.setGroupName(3, QStringLiteral("Холл"));
    model.selectGroup(3);
    const auto& v = model.views();
    ASSERT_EQ(v.groupChooser.size(), 16);
    EXPECT_EQ(v.groupChooser[3], QStringLiteral("Группа №3 - Холл"));
    EXPECT_EQ(v.groupChooser[15], QStringLiteral("Группа №15"));
    EXPECT_EQ(v.groupLabel, QStringLiteral("Холл"));
    model.setGroupName(3, QString());
    model.rebuildNetworkViews();
    EXPECT_EQ(model.views().groupLabel, QStringLiteral("Группа №3"));
}

// resetNetworkModel clears presence, address, type, name and saved name, leaves the group mask
// 0x11 in place and turns default names back on.
TEST(NetworkModel, ResetKeepsGroupMasksAndSetsDefaultNamesFlag)
{
    NetworkModel model;
    model.setPresent(4, 6, QStringLiteral("Кухня"));
    model.setSavedName(4, QStringLiteral("Кухня"));
    model.device(4).groups = 0x11;
    model.setUseDefaultNames(false);
    model.resetNetworkModel();
    EXPECT_EQ(model.device(4), (DeviceEntry{false, NoAddress, NoType, {}, 0x11}));
    EXPECT_TRUE(model.savedName(4).isEmpty());
    EXPECT_TRUE(model.useDefaultNames());
    EXPECT_TRUE(model.views().all.empty());
}

// With 0..61 taken only 62 and 63 are free, so addresses run up to 63. resetDeviceName returns the
// type's default name and stores it as the saved name too.
TEST(NetworkModel, ResetDeviceNameAndFreeAddresses)
{
    NetworkModel model;
    for (int a = 0; a < 62; ++a)
        model.setPresent(a, 6, QStringLiteral("x"));
    EXPECT_EQ(model.resetDeviceName(5), QStringLiteral("LED-светильник"));
    EXPECT_EQ(model.savedName(5), QStringLiteral("LED-светильник"));
    EXPECT_EQ(model.freeAddresses(), (std::vector<int>{62, 63}));
}

// A search rebuilds the views for every device it finds: the list models report the one row
// that came or went (or changed) instead of resetting, and nothing when the list is the same.
TEST(NetworkListModel, ReportsOnlyTheRowsThatChanged)
{
    NetworkModel model;
    NetworkListModel all(model, DeviceList::All);
    QSignalSpy resets(&all, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&all, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&all, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&all, &QAbstractItemModel::dataChanged);
    // Reads the display text of every row through the list model itself.
    auto rows = [&] {
        QStringList texts;
        for (int r = 0; r < all.rowCount(); ++r)
            texts << all.data(all.index(r)).toString();
        return texts;
    };

    fill(model, {{2, 6}, {7, 6}});
    model.rebuildNetworkViews();
    ASSERT_EQ(inserted.size(), 1);
    // Signal arguments 1 and 2 are the first and last row: both devices are inserted as one range,
    // rows 0 to 1.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 1);

    fill(model, {{5, 126}}); // found between the two
    model.rebuildNetworkViews();
    ASSERT_EQ(inserted.size(), 2);
    // The new device lands at row 1, between addresses 2 and 7, because rows follow address order.
    EXPECT_EQ(inserted[1][1].toInt(), 1);
    EXPECT_EQ(inserted[1][2].toInt(), 1);
    EXPECT_EQ(rows(), QStringList({"[A2] [LED] LED-светильник", "[A5] [SNS] Датчик движения", "[A7] [LED] LED-светильник"}));

    model.rebuildNetworkViews(); // nothing changed
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_TRUE(changed.isEmpty());

    // A name edit changes one row's text and is reported as dataChanged for row 1 alone.
    model.device(5).name = QStringLiteral("Коридор");
    model.rebuildNetworkViews();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 1);

    model.setAbsent(2);
    model.rebuildNetworkViews();
    // Removing address 2 removes row 0 only.
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(rows(), QStringList({"[A5] [SNS] Коридор", "[A7] [LED] LED-светильник"}));

    model.setAbsent(5);
    model.setAbsent(7);
    fill(model, {{1, 6}, {3, 6}, {9, 6}});
    model.rebuildNetworkViews(); // changed in several places at once
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(all.rowCount(), 3);
    // AddressRole gives the device address of a row.
    EXPECT_EQ(all.data(all.index(2), NetworkListModel::AddressRole).toInt(), 9);
}

// Dropping a row from the all list onto the group list returns false and leaves the group list as
// it was. The drop only emits deviceDropped with the source list and the dragged address, so the
// change is left to whoever handles the signal.
TEST(NetworkListModel, ShowsListAndReportsDropsWithoutChangingTheModel)
{
    NetworkModel model;
    NetworkListModel all(model, DeviceList::All);
    NetworkListModel group(model, DeviceList::GroupMembers);
    fill(model, {{5, 6, {}, 0}, {9, 126, {}, 1}});
    model.rebuildNetworkViews();
    ASSERT_EQ(all.rowCount(), 2);
    EXPECT_EQ(all.data(all.index(1), Qt::DisplayRole).toString(), QStringLiteral("[A9] [SNS] Датчик движения"));
    EXPECT_EQ(all.data(all.index(1), NetworkListModel::AddressRole).toInt(), 9);
    EXPECT_EQ(group.rowCount(), 1);

    std::unique_ptr<QMimeData> mime(all.mimeData({all.index(0)}));
    QSignalSpy dropped(&group, &NetworkListModel::deviceDropped);
    EXPECT_FALSE(group.dropMimeData(mime.get(), Qt::MoveAction, -1, 0, {}));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0][0].value<DeviceList>(), DeviceList::All);
    EXPECT_EQ(dropped[0][1].toInt(), 5);
    EXPECT_EQ(group.rowCount(), 1);

    // Plain text that the list model did not produce is refused even when it holds a valid
    // address.
    QMimeData foreign;
    foreign.setText(QStringLiteral("5"));
    EXPECT_FALSE(group.canDropMimeData(&foreign, Qt::MoveAction, -1, 0, {}));
}

} // namespace
