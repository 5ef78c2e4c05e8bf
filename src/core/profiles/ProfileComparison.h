#pragma once

#include "core/profiles/NetworkProfile.h"

#include <QString>

#include <vector>

namespace brisa::profiles {

// One way the line differs from a planned profile.
struct PlanDifference {
    enum class Kind { Missing, NotPlanned, OtherType, Setting, Groups };
    Kind kind = Kind::Setting;
    int address = 0;
    // Setting: the profile key ("Max", "Fade_time", "Scene 3"); empty otherwise.
    QString setting;
    bool level = false; // the setting is an arc power level (255 shown as MASK)
    // Missing: the plan's type and name. NotPlanned: the line's type. OtherType: both types.
    // Setting: both values (-1: no answer on the line). Groups: the byte halves 0-7 and 8-15.
    int planned = NoValue;
    int found = NoValue;
    int plannedHigh = NoValue;
    int foundHigh = NoValue;
    QString plannedName;

    friend bool operator==(const PlanDifference&, const PlanDifference&) = default;
};

// A device found on the line: its address and type (the search's).
struct FoundDevice {
    int address = 0;
    int type = NoValue;
};

// The devices of the plan against those found, in address order: missing from the line, not in
// the plan, other type. A planned type of -1 agrees with any type.
std::vector<PlanDifference> compareDevices(const NetworkProfile& plan, const std::vector<FoundDevice>& found);

// Whether the device's settings are compared: it is in both and its type agrees.
bool settingsCompared(const ProfileRecord* planned, const FoundDevice& found);

// The settings of one device: a planned value of -1 is not compared; groups differ when a planned
// half with a value differs. Order: fade time, fade rate, min, max, system failure, power on,
// groups, scenes 0..15.
std::vector<PlanDifference> compareSettings(const ProfileRecord& planned, const ProfileRecord& line);

// The whole comparison with the line's records (address, type and the values read): the device
// differences first, then the settings of each compared device in the records' order.
std::vector<PlanDifference> comparePlan(const NetworkProfile& plan, const std::vector<ProfileRecord>& line);

} // namespace brisa::profiles
