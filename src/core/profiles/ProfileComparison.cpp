/*
 * Compares a planned network profile with what was read from the line, first device by device and
 * then setting by setting. compareDevices walks every address in order and reports devices that
 * are missing, unplanned or of another type. comparePlan builds the found list from the line's
 * records and runs compareDevices. It then appends compareSettings for each record that
 * settingsCompared accepts.
 */
#include "core/profiles/ProfileComparison.h"

#include <algorithm>

namespace brisa::profiles {

std::vector<PlanDifference> compareDevices(const NetworkProfile& plan, const std::vector<FoundDevice>& found)
{
    std::vector<PlanDifference> out;
    for (int a = 0; a < ProfileAddressCount; ++a) {
        const ProfileRecord* planned = plan.recordAt(a);
        // A linear search is done for each address; when two found entries share an address only
        // the first counts.
        const auto f = std::find_if(found.begin(), found.end(), [a](const FoundDevice& d) { return d.address == a; });
        const bool present = f != found.end();
        PlanDifference d;
        d.address = a;
        // Example: address 5 planned as type 6 but found as type 1 gives OtherType with planned 6
        // and found 1. An address that is neither planned nor found gives no entry.
        if (planned && !present) {
            d.kind = PlanDifference::Kind::Missing;
            d.planned = planned->type;
            d.plannedName = planned->name;
        } else if (!planned && present) {
            d.kind = PlanDifference::Kind::NotPlanned;
            d.found = f->type;
        } else if (planned && present && planned->type >= 0 && planned->type != f->type) {
            d.kind = PlanDifference::Kind::OtherType;
            d.planned = planned->type;
            d.found = f->type;
        } else {
            continue;
        }
        out.push_back(d);
    }
    return out;
}

bool settingsCompared(const ProfileRecord* planned, const FoundDevice& found)
{
    // A null planned record, a device not in the plan, is never compared.
    return planned && (planned->type < 0 || planned->type == found.type);
}

std::vector<PlanDifference> compareSettings(const ProfileRecord& planned, const ProfileRecord& line)
{
    std::vector<PlanDifference> out;
    auto compare = [&](const QString& key, int plannedValue, int lineValue, bool isLevel) {
        // Example: planned Max 254 against 200 on the line gives one Setting entry with level
        // true. A planned -1 is skipped.
        if (plannedValue < 0 || plannedValue == lineValue)
            return;
        PlanDifference d;
        d.kind = PlanDifference::Kind::Setting;
        d.address = line.address;
        d.setting = key;
        d.level = isLevel;
        d.planned = plannedValue;
        d.found = lineValue;
        out.push_back(d);
    };
    compare(QStringLiteral("Fade_time"), planned.fadeTime, line.fadeTime, false);
    compare(QStringLiteral("Fade_rate"), planned.fadeRate, line.fadeRate, false);
    compare(QStringLiteral("Min"), planned.minLevel, line.minLevel, true);
    compare(QStringLiteral("Max"), planned.maxLevel, line.maxLevel, true);
    compare(QStringLiteral("Sys_failure"), planned.systemFailureLevel, line.systemFailureLevel, true);
    compare(QStringLiteral("Power_on"), planned.powerOnLevel, line.powerOnLevel, true);
    const bool lowDiffers = planned.groupsLow >= 0 && planned.groupsLow != line.groupsLow;
    const bool highDiffers = planned.groupsHigh >= 0 && planned.groupsHigh != line.groupsHigh;
    // One Groups entry carries both halves even when only one of them differs.
    if (lowDiffers || highDiffers) {
        PlanDifference d;
        d.kind = PlanDifference::Kind::Groups;
        d.address = line.address;
        d.planned = planned.groupsLow;
        d.plannedHigh = planned.groupsHigh;
        d.found = line.groupsLow;
        d.foundHigh = line.groupsHigh;
        out.push_back(d);
    }
    for (int k = 0; k < SceneCount; ++k)
        compare(sceneKey(k), planned.scenes[static_cast<std::size_t>(k)], line.scenes[static_cast<std::size_t>(k)],
                true);
    return out;
}

std::vector<PlanDifference> comparePlan(const NetworkProfile& plan, const std::vector<ProfileRecord>& line)
{
    std::vector<FoundDevice> found;
    for (const ProfileRecord& r : line)
        found.push_back({r.address, r.type});
    std::vector<PlanDifference> out = compareDevices(plan, found);
    for (const ProfileRecord& r : line) {
        const ProfileRecord* planned = plan.recordAt(r.address);
        // A line device absent from the plan or of another type adds only its device difference,
        // if it has one.
        if (!settingsCompared(planned, {r.address, r.type}))
            continue;
        const auto settings = compareSettings(*planned, r);
        out.insert(out.end(), settings.begin(), settings.end());
    }
    return out;
}

} // namespace brisa::profiles
