#pragma once

#include <optional>

namespace brisa {
class DaliChannel;
}

namespace brisa::sensors {

// The settings of a Quadris channel written with the frames of the sensor's parameter map, over
// the given DALI channel (the sensor page uses the main channel). Addresses are short addresses
// of the channel concerned (motion or light); every setting write is DTR0 := value and the
// configuration command twice (StoreValue), so in editor mode it goes to the offline store, while
// the commands without a value, arc power and group frames are not sent there.
class QuadrisControl {
public:
    explicit QuadrisControl(DaliChannel& channel) : channel_(channel) {}
    // The setting writes return true when every frame went out (the gateway took them, or the
    // editor's store holds the value); false means the setting may not have reached the sensor.

    // Either channel.
    bool setWorking(int address, bool on);       // DTR0 254 / 0, SET MAX LEVEL twice
    // The same frames written straight into the forward-frame register (the on/off button and
    // setup mode): nothing goes to the offline store.
    bool switchDirect(int address, bool on);
    void locate(int address);                    // command 200 once
    bool setSoundEnabled(int address, bool on);  // DTR0 255 / 0, SET SYSTEM FAILURE LEVEL twice
    // ADD TO GROUP g (the channel keeps its other groups).
    bool addToGroup(int address, int group);
    // Removes the channel from every group it reports; false when a group query got no answer
    // (nothing is removed from that half then) or a removal did not go out.
    bool removeFromAllGroups(int address);

    // Motion channel.
    bool setThreshold(int motionAddress, int threshold);          // POWER ON LEVEL
    bool setHoldTime(int motionAddress, int index);               // FADE RATE := 2 x index
    bool setBrightness(int motionAddress, int level);             // SCENE 15
    bool setOrientingLevel(int motionAddress, int level);         // SCENE 14
    // Hours and minutes, or never (hours 255 alone).
    bool setOrientingTime(int motionAddress, std::optional<int> hours, int minutes);
    void toggleSoundIndication(int motionAddress);                // command 201 once
    void toggleTestMode(int motionAddress);                       // command 202 once
    // The luminaires' fade time, sent to the sensor's group; nothing without a group 0..15.
    bool setGroupFadeTime(std::optional<int> group, int fadeCode);
    // Direct arc power to the sensor's group (the "look at the luminaires" buttons).
    void showLevelOnGroup(std::optional<int> group, int level);

    // Light channel.
    bool setLuxSetpoint(int lightAddress, int lux);               // POWER ON LEVEL := lux / 4
    bool setCorrectionRate(int lightAddress, int index);          // FADE RATE := 2 x index
    bool setConstantLight(int lightAddress, bool constantLight);  // SET MIN LEVEL 254 / 0

private:
    DaliChannel& channel_;
};

} // namespace brisa::sensors
