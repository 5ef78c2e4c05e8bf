/*
 * Checks the DALI frame builders against fixed 16-bit expectations: the address byte for short,
 * group and broadcast targets with and without DAPC, the frames for commands, arc power and the
 * DTR registers, the address bytes of special commands, and which command numbers need a value or
 * go twice.
 */
#include "core/dali/DaliFrames.h"

#include <gtest/gtest.h>

using namespace brisa::dali;

TEST(DaliFrames, AddressBytes)
{
    struct Case {
        bool dapc;
        AddressKind kind;
        int number;
        int expected;
    };
    // In each expected byte the low bit is clear for DAPC and set for a command. Numbers past a
    // kind's range land on its top address, so group 16 gives 0x9F like group 15, and short
    // address 255 with DAPC gives 0x7E like 63.
    const Case cases[] = {
        {false, AddressKind::ShortAddress, 5, 0x0B},  {true, AddressKind::ShortAddress, 5, 0x0A},
        {false, AddressKind::Group, 3, 0x87},         {false, AddressKind::Broadcast, 0, 0xFF},
        {true, AddressKind::Broadcast, 0, 0xFE},      {false, AddressKind::Group, 16, 0x9F},
        {true, AddressKind::Group, 200, 0x9E},        {false, AddressKind::ShortAddress, 64, 0x7F},
        {true, AddressKind::ShortAddress, 255, 0x7E}, {false, AddressKind::ShortAddress, 0, 0x01},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeAddressByte(c.dapc, c.kind, c.number), c.expected)
            << c.dapc << " " << static_cast<int>(c.kind) << " " << c.number;
}

TEST(DaliFrames, FramesOfTheCommonPurposes)
{
    EXPECT_EQ(ForwardFrame(0xFF, 0x05), 65285); // the transparent-mode default: RECALL MAX LEVEL to all
    EXPECT_EQ(CommandToAddress(5, 45), 0x0B2D);
    EXPECT_EQ(CommandToGroup(2, 46), 0x852E);
    EXPECT_EQ(CommandToAll(5), 0xFF05);
    EXPECT_EQ(DirectArcPowerToAddress(5, 200), 0x0AC8);
    EXPECT_EQ(DirectArcPowerToGroup(3, 10), 0x860A);
    EXPECT_EQ(SetDtr0Frame(200), 0xA3C8);
    EXPECT_EQ(SetDtr1Frame(1), 0xC301);
    EXPECT_EQ(SetDtr2Frame(2), 0xC502);
    // Special command numbers start at 256 and move the byte up by two per number: 257 gives 0xA3,
    // and 272 starts a second run at 0xC1.
    EXPECT_EQ(SpecialAddressByte(256), 0xA1);
    EXPECT_EQ(SpecialAddressByte(257), 0xA3);
    EXPECT_EQ(SpecialAddressByte(272), 0xC1);
    EXPECT_EQ(SpecialAddressByte(275), 0xC7);
}

TEST(DaliFrames, ValueAndTwiceRules)
{
    struct Case {
        int command;
        bool needsValue;
        bool twice;
    };
    // The cases sit on both sides of each range edge; -1 counts as needing a value, and 256 to 275
    // all need one, while only 258 and 259 also go twice.
    const Case cases[] = {
        {-1, true, false},   {0, false, false},   {31, false, false}, {32, false, true},
        {41, false, true},   {42, true, true},    {47, true, true},   {48, false, true},
        {63, false, true},   {64, true, true},    {79, true, true},   {80, false, true},
        {128, false, true},  {129, false, true},  {130, false, false}, {255, false, false},
        {256, true, false},  {257, true, false},  {258, true, true},  {259, true, true},
        {260, true, false},  {275, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommandNeedsValue(c.command), c.needsValue) << c.command;
        EXPECT_EQ(CommandSentTwice(c.command), c.twice) << c.command;
    }
}
