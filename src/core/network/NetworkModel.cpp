/*
 * Holds the device table, saved names, group names and group membership of the DALI line, and
 * derives from them everything the pages show. setPresent, setAbsent, forget and the name setters
 * change only the tables; the caller then runs rebuildNetworkViews(). That call refills the
 * members table from each present device's group bits, builds the lists, texts, counts and page
 * flags into a fresh NetworkViews and emits viewsRebuilt(). selectGroup and resetNetworkModel
 * rebuild by themselves. clearPresence only emits listsRenewed(). Out-of-range addresses and
 * groups make the accessors throw std::out_of_range.
 */
#include "core/network/NetworkModel.h"

#include <stdexcept>

namespace brisa::network {

namespace {

// The luminaire and sensor counts ignore the flag; only total depends on it. The network counts
// pass true, and the group counts pass false, so a member of unknown type adds nothing to the
// group total.
void countInto(DeviceCounts& counts, int type, bool countEveryType)
{
    if (countEveryType || isKnownType(type))
        ++counts.total;
    if (isLuminaireType(type))
        ++counts.luminaires;
    if (type == device_type::QuadrisMotion)
        ++counts.motionSensors;
    if (isLightSensorType(type))
        ++counts.lightSensors;
}

QString addressPrefix(int address) { return QStringLiteral("[A%1]").arg(address); }

} // namespace

const std::vector<ListEntry>& NetworkViews::list(DeviceList which) const
{
    switch (which) {
    case DeviceList::All: return all;
    case DeviceList::GroupMembers: return groupMembers;
    case DeviceList::Quadris: return quadris;
    case DeviceList::Photix: return photix;
    case DeviceList::Luminaires: return luminaires;
    }
    // Reached only for a value outside the enum.
    return all;
}

NetworkModel::NetworkModel(QObject* parent) : QObject(parent)
{
    // Every cell starts as a non-member, and the views are built at once, so views() is valid
    // before the first change.
    for (auto& row : members_)
        row.fill(NoType);
    rebuildNetworkViews();
}

int NetworkModel::checked(int address)
{
    if (address < 0 || address >= AddressCount)
        throw std::out_of_range("short address out of range");
    return address;
}

int NetworkModel::checkedGroup(int group)
{
    if (group < 0 || group >= GroupCount)
        throw std::out_of_range("group out of range");
    return group;
}

void NetworkModel::selectGroup(int group)
{
    // Out-of-range groups are ignored here rather than thrown, unlike checkedGroup().
    if (group < 0 || group >= GroupCount)
        return;
    selectedGroup_ = group;
    rebuildNetworkViews();
}

void NetworkModel::setPresent(int address, int type, const QString& name)
{
    DeviceEntry& d = device(address);
    d.present = true;
    d.address = address;
    d.type = type;
    d.name = name;
}

void NetworkModel::setAbsent(int address, bool clearName)
{
    DeviceEntry& d = device(address);
    d.present = false;
    d.address = NoAddress;
    d.type = NoType;
    if (clearName)
        d.name.clear();
}

void NetworkModel::forget(int address)
{
    // A value-initialised entry: absent, NoAddress, NoType, empty name, groups 0. device() has
    // already checked the address before savedNames_ is touched.
    device(address) = DeviceEntry{};
    savedNames_.at(checked(address)).clear();
}

void NetworkModel::clearPresence(bool clearSaved)
{
    // No rebuild here; resetNetworkModel() and other callers rebuild after the table is refilled.
    for (int a = 0; a < AddressCount; ++a) {
        setAbsent(a, true);
        if (clearSaved)
            savedNames_[a].clear();
    }
    emit listsRenewed();
}

void NetworkModel::resetNetworkModel()
{
    clearPresence(true);
    useDefaultNames_ = true;
    rebuildNetworkViews();
}

void NetworkModel::initNetworkModel()
{
    for (auto& name : groupNames_)
        name.clear();
    // Only the derived table is cleared; the devices' group bits stay, so the next rebuild refills
    // members_ from them.
    for (auto& row : members_)
        row.fill(NoType);
    for (auto& name : savedNames_)
        name.clear();
}

QString NetworkModel::resetDeviceName(int address)
{
    DeviceEntry& d = device(address);
    // device() throws for a bad address before savedNames_ is indexed without a check.
    d.name = defaultDeviceName(d.type);
    savedNames_[address] = d.name;
    return d.name;
}

std::vector<int> NetworkModel::freeAddresses() const
{
    std::vector<int> result;
    for (int a = 0; a < AddressCount; ++a)
        if (!devices_[a].present)
            result.push_back(a);
    return result;
}

std::vector<int> NetworkModel::presentAddresses() const
{
    std::vector<int> result;
    for (int a = 0; a < AddressCount; ++a)
        if (devices_[a].present)
            result.push_back(a);
    return result;
}

QString NetworkModel::groupChooserText(int group, const QString& name)
{
    QString text = QStringLiteral("Группа №") + QString::number(group);
    if (!name.isEmpty())
        text += QStringLiteral(" - ") + name;
    return text;
}

void NetworkModel::rebuildNetworkViews()
{
    NetworkViews v;
    // Members table.
    for (int a = 0; a < AddressCount; ++a) {
        const DeviceEntry& d = devices_[a];
        for (int g = 0; g < GroupCount; ++g)
            members_[g][a] = (d.present && (d.groups >> g) & 1u) ? d.type : NoType;
        v.anyPresent = v.anyPresent || d.present;
    }
    // Group chooser and label.
    for (int g = 0; g < GroupCount; ++g)
        v.groupChooser << groupChooserText(g, groupNames_[g]);
    const QString& selectedName = groupNames_[selectedGroup_];
    v.groupLabel = selectedName.isEmpty() ? QStringLiteral("Группа №") + QString::number(selectedGroup_)
                                          : selectedName;
    // The lists and counts.
    for (int a = 0; a < AddressCount; ++a) {
        const DeviceEntry& d = devices_[a];
        if (d.present) {
            const QString prefix = addressPrefix(a);
            // Only the "all" list shows the kind tag; the per-kind lists use the plain text. One
            // device may appear in several lists.
            v.all.push_back({a, d.type, d.name, prefix + QLatin1Char(' ') + kindTag(d.type) + QLatin1Char(' ') + d.name});
            const ListEntry plain{a, d.type, d.name, prefix + QLatin1Char(' ') + d.name};
            if (isQuadrisType(d.type))
                v.quadris.push_back(plain);
            if (isPhotixType(d.type))
                v.photix.push_back(plain);
            if (isLuminaireType(d.type))
                v.luminaires.push_back(plain);
            if (d.type == device_type::Emergency)
                v.pages.emergency = true;
            countInto(v.network, d.type, true);
        }
        // Non-members hold -1, so memberType >= 0 picks exactly the present members of the
        // selected group.
        const int memberType = members_[selectedGroup_][a];
        if (memberType >= 0) {
            v.groupMembers.push_back({a, memberType, d.name,
                                      addressPrefix(a) + QStringLiteral("  ") + kindTag(memberType)
                                          + QStringLiteral("  ") + d.name});
            countInto(v.group, memberType, false);
        }
    }
    // The luminaires page follows the count, while the Quadris and Photix pages follow whether
    // their lists are empty.
    v.pages.luminaires = v.network.luminaires > 0;
    v.pages.quadris = !v.quadris.empty();
    v.pages.photix = !v.photix.empty();
    // The views are replaced whole before the signal, so handlers never see a half-built state.
    views_ = std::move(v);
    emit viewsRebuilt();
}

} // namespace brisa::network
