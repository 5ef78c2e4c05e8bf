#pragma once

#include <QString>

namespace brisa::network {

inline constexpr int AddressCount = 64;
inline constexpr int GroupCount = 16;
inline constexpr int NoAddress = 255;
inline constexpr int NoType = -1;

// Device types with a meaning of their own on the line.
namespace device_type {
inline constexpr int Emergency = 1;     // self-contained emergency lighting
inline constexpr int ColourControl = 8; // tunable white and other colour gear
inline constexpr int Photix = 125;
inline constexpr int QuadrisMotion = 126;
inline constexpr int QuadrisLight = 127;
inline constexpr int MultiType = 255;
} // namespace device_type

// The maker's sensors show themselves on this command (the DALI commands themselves are
// dali::cmd in core/dali/DaliFrames.h).
inline constexpr int QuadrisLocateCommand = 200;

// Gear of one of the IEC 62386 device types 0..9 or a multi-type gear.
constexpr bool isLuminaireType(int type) { return (type >= 0 && type <= 9) || type == device_type::MultiType; }
constexpr bool isQuadrisType(int type)
{
    return type == device_type::QuadrisMotion || type == device_type::QuadrisLight;
}
constexpr bool isPhotixType(int type) { return type == device_type::Photix; }
// Photix devices and both Quadris channels count as light or motion sensors.
constexpr bool isKnownType(int type) { return isLuminaireType(type) || isQuadrisType(type) || isPhotixType(type); }
constexpr bool isLightSensorType(int type)
{
    return type == device_type::QuadrisLight || type == device_type::Photix;
}

// "[LED]", "[SNS]", "[???]"...
QString kindTag(int type);
// The short tag without brackets ("LED"), used by the command line.
QString kindTagBare(int type);
// The name a device of this type gets until the user names it.
QString defaultDeviceName(int type);

} // namespace brisa::network
