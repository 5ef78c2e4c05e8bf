#pragma once

#include "core/network/DeviceKinds.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace brisa::network {

// One row of the device table (dev_struct), indexed by short address.
struct DeviceEntry {
    bool present = false;
    int address = NoAddress; // the short address itself when present
    int type = NoType;       // answer to QUERY DEVICE TYPE
    QString name;
    std::uint32_t groups = 0; // bit g = member of group g
    friend bool operator==(const DeviceEntry&, const DeviceEntry&) = default;
};

// One entry of a derived list: the device and the text its list box shows.
struct ListEntry {
    int address = NoAddress;
    int type = NoType;
    QString name;
    QString text;
    friend bool operator==(const ListEntry&, const ListEntry&) = default;
};

struct DeviceCounts {
    int total = 0;
    int luminaires = 0;
    int motionSensors = 0;
    int lightSensors = 0;
    friend bool operator==(const DeviceCounts&, const DeviceCounts&) = default;
};

// Which work pages the devices on the line call for.
struct PageVisibility {
    bool luminaires = false; // "Светильники DALI"
    bool quadris = false;
    bool photix = false;
    bool emergency = false; // "Аварийное освещение": emergency gear (device type 1) on the line
    friend bool operator==(const PageVisibility&, const PageVisibility&) = default;
};

enum class DeviceList { All, GroupMembers, Quadris, Photix, Luminaires };

// Everything the pages show, derived from the device and group tables by rebuildNetworkViews().
struct NetworkViews {
    std::vector<ListEntry> all;          // "[A5] [LED] LED-светильник"
    std::vector<ListEntry> groupMembers; // "[A5]  [LED]  LED-светильник"
    std::vector<ListEntry> quadris;      // "[A5] name", types 126 and 127
    std::vector<ListEntry> photix;       // type 125
    std::vector<ListEntry> luminaires;   // types 0..9 and 255
    QStringList groupChooser;            // 16 items "Группа №3 - name"
    QString groupLabel;                  // name of the selected group, or "Группа №3"
    DeviceCounts network;
    DeviceCounts group;
    PageVisibility pages;
    bool anyPresent = false;

    const std::vector<ListEntry>& list(DeviceList which) const;
};

// The program's one model of the DALI line behind the gateway: the device table, the saved
// names, the group table, the selected group, the use-default-names flag and the search cursor.
// Every change ends with rebuildNetworkViews(), which recomputes the derived lists and emits
// viewsRebuilt() for the list models and pages.
class NetworkModel : public QObject {
    Q_OBJECT
public:
    explicit NetworkModel(QObject* parent = nullptr);

    const DeviceEntry& device(int address) const { return devices_.at(checked(address)); }
    DeviceEntry& device(int address) { return devices_.at(checked(address)); }
    const QString& savedName(int address) const { return savedNames_.at(checked(address)); }
    void setSavedName(int address, const QString& name) { savedNames_.at(checked(address)) = name; }

    const QString& groupName(int group) const { return groupNames_.at(checkedGroup(group)); }
    void setGroupName(int group, const QString& name) { groupNames_.at(checkedGroup(group)) = name; }
    // Device type of the member at address of group, or -1 (as of the last rebuild).
    int member(int group, int address) const { return members_.at(checkedGroup(group)).at(checked(address)); }

    int selectedGroup() const { return selectedGroup_; }
    // Makes group the selected group and rebuilds the views; out-of-range groups are ignored.
    void selectGroup(int group);

    bool useDefaultNames() const { return useDefaultNames_; }
    void setUseDefaultNames(bool on) { useDefaultNames_ = on; }

    int cursor() const { return cursor_; }
    void setCursor(int cursor) { cursor_ = cursor; }

    // Marks one address as holding a device of type (address := itself).
    void setPresent(int address, int type, const QString& name);
    // Marks one address as empty (present 0, address 255, type -1); the name is kept unless
    // clearName is set, the groups and the saved name always stay.
    void setAbsent(int address, bool clearName = true);
    // Forgets the device at address entirely (present 0, address 255, type -1, empty name,
    // groups 0, empty saved name): after a delete or an address change.
    void forget(int address);
    // Every address absent with an empty name; saved names and group masks stay. clearSaved
    // also empties the saved names (a compilation). A new list begins: listsRenewed().
    void clearPresence(bool clearSaved);

    // ResetNetworkModel: every address absent, names and saved names empty, use-default-names
    // set, views rebuilt. The group masks stay as they were.
    void resetNetworkModel();
    // InitNetworkModel: every group name, members entry and saved name empty.
    void initNetworkModel();
    // ResetDeviceName: name and saved name := the default name of the device's type.
    QString resetDeviceName(int address);
    // Addresses 0..63 holding no device, ascending.
    std::vector<int> freeAddresses() const;
    std::vector<int> presentAddresses() const;

    // RebuildNetworkViews.
    void rebuildNetworkViews();
    const NetworkViews& views() const { return views_; }

    // "Группа №3" or "Группа №3 - name".
    static QString groupChooserText(int group, const QString& name);

signals:
    void viewsRebuilt();
    // The device table is being filled anew (a search, a compilation, a profile load, editor
    // mode): every page clears its pane and what it read, before the new lists are shown.
    void listsRenewed();

private:
    static int checked(int address);
    static int checkedGroup(int group);

    std::array<DeviceEntry, AddressCount> devices_{};
    std::array<QString, AddressCount> savedNames_{};
    std::array<QString, GroupCount> groupNames_{};
    std::array<std::array<int, AddressCount>, GroupCount> members_{};
    int selectedGroup_ = 0;
    bool useDefaultNames_ = true;
    int cursor_ = 0;
    NetworkViews views_;
};

} // namespace brisa::network
