#pragma once

#include <cstdint>

namespace brisa {

// How the configurator reaches hardware; the numbers are the program's own codes and are
// returned by the register operations in modes none and editor.
enum class ConnectionMode : std::uint8_t { None = 0, Tcp = 1, Rtu = 2, Usb = 3, Editor = 4 };

// Values of register 0 (DeviceType) and the editor's stand-in.
namespace device_types {
inline constexpr int Gateway = 0x0201;
inline constexpr int GatewayAlt = 0x0202;
inline constexpr int Programmer = 0x0301;
inline constexpr int Editor = 61;
} // namespace device_types

constexpr bool isGatewayType(int deviceType)
{
    return deviceType == device_types::Gateway || deviceType == device_types::GatewayAlt;
}

} // namespace brisa
