/*
 * Holds the rules behind the connection dialog and the table view. Digit fields are checked
 * against a limit and read as numbers. The saved connection flags decide whether the program
 * auto-connects and over which link. WheelRule turns wheel notches into a new top row and counts
 * runs of notches to show a jump button. It reads the injected clock for the hide deadline, so
 * what hideIfQuiet does depends on when notches and timer ticks arrive.
 */
#include "core/monitor/MonitorRules.h"

namespace brisa::monitor {
namespace {

// A digit-only field's value; nullopt when it does not fit (treated as too large).
std::optional<qint64> value(const QString& text)
{
    // An empty field counts as 0, so it passes both checks.
    if (text.isEmpty())
        return 0;
    bool ok = false;
    // toLongLong fails on text too long for 64 bits, and such text is then treated as out of
    // range.
    const qint64 number = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<FieldCorrection> check(const QString& text, qint64 limit, const QString& range, const QString& replacement)
{
    const std::optional<qint64> number = value(text);
    // The accepted range is 0 to limit - 1: for an octet, 255 passes and 256 gets the correction.
    if (number && *number >= 0 && *number < limit)
        return std::nullopt;
    return FieldCorrection{QStringLiteral("Введите корректное значение: ") + range, replacement};
}

} // namespace

std::optional<FieldCorrection> checkOctetField(const QString& text)
{
    return check(text, 256, QStringLiteral("0...255"), QStringLiteral("255"));
}

std::optional<FieldCorrection> checkPortField(const QString& text)
{
    return check(text, 65536, QStringLiteral("0...65535"), QStringLiteral("5000"));
}

int fieldNumber(const QString& text)
{
    const std::optional<qint64> number = value(text);
    return number ? static_cast<int>(*number) : 0;
}

bool autoConnectDue(const MonitorSettings& s)
{
    return (s.tcpAutoConnect != 0 && s.tcpReconnect != 0) || (s.usbAutoConnect != 0 && s.usbReconnect != 0);
}

AutoConnect autoConnectAction(const MonitorSettings& s)
{
    if (s.tcpAutoConnect != 0)
        return s.tcpReconnect != 0 ? AutoConnect::Tcp : AutoConnect::None;
    if (s.usbAutoConnect != 0 && s.usbReconnect != 0)
        return AutoConnect::Usb;
    return AutoConnect::None;
}

int WheelRule::wheelDown(int rowCount, int topRow)
{
    // The view moves down only while more than 25 rows lie below the top row: with 100 rows the
    // top row stops at 75.
    if (rowCount - topRow > VisibleRows)
        ++topRow;
    countNotch(rowCount, downNotches_, downVisible_, upNotches_, upVisible_);
    return topRow;
}

int WheelRule::wheelUp(int rowCount, int topRow)
{
    // The top row never goes below 1.
    if (topRow > 1)
        --topRow;
    countNotch(rowCount, upNotches_, upVisible_, downNotches_, downVisible_);
    return topRow;
}

void WheelRule::countNotch(int rowCount, int& notches, bool& visible, int& otherNotches, bool& otherVisible)
{
    // On 50 rows or fewer, the notch counts are left untouched and no button shows.
    if (rowCount <= RowsForButtons)
        return;
    otherNotches = 0;
    // The count keeps rising past 16, so each further notch in the run renews the hide deadline.
    if (++notches >= NotchesForButton) {
        visible = true;
        otherVisible = false;
        hideDeadline_ = clock_.now() + HideAfter;
    }
}

bool WheelRule::hideIfQuiet()
{
    if (!upVisible_ && !downVisible_)
        return false;
    // The deadline is measured from the last notch that showed a button; notches on a short table
    // do not extend it.
    if (clock_.now() < hideDeadline_)
        return false;
    hide();
    return true;
}

void WheelRule::hide()
{
    upVisible_ = downVisible_ = false;
    upNotches_ = downNotches_ = 0;
}

} // namespace brisa::monitor
