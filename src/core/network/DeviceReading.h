#pragma once

#include "core/network/NetworkModel.h"

#include <cstdint>
#include <optional>

namespace brisa::network {

// The one device a page's pane shows: what was read from it, bound to its short address.
// Every write of a page takes its target from here, never from the list's selection, so the
// values in the pane can only go back to the device they came from. A page without a reading
// writes nothing. A new list, or a change of the device in the network model (gone, another
// type, other groups), ends the reading: the pane is cleared until the device is read again.
//
//   reading_ = DeviceReading::of(entry, model);       // when the readout of `entry` ended
//   if (reading_ && reading_->is(*selected)) ...     // the pane already shows the selection
//   if (reading_ && !reading_->stillListed(model)) reading_.reset();
struct DeviceReading {
    int address = NoAddress;           // short address 0..63
    std::optional<int> deviceType;     // as the list gave it; nullopt when not known
    // A Quadris sensor's two channels, when the sensor was bound to this channel.
    std::optional<int> motionAddress;
    std::optional<int> lightAddress;
    // The group mask the network model held for the device when it was read.
    std::uint32_t listedGroups = 0;

    static DeviceReading of(const ListEntry& entry, const NetworkModel& model)
    {
        DeviceReading r;
        r.address = entry.address;
        if (entry.type != NoType)
            r.deviceType = entry.type;
        if (entry.address >= 0 && entry.address < AddressCount)
            r.listedGroups = model.device(entry.address).groups;
        return r;
    }

    // Whether a list row is this device.
    bool is(const ListEntry& entry) const
    {
        return entry.address == address && (!deviceType || entry.type == *deviceType);
    }

    // Whether the network model still lists the device as it was when read: present at the same
    // address, of the same type, in the same groups. A search, a compilation, a profile load or
    // a constructor change that touched it ends the reading.
    bool stillListed(const NetworkModel& model) const
    {
        if (address < 0 || address >= AddressCount)
            return false;
        const DeviceEntry& d = model.device(address);
        return d.present && (!deviceType || d.type == *deviceType) && d.groups == listedGroups;
    }

    friend bool operator==(const DeviceReading&, const DeviceReading&) = default;
};

} // namespace brisa::network
