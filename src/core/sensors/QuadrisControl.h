#pragma once

#include "core/procedure/Procedure.h"

#include <optional>

namespace brisa::sensors {

// The settings of a Quadris channel written with the frames of the sensor's parameter map, as
// procedures: the sensor page runs them in the background, brisa-cli blocking. Addresses are
// short addresses of the channel concerned (motion or light); every setting write is DTR0 :=
// value and the configuration command twice (StoreValue), so in editor mode it goes to the
// offline store, while the commands without a value, arc power and group frames are not sent
// there. A write sets `ok` when every frame went out (the gateway took them, or the editor's
// store holds the value); false means the setting may not have reached the sensor. Nothing is
// re-sent alone: the channel repeats a DTR0 and its command as one group.
namespace quadris_control {

using procedure::Procedure;

// Either channel.
Procedure setWorking(int address, bool on, bool& ok);       // DTR0 254 / 0, SET MAX LEVEL twice
// The same frames written straight into the forward-frame register (the on/off button and
// setup mode): nothing goes to the offline store; the pair only after its DTR0 went out.
// `cancelled` (when given) is set when the run was cancelled before the frames went out.
Procedure switchDirect(int address, bool on, bool& ok, bool* cancelled = nullptr);
Procedure locate(int address);                              // command 200 once
Procedure setSoundEnabled(int address, bool on, bool& ok);  // DTR0 255 / 0, SET SYSTEM FAILURE LEVEL twice
// ADD TO GROUP g (the channel keeps its other groups).
Procedure addToGroup(int address, int group, bool& ok);
// Removes the channel from every group it reports; not ok when a group query got no answer
// (nothing is removed from that half then) or a removal did not go out.
Procedure removeFromAllGroups(int address, bool& ok);

// Motion channel.
Procedure setThreshold(int motionAddress, int threshold, bool& ok);  // POWER ON LEVEL
Procedure setHoldTime(int motionAddress, int index, bool& ok);       // FADE RATE := 2 x index
Procedure setBrightness(int motionAddress, int level, bool& ok);     // SCENE 15
Procedure setOrientingLevel(int motionAddress, int level, bool& ok); // SCENE 14
// Hours and minutes, or never (hours 255 alone). The minutes only after the hours went out.
Procedure setOrientingTime(int motionAddress, std::optional<int> hours, int minutes, bool& ok);
Procedure toggleSoundIndication(int motionAddress);                 // command 201 once
Procedure toggleTestMode(int motionAddress);                        // command 202 once
// The luminaires' fade time, sent to the sensor's group; nothing (not ok) without a group 0..15.
Procedure setGroupFadeTime(std::optional<int> group, int fadeCode, bool& ok);
// Direct arc power to the sensor's group (the "look at the luminaires" buttons).
Procedure showLevelOnGroup(std::optional<int> group, int level);

// Light channel.
Procedure setLuxSetpoint(int lightAddress, int lux, bool& ok);         // POWER ON LEVEL := lux / 4
Procedure setCorrectionRate(int lightAddress, int index, bool& ok);    // FADE RATE := 2 x index
Procedure setConstantLight(int lightAddress, bool constantLight, bool& ok); // SET MIN LEVEL 254 / 0

} // namespace quadris_control

} // namespace brisa::sensors
