#pragma once

#include "simulator/ControlGear.h"
#include "simulator/Gateway.h"

#include <QJsonObject>

#include <functional>
#include <map>
#include <stdexcept>

namespace brisa::sim {

// A scenario that cannot be used; what() says which field and why.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds devices from their scenario entries ("kind": "gear", ...). Further device models
// (the sensors) add their kind here through add().
class DeviceFactory {
public:
    // Throws ScenarioError for a bad entry. `index` is the device's place on the line.
    using Maker = std::function<std::unique_ptr<DaliDevice>(const QJsonObject& entry, std::uint32_t seed)>;

    // The kinds this simulator knows: "gear" (IEC 62386-102 control gear), "quadris" (the
    // light-and-motion sensor, simulator/QuadrisSensor.h).
    static DeviceFactory standard();

    void add(const QString& kind, Maker maker) { makers_[kind] = std::move(maker); }
    std::unique_ptr<DaliDevice> make(const QJsonObject& entry, std::uint32_t seed) const;

private:
    std::map<QString, Maker> makers_;
};

// Control gear settings from a scenario entry (throws ScenarioError).
ControlGearSettings controlGearFromJson(const QJsonObject& entry, std::uint32_t seed);

// An installation: the gateway's registers, the timing and the devices on the line.
// The file format is JSON, described in the README (Gateway simulator, Scenario file).
struct Scenario {
    RegisterSet registers = Gateway::gatewayRegisters();
    BusTiming timing;
    std::uint32_t seed = 1;
    // One entry per device (entries with "count" are already expanded): a scenario entry, or
    // control gear settings given in code.
    struct DeviceEntry {
        QJsonObject json;
        std::optional<ControlGearSettings> gear;
    };
    std::vector<DeviceEntry> devices;

    static Scenario fromJson(const QByteArray& json, const DeviceFactory& factory = DeviceFactory::standard());
    static Scenario fromFile(const QString& path, const DeviceFactory& factory = DeviceFactory::standard());

    // `count` control gear of one device type, addressed 0..count-1 or (addressed = false)
    // without short addresses; random addresses from the seed.
    static Scenario withControlGear(int count, int deviceType = 6, bool addressed = true, std::uint32_t seed = 1);
    // Adds one control gear entry.
    Scenario& addControlGear(const ControlGearSettings& settings);

    std::unique_ptr<Gateway> build(Clock* clock = nullptr, const DeviceFactory& factory = DeviceFactory::standard()) const;
    // The seed of device number `index`, unless its entry gives one.
    std::uint32_t deviceSeed(std::size_t index) const { return seed * 7919u + static_cast<std::uint32_t>(index) + 1u; }
};

} // namespace brisa::sim
