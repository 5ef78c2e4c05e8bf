#pragma once

#include "simulator/DaliDevice.h"

#include <memory>
#include <optional>
#include <vector>

namespace brisa::sim {

// What the gateway receives after a forward frame.
struct BackwardFrame {
    enum class Kind : std::uint8_t { None, Byte, Garbled };
    Kind kind = Kind::None;
    std::uint8_t value = 0;

    static BackwardFrame none() { return {}; }
    static BackwardFrame byte(std::uint8_t v) { return {Kind::Byte, v}; }
    static BackwardFrame garbled() { return {Kind::Garbled, 0}; }
    bool answered() const { return kind != Kind::None; }
};

// The DALI line: the devices wired to it and the bus state. Every forward frame reaches every
// device; when more than one device answers, the backward frames collide and the gateway sees
// a garbled frame. With the bus faulty (short-circuited or unpowered) no frame reaches anyone.
class DaliLine {
public:
    BackwardFrame transmit(const ForwardFrame& frame, Milliseconds at);

    // Brings every device up to the bus time `at` (running fades).
    void advanceTo(Milliseconds at);
    // Hands the timing to every device, present and later added.
    void setTiming(const BusTiming& timing);

    void setBusFault(bool fault) { busFault_ = fault; }
    bool busFault() const { return busFault_; }

    // Returns the index of the new device.
    std::size_t addDevice(std::unique_ptr<DaliDevice> device);
    // Removes the device at the index; false when there is none.
    bool removeDevice(std::size_t index);
    std::size_t deviceCount() const { return devices_.size(); }
    DaliDevice& device(std::size_t index) { return *devices_.at(index); }
    const DaliDevice& device(std::size_t index) const { return *devices_.at(index); }
    // A failed control gear replaced by a factory-new one: the single control gear at
    // shortAddress leaves the line, and a gear of the same device type (and types) takes its
    // place with no short address, a random address and identification number from `seed`,
    // factory levels, no groups or scenes; its GTIN and firmware are those of the old one.
    // Returns the new device's index, or nullopt (nothing changed) when no single control gear
    // answers at that address.
    std::optional<std::size_t> replaceGear(int shortAddress, std::uint32_t seed);
    // Indices of the devices answering to a short address.
    std::vector<std::size_t> devicesAt(int shortAddress) const;

private:
    std::vector<std::unique_ptr<DaliDevice>> devices_;
    bool busFault_ = false;
    BusTiming timing_;
};

} // namespace brisa::sim
