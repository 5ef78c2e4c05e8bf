#pragma once

#include "core/monitor/MonitorSettings.h"
#include "core/platform/Clock.h"

#include <QString>

#include <optional>

namespace brisa::monitor {

// Field checks of the connection dialog. A value too large is answered with a message and a
// replacement text: an octet of 256 or more becomes "255", a port of 65536 or more "5000".
struct FieldCorrection {
    QString message;
    QString replacement;
};
std::optional<FieldCorrection> checkOctetField(const QString& text);
std::optional<FieldCorrection> checkPortField(const QString& text);
// The number in a digit-only field (empty counts as 0).
int fieldNumber(const QString& text);

// Automatic connection at start.
enum class AutoConnect { None, Tcp, Usb };
// Whether the 200 ms auto-connect timer is started when the main window is shown.
bool autoConnectDue(const MonitorSettings& settings);
// What the timer does when it fires: TCP auto-connect takes precedence (connecting only when
// the TCP reconnect flag is set); otherwise USB when its auto-connect and reconnect flag are set.
AutoConnect autoConnectAction(const MonitorSettings& settings);

// The wheel rule of the table. Each notch moves the view one row; on a table of more than 50
// rows, the 16th notch in a row in one direction shows the jump button of that direction
// ("ВНИЗ" or "ВВЕРХ") and hides the other. Both are hidden after 1 s without notches.
class WheelRule {
public:
    static constexpr int VisibleRows = 25;
    static constexpr int NotchesForButton = 16;
    static constexpr int RowsForButtons = 50;
    static constexpr Milliseconds HideAfter{1000};

    explicit WheelRule(const Clock& clock) : clock_(clock) {}

    // The new top row after a notch.
    int wheelDown(int rowCount, int topRow);
    int wheelUp(int rowCount, int topRow);
    // The hide timer's tick: hides both buttons (and resets the counts) once a full second has
    // passed since the last notch that showed a button. True when it hid them.
    bool hideIfQuiet();
    void hide();

    bool upVisible() const { return upVisible_; }
    bool downVisible() const { return downVisible_; }
    // When the buttons are due to hide (valid while one is visible).
    Milliseconds hideDeadline() const { return hideDeadline_; }

private:
    // A notch on a long table: the run of the other direction is broken, and the 16th notch in a
    // row of this direction shows its button and hides the other.
    void countNotch(int rowCount, int& notches, bool& visible, int& otherNotches, bool& otherVisible);

    const Clock& clock_;
    int upNotches_ = 0;
    int downNotches_ = 0;
    bool upVisible_ = false;
    bool downVisible_ = false;
    Milliseconds hideDeadline_{0};
};

} // namespace brisa::monitor
