/*
 * Checks the rules the monitor dialog applies: text checks for address octets and the port, the
 * auto-connect decision from four stored flags, and WheelRule, which moves the table's top row per
 * wheel notch and shows a direction arrow after a long run of notches until a quiet second passes.
 */
#include "core/monitor/MonitorRules.h"

#include <gtest/gtest.h>

namespace brisa::monitor {
namespace {

TEST(FieldChecks, OctetAndPortLimits)
{
    // nullopt means the text is accepted, empty text included; an out-of-range value gives a
    // message and a replacement, here the maximum 255.
    EXPECT_FALSE(checkOctetField("255"));
    EXPECT_FALSE(checkOctetField(""));
    const auto octet = checkOctetField("300");
    ASSERT_TRUE(octet);
    EXPECT_EQ(octet->message, "Введите корректное значение: 0...255");
    EXPECT_EQ(octet->replacement, "255");
    EXPECT_TRUE(checkOctetField("256"));
    // A number far beyond int range is still caught rather than accepted.
    EXPECT_TRUE(checkOctetField("99999999999999999999999"));

    EXPECT_FALSE(checkPortField("65535"));
    const auto port = checkPortField("70000");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->message, "Введите корректное значение: 0...65535");
    // Unlike an octet, an out-of-range port is replaced with 5000, not with the maximum.
    EXPECT_EQ(port->replacement, "5000");
    EXPECT_TRUE(checkPortField("65536"));
}

struct AutoCase {
    int tcpAuto, tcpReconnect, usbAuto, usbReconnect;
    bool due;
    AutoConnect action;
};

TEST(AutoConnectRule, Table)
{
    // A transport connects automatically only with both its box ticked and its reconnect flag set,
    // and TCP is checked first. A TCP box ticked without its flag gives no action even when USB
    // alone would qualify, though autoConnectDue still returns true.
    const AutoCase cases[] = {
        {0, 0, 0, 0, false, AutoConnect::None},   // first start
        {1, 0, 0, 0, false, AutoConnect::None},   // ticked, but the last connect failed
        {1, 1, 0, 0, true, AutoConnect::Tcp},
        {0, 1, 0, 0, false, AutoConnect::None},   // connected once, not ticked
        {0, 0, 1, 1, true, AutoConnect::Usb},
        {1, 1, 1, 1, true, AutoConnect::Tcp},     // TCP first
        {1, 0, 1, 1, true, AutoConnect::None},    // TCP ticked without its flag blocks USB too
        {0, 0, 1, 0, false, AutoConnect::None},
    };
    for (const AutoCase& c : cases) {
        MonitorSettings s;
        s.tcpAutoConnect = c.tcpAuto;
        s.tcpReconnect = c.tcpReconnect;
        s.usbAutoConnect = c.usbAuto;
        s.usbReconnect = c.usbReconnect;
        // The trace prints the four flags as digits, such as 1011, to name the failing case.
        SCOPED_TRACE(testing::Message() << c.tcpAuto << c.tcpReconnect << c.usbAuto << c.usbReconnect);
        EXPECT_EQ(autoConnectDue(s), c.due);
        EXPECT_EQ(autoConnectAction(s), c.action);
    }
}

TEST(WheelRule, SixteenthNotchShowsDownAndQuietSecondHidesIt)
{
    ManualClock clock;
    WheelRule rule(clock);
    int top = 0;
    // Fifteen notches down on a 60-row table move the top one row each and keep the arrow hidden;
    // the sixteenth shows it.
    for (int i = 0; i < 15; ++i)
        top = rule.wheelDown(60, top);
    EXPECT_FALSE(rule.downVisible());
    EXPECT_EQ(top, 15);
    top = rule.wheelDown(60, top);
    EXPECT_TRUE(rule.downVisible());
    EXPECT_FALSE(rule.upVisible());
    EXPECT_EQ(top, 16);
    // Hiding needs a full 1000 ms without notches; 999 ms is not enough.
    clock.advance(Milliseconds(999));
    EXPECT_FALSE(rule.hideIfQuiet());
    EXPECT_TRUE(rule.downVisible());
    clock.advance(Milliseconds(1));
    EXPECT_TRUE(rule.hideIfQuiet());
    EXPECT_FALSE(rule.downVisible());
    // The counts start again after hiding.
    for (int i = 0; i < 15; ++i)
        top = rule.wheelUp(60, top);
    EXPECT_FALSE(rule.upVisible());
    EXPECT_EQ(top, 1);   // the wheel stops at row 1
}

TEST(WheelRule, DirectionChangeResetsCountAndSmallTablesShowNothing)
{
    ManualClock clock;
    WheelRule rule(clock);
    for (int i = 0; i < 15; ++i)
        rule.wheelDown(60, 0);
    // One notch up in between restarts the count, so the next notch down begins a new run.
    rule.wheelUp(60, 5);
    rule.wheelDown(60, 0);
    EXPECT_FALSE(rule.downVisible());

    WheelRule small(clock);
    int top = 0;
    // On a 50-row table the top stops at 50 - 25 = 25, and forty notches never show the arrow.
    for (int i = 0; i < 40; ++i)
        top = small.wheelDown(50, top);
    EXPECT_FALSE(small.downVisible());
    EXPECT_EQ(top, 25);   // stops with the last 25 rows in view
}

} // namespace
} // namespace brisa::monitor
