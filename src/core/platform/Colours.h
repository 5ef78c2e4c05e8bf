#pragma once

#include <cstdint>

namespace brisa {

// Colours as the programs store them: a Windows colour value 0x00BBGGRR. 0 passed to the status
// line means "the default colour" (clWindowFrame).
using WinColour = std::uint32_t;

namespace colours {
inline constexpr WinColour Error = 6342;            // #C61800, status line errors
inline constexpr WinColour Connected = 642722;      // #A2CE09, indicators of a live connection
inline constexpr WinColour EditedPink = 14540287;   // #FFDDDD, an edited and unsaved field
inline constexpr WinColour Maroon = 0x000080;       // clMaroon #800000
inline constexpr WinColour Gray = 0x808080;         // clGray
inline constexpr WinColour Silver = 0xC0C0C0;       // clSilver
inline constexpr WinColour MoneyGreen = 0xC0DCC0;   // clMoneyGreen #C0DCC0
inline constexpr WinColour White = 0xFFFFFF;
inline constexpr WinColour Black = 0x000000;
// The Windows system colours the windows use, at their usual desktop values.
inline constexpr WinColour WindowFrame = 0x646464; // clWindowFrame: default status line, idle indicators
inline constexpr WinColour GrayText = 0x6D6D6D;    // clGrayText: pressed buttons
inline constexpr WinColour Light3D = 0xE3E3E3;     // cl3DLight: connection dialog background
inline constexpr WinColour BtnFace = 0xF0F0F0;     // clBtnFace
} // namespace colours

// Red, green and blue of a Windows colour value.
constexpr int winRed(WinColour c) { return static_cast<int>(c & 0xFF); }
constexpr int winGreen(WinColour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int winBlue(WinColour c) { return static_cast<int>((c >> 16) & 0xFF); }

} // namespace brisa
