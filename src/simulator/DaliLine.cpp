#include "simulator/DaliLine.h"

#include <algorithm>

namespace brisa::sim {

BackwardFrame DaliLine::transmit(const ForwardFrame& frame, Milliseconds at)
{
    if (busFault_)
        return BackwardFrame::none();
    int answers = 0;
    std::uint8_t value = 0;
    for (auto& device : devices_) {
        if (const auto a = device->onForwardFrame(frame, at)) {
            answers += device->collidedLastFrame() ? 2 : 1;
            value = *a;
        }
    }
    if (answers == 0)
        return BackwardFrame::none();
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
    device->setTiming(timing_);
    devices_.push_back(std::move(device));
    return devices_.size() - 1;
}

bool DaliLine::removeDevice(std::size_t index)
{
    if (index >= devices_.size())
        return false;
    devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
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
