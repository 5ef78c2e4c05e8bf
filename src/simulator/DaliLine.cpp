/*
 * Routes forward frames to every device on the line and folds their replies into one backward
 * frame. It also keeps the list of devices the line owns. The timing is stored on the line so
 * devices added later get it too. replaceGear finds a single control gear through devicesAt and
 * swaps it for a factory-new one built from the old one's settings.
 */
#include "simulator/DaliLine.h"

#include "simulator/ControlGear.h"
#include "simulator/GearDiagnostics.h"

#include <algorithm>

namespace brisa::sim {

BackwardFrame DaliLine::transmit(const ForwardFrame& frame, Milliseconds at)
{
    // A faulty bus delivers nothing, so no device sees the frame or changes state.
    if (busFault_)
        return BackwardFrame::none();
    int answers = 0;
    std::uint8_t value = 0;
    for (auto& device : devices_) {
        if (const auto a = device->onForwardFrame(frame, at)) {
            // A device that reports a collision on its own counts as two answers, so even a lone
            // reply of that kind comes back garbled.
            answers += device->collidedLastFrame() ? 2 : 1;
            value = *a;
        }
    }
    if (answers == 0)
        return BackwardFrame::none();
    // Two replies, e.g. two gear at one short address, give Garbled rather than either byte.
    if (answers > 1)
        return BackwardFrame::garbled();
    return BackwardFrame::byte(value);
}

void DaliLine::advanceTo(Milliseconds at)
{
    for (auto& device : devices_)
        device->advanceTo(at);
}

void DaliLine::setTiming(const BusTiming& timing)
{
    timing_ = timing;
    for (auto& device : devices_)
        device->setTiming(timing);
}

std::size_t DaliLine::addDevice(std::unique_ptr<DaliDevice> device)
{
    // The timing is pushed before the device joins the list, so it starts with the line's timing.
    device->setTiming(timing_);
    devices_.push_back(std::move(device));
    return devices_.size() - 1;
}

bool DaliLine::removeDevice(std::size_t index)
{
    if (index >= devices_.size())
        return false;
    // Erasing shifts every later device down by one, so indices taken from earlier calls may no
    // longer match.
    devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

std::optional<std::size_t> DaliLine::replaceGear(int shortAddress, std::uint32_t seed)
{
    const auto at = devicesAt(shortAddress);
    // Zero devices or several devices at the address leave the line unchanged.
    if (at.size() != 1)
        return std::nullopt;
    const auto* old = dynamic_cast<const ControlGear*>(devices_[at.front()].get());
    if (!old)
        return std::nullopt;
    const ControlGearSettings& was = old->settings();
    ControlGearSettings fresh;
    fresh.deviceType = was.deviceType;
    fresh.extraTypes = was.extraTypes;
    fresh.seed = seed;
    fresh.physicalMinLevel = was.physicalMinLevel;
    // The levels and the colour limits start at the physical limits, dropping whatever range was
    // configured.
    fresh.minLevel = was.physicalMinLevel;
    fresh.versionNumber = was.versionNumber;
    fresh.loadRating = was.loadRating;
    fresh.colour.physicalCoolest = was.colour.physicalCoolest;
    fresh.colour.physicalWarmest = was.colour.physicalWarmest;
    fresh.colour.coolest = was.colour.physicalCoolest;
    fresh.colour.warmest = was.colour.physicalWarmest;
    fresh.colour.current = std::clamp(fresh.colour.current, fresh.colour.coolest, fresh.colour.warmest);
    // The same product: GTIN and firmware stay, the identification number is its own.
    if (const auto bank0 = was.memory.find(0); bank0 != was.memory.end())
        for (int loc = 3; loc <= 10; ++loc)
            if (const auto cell = bank0->second.find(loc); cell != bank0->second.end())
                fresh.memory[0][loc] = cell->second;
    // A new device of a product with diagnostics has them too, with nothing counted yet.
    if (was.memory.count(205)) {
        addDefaultDiagnostics(fresh.memory);
        for (const DiagnosticsKey& k : diagnosticsKeys()) {
            const QString key = QString::fromLatin1(k.key);
            if (key.contains(QLatin1String("Counter")) || key.contains(QLatin1String("Time")))
                setDiagnosticsValue(fresh.memory, k, 0);
        }
    }
    // Removal comes only after fresh is complete, because was refers into the old device.
    removeDevice(at.front());
    return addDevice(std::make_unique<ControlGear>(std::move(fresh)));
}

std::vector<std::size_t> DaliLine::devicesAt(int shortAddress) const
{
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const auto addresses = devices_[i]->shortAddresses();
        if (std::find(addresses.begin(), addresses.end(), shortAddress) != addresses.end())
            result.push_back(i);
    }
    return result;
}

} // namespace brisa::sim
