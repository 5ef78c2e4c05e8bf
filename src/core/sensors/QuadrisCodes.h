#pragma once

#include "core/dali/DaliReply.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The Quadris light-and-motion sensor on the DALI bus: its commands, status bits, state codes and
// the decoding of what it answers into the texts the program shows. Pure functions, no traffic.
namespace brisa::sensors {

// Device types of the two channels (network model codes).
inline constexpr int MotionChannelType = 126;
inline constexpr int LightChannelType = 127;

// The sensor's own commands (the standard ones are dali::cmd).
namespace quadris_cmd {
inline constexpr int LiveMotionLevel = 15;
inline constexpr int Locate = 200;
inline constexpr int SoundIndication = 201; // motion channel
inline constexpr int StartLuxCalibration = 201; // light channel
inline constexpr int TestMode = 202;
inline constexpr int QueryNoise = 203;
inline constexpr int QueryPairAddress = 206;
inline constexpr int QueryStateCode = 207;
inline constexpr int SetOrientingHours = 208;
inline constexpr int SetOrientingMinutes = 209;
inline constexpr int QueryOrientingHours = 210;
inline constexpr int QueryOrientingMinutes = 211;
inline constexpr int BrightnessScene = 15;
inline constexpr int OrientingScene = 14;
} // namespace quadris_cmd

// Bits of QUERY STATUS of a Quadris channel.
namespace quadris_status {
inline constexpr int Working = 0x01;
inline constexpr int Locating = 0x02;
inline constexpr int SoundIndication = 0x04; // motion channel
inline constexpr int Calibrated = 0x04;      // light channel
inline constexpr int TestMode = 0x08;        // motion channel
inline constexpr int ConstantLight = 0x08;   // light channel
inline constexpr int Correcting = 0x20;      // light channel
} // namespace quadris_status

// Memory bank 0 locations.
namespace quadris_memory {
inline constexpr int FirmwareMajor = 9;
inline constexpr int SerialFirst = 11;
inline constexpr int SerialLength = 8;
inline constexpr int Diagnostics = 16;
inline constexpr int ModelFirst = 128;
inline constexpr int ModelSecond = 129;
inline constexpr int Lens = 130;
inline constexpr int BootLoaderMajor = 131;
inline constexpr int ImMajor = 133;
} // namespace quadris_memory

// Setting values of the parameter map.
inline constexpr int WorkingOnValue = 254;
inline constexpr int WorkingOffValue = 0;
inline constexpr int ConstantLightValue = 254;
inline constexpr int ThresholdModeValue = 0;
inline constexpr int SoundOnValue = 255;
inline constexpr int SoundOffValue = 0;
inline constexpr int OrientingNever = 255;
inline constexpr int MaxLuxSetpoint = 1020;
inline constexpr int HoldTimeItems = 8;
inline constexpr int CorrectionRateItems = 8;
inline constexpr int FadeTimeItems = 16;

// Colours of the sensor pages (Windows colour values 0x00BBGGRR).
namespace sensor_colours {
inline constexpr std::uint32_t WorkingGreen = 0x069978; // #789906
inline constexpr std::uint32_t Maroon = 0x000080;       // #800000
inline constexpr std::uint32_t ActiveGreen = 0x09CEA2;  // #A2CE09
inline constexpr std::uint32_t Orange = 0x1399F2;       // #F29913
inline constexpr std::uint32_t SetupBlue = 0xE3A004;    // #04A0E3
inline constexpr std::uint32_t ButtonBlue = 0x804000;   // #004080
inline constexpr std::uint32_t Red = 0x0000FF;          // clRed
} // namespace sensor_colours

// The text of a state code (query 207): activity in the high nibble, mode in the low one.
QString stateText(int code);

// Current-value labels by the rate value (low nibble of QUERY FADE TIME/FADE RATE, 0..15).
QString holdTimeLabel(int rateValue);        // "10 мин"
QString correctionRateLabel(int rateValue);  // "1 ком./с"
QString fadeTimeLabel(int fadeCode);         // "0,7 сек"
// Chooser items.
QStringList holdTimeItems();       // "30 секунд" .. "60 минут"
QStringList correctionRateItems(); // "10 команд в секунду" ..
QStringList fadeTimeItems();       // "Мгновенно", "0,7с" ..

// Identification from memory bank 0 (nullopt = the location did not answer).
QString modelText(std::optional<int> location128, std::optional<int> location129);
QString lensText(const QString& model, std::optional<int> location130);
QString versionText(std::optional<int> major, std::optional<int> minor); // "v1.4" or "--"
QString serialText(const std::optional<int> (&bytes)[8]);                // "0123-4567-89AB-CDEF" or "--"

// The lowest group of a device from its two group answers: nullopt while it cannot be told
// (an answer missing), NoGroup when the device is in no group.
inline constexpr int NoGroup = 16;
std::optional<int> lowestGroup(std::optional<int> groups0To7, std::optional<int> groups8To15);

// "--" for no answer, else the decimal value.
QString valueOrDashes(std::optional<int> value);

// The value of a channel reply: only an answer has one.
inline std::optional<int> answer(const DaliReply& reply) { return reply.value(); }

} // namespace brisa::sensors
