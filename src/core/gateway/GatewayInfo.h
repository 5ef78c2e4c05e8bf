#pragma once

#include "core/link/RegisterAccess.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace brisa::gateway {

// Gateway register numbers.
namespace reg {
inline constexpr std::uint8_t DeviceType = 0;
inline constexpr std::uint8_t BoardVersion = 1;
inline constexpr std::uint8_t FirmwareVersion = 2;
inline constexpr std::uint8_t Mac0 = 4; // 4, 5, 6
inline constexpr std::uint8_t IpHigh = 7;
inline constexpr std::uint8_t IpLow = 8;
inline constexpr std::uint8_t MaskHigh = 9;
inline constexpr std::uint8_t MaskLow = 10;
inline constexpr std::uint8_t GatewayHigh = 11;
inline constexpr std::uint8_t GatewayLow = 12;
inline constexpr std::uint8_t TcpUnitId = 14;
inline constexpr std::uint8_t TcpPort = 15;
inline constexpr std::uint8_t MonitorPort = 16;
inline constexpr std::uint8_t Commit = 17;
inline constexpr std::uint8_t MonitorMode = 18;
inline constexpr std::uint8_t RtuAddress = 19;
inline constexpr std::uint8_t RtuBaud = 20;
inline constexpr std::uint8_t RtuParity = 21;
inline constexpr std::uint8_t RtuStopBits = 22;
inline constexpr std::uint8_t RtuDelay = 23;
inline constexpr std::uint8_t ReplyState = 24;
inline constexpr std::uint8_t ForwardFrame = 25;
inline constexpr std::uint8_t Answer = 26;
inline constexpr std::uint8_t Relay1 = 27;
inline constexpr std::uint8_t Relay2 = 28;
inline constexpr std::uint8_t BusFault = 29;
inline constexpr std::uint8_t Compilation = 30;
inline constexpr std::uint8_t CompilationCount = 31;
inline constexpr std::uint8_t Reboot = 32;
} // namespace reg

inline constexpr std::uint16_t RebootCommand = 85;

// The RTU baud rates by the index held in register 20.
inline constexpr std::array<int, 11> BaudRates{600, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 56000, 115200};

using Octets = std::array<int, 4>;

// What the register image tells about the device, decoded. Texts are the gateway page's.
struct GatewayInfo {
    int deviceType = 0;
    int boardVersion = 0;
    int firmwareMajor = 0;
    int firmwareMinor = 0;
    std::array<int, 6> mac{};
    Octets ip{};
    Octets mask{};
    Octets defaultGateway{};
    int tcpUnitId = 0;
    int tcpPort = 0;
    int monitorPort = 0;
    bool monitorModeSimple = false;
    int rtuAddress = 0;
    int baudIndex = 0;
    int parityIndex = 0;
    bool twoStopBits = false;
    int rtuDelay = 0;
    bool relay1Closed = false;
    bool relay2Closed = false;
    bool busFault = false;

    static GatewayInfo fromImage(const RegisterImage& image);

    // A non-zero board version tells that the image is valid.
    bool valid() const { return boardVersion != 0; }

    QString firmwareText() const;  // "v1.7"
    QString boardText() const;     // "v3"
    QString macText() const;       // "00:1A:2B:3C:4D:5E"
    static QString octetsText(const Octets& octets); // "192.168.0.100"
    // The rate for indices 0..10, "--" otherwise.
    QString baudText() const;
    // "Нет", "Четн.", "Нечетн."; nullopt for other codes (the label stays as it was).
    std::optional<QString> parityText() const;
    QString stopBitsText() const;  // "1" or "2"
    QString monitorModeText() const; // "Полный" or "Простой"
    // The five Ferrum port labels: tcpPort + k, or "--" when that equals the monitor port or
    // exceeds 65535.
    std::array<QString, 5> ferrumPortTexts() const;
    static QString relayText(bool closed); // "Замкнуто" / "Разомкнуто"
};

// The information box's type and name lines for a device type (61: the offline editor).
struct DeviceNames {
    QString type;
    QString name;
};
DeviceNames deviceNames(int deviceType);

} // namespace brisa::gateway
