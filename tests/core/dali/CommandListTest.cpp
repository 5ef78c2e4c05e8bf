/*
 * Tests the list of commands offered for manual sends and the path from typed entries to a frame.
 * Item 0 is DIRECT ARC POWER (number 999), and item i, for i from 1 to 276, is command i − 1, each
 * text padded with tabs. Lookups map between items, numbers and names. The edit corrections clamp
 * typed group, address and value text. composeFrame turns entries into a frame plus an optional
 * DTR0 value, or into an error text for empty or non-numeric entries.
 */
#include "core/dali/CommandList.h"
#include "core/commands/CommandManager.h"
#include "core/dali/DaliChannel.h"
#include "core/platform/Prompts.h"

#include "FakeGateway.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::dali;
using brisa::test::FakeGateway;

TEST(CommandList, HasEveryItemWithItsExactText)
{
    const auto& list = commandList();
    // 277 items: the direct arc power item plus commands 0 through 275.
    ASSERT_EQ(list.size(), 277u);
    struct Case {
        int item;
        const char* text;
    };
    // Texts are compared exactly, tabs, spelling and stray escape characters included, so any
    // change to padding or wording breaks these cases.
    const Case cases[] = {
        {0, "[999] DIRECT ARC POWER\t\t\t"},
        {1, "[000] OFF\t\t\t\t"},
        {6, "[005] RECALL MAX LEVEL\t\t\t"},
        {11, "[010] Command 10\t\t\t"},
        {17, "[016] GO TO SCENE 0\t\t\t"},
        {33, "[032] RESET\t\t\t\t"},
        {43, "[042] STORE DTR AS MAX LEVEL [DTR0]\t"},
        {45, "[044] STORE DTR AS SYS FAIL LEVEL [DTR0]"},
        {80, "[079] STORE THE DTR SCENE 15 [DTR0]\t"},
        {97, "[096] ADD TO GROUP 0\t\t\t"},
        {129, "[128] STORE DTR AS SHORT ADDRESS [DTR0]\t"},
        {155, "[154] QUERY PHYSICAL MINIMUM LEVEL\\0\""},
        {159, "[158] Command 158\t\t\t"},
        {166, "[165] QUERY FADE TIME FADE RATE\t\t"},
        {193, "[192] QUERY GROUPS 0 7\t\t\t"},
        {256, "[255] QUERY EXTENDED VER NUMBER\t\t"},
        {257, "[256] TERMINATE\t\t\t\t"},
        {263, "[262] Command 262\t\t\t"},
        {268, "[267] PROGRAM SHORT ADDRESSESS\t\t"},
        {276, "[275] WRITE MEMORY LOCATION\t\t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list[static_cast<std::size_t>(c.item)].text, QString::fromUtf8(c.text)) << c.item;
    // Every item after the first holds command number i − 1.
    for (int i = 1; i < 277; ++i)
        EXPECT_EQ(list[static_cast<std::size_t>(i)].number, i - 1);
}

TEST(CommandList, ItemsAndNumbersAndNames)
{
    // itemOfCommand shifts a number by one, except 999, which is item 0; 276 and negative numbers
    // have no item, and item 277 has no command.
    EXPECT_EQ(itemOfCommand(999), 0);
    EXPECT_EQ(itemOfCommand(42), 43);
    EXPECT_EQ(itemOfCommand(275), 276);
    EXPECT_EQ(itemOfCommand(276), std::nullopt);
    EXPECT_EQ(itemOfCommand(-1), std::nullopt);
    EXPECT_EQ(commandOfItem(0), 999);
    EXPECT_EQ(commandOfItem(277), std::nullopt);
    // commandByName accepts the lower-case hyphenated key, the listed name, or a decimal or
    // 0x-prefixed number. It rejects 300, which has no item, an unknown name and an empty string.
    EXPECT_EQ(commandByName("recall-max-level"), 5);
    EXPECT_EQ(commandByName("RECALL MAX LEVEL"), 5);
    EXPECT_EQ(commandByName("store-dtr-as-max-level"), 42);
    EXPECT_EQ(commandByName("query-physical-minimum-level"), 154);
    EXPECT_EQ(commandByName("command-10"), 10);
    EXPECT_EQ(commandByName("direct-arc-power"), 999);
    EXPECT_EQ(commandByName("0x10"), 16);
    EXPECT_EQ(commandByName("300"), std::nullopt);
    EXPECT_EQ(commandByName("no-such-command"), std::nullopt);
    EXPECT_EQ(commandByName(""), std::nullopt);
    EXPECT_EQ(commandKey(258), "initialise");
}

TEST(CommandManager, EditCorrections)
{
    // Text past the highest group 15 or address 63 is clamped, an overlong number included, and
    // empty text stays empty; only a clamped value asks for the value message.
    EXPECT_EQ(correctGroupText("16").text, "15");
    EXPECT_EQ(correctGroupText("15").text, "15");
    EXPECT_EQ(correctAddressText("64").text, "63");
    EXPECT_EQ(correctAddressText("99999999999999999999").text, "63");
    EXPECT_EQ(correctAddressText("").text, "");
    const auto v = correctValueText("256");
    EXPECT_EQ(v.text, "255");
    EXPECT_TRUE(v.showValueMessage);
    EXPECT_FALSE(correctValueText("255").showValueMessage);
}

TEST(CommandManager, SendRules)
{
    using M = ManagerAddressMode;
    struct Case {
        const char* name;
        ManagerEntries entries;
        std::uint16_t frame;
        std::optional<int> dtr0 = std::nullopt;
    };
    // The first byte is the address byte and the second the command. Short address 10 gives 0x15
    // for a command and 0x14 for direct arc power; group 3 gives 0x87; broadcast gives 0xFF for a
    // command and 0xFE for direct arc power. The entry gives an item, one above the command, so
    // item 162 is command 161 (0xA1). Special commands carry the value, or 0 when they take none.
    const Case cases[] = {
        {"all, recall max", {M::All, "0", "0", "0", 6, false}, 0xFF05},
        {"group 3, add to group 0", {M::Group, "3", "0", "0", 97, true}, 0x8760},
        {"address 10, command 161", {M::ShortAddress, "0", "10", "0", 162, false}, 0x15A1},
        {"store dtr as max: DTR0 first", {M::ShortAddress, "0", "10", "77", 43, true}, 0x152A, 77},
        {"store dtr as scene 15 to all", {M::All, "0", "0", "0", 80, true}, 0xFF4F, 0},
        {"initialise 255", {M::ShortAddress, "0", "10", "255", 259, true}, 0xA5FF},
        {"randomise sends 0", {M::All, "0", "0", "99", 260, true}, 0xA700},
        {"263 sends 0", {M::All, "0", "0", "99", 264, false}, 0xAF00},
        {"query short address sends 0", {M::All, "0", "0", "99", 270, false}, 0xBB00},
        {"physical selection sends 0", {M::All, "0", "0", "99", 271, false}, 0xBD00},
        {"dtr0 takes the value", {M::Group, "x", "x", "42", 258, false}, 0xA32A},
        {"enable device type", {M::All, "0", "0", "6", 273, false}, 0xC106},
        {"dapc to address 10", {M::ShortAddress, "0", "10", "128", 0, false}, 0x1480},
        {"dapc to all", {M::All, "0", "0", "254", 0, false}, 0xFEFE},
        {"dapc to group 2", {M::Group, "2", "0", "1", 0, false}, 0x8401},
    };
    for (const auto& c : cases) {
        // composeFrame gives an optional frame with an error text and, for commands that store
        // DTR0, the value to send first; a store to all with value "0" expects DTR0 0.
        const auto result = composeFrame(c.entries);
        ASSERT_TRUE(result.frame) << c.name << ": " << result.error.toStdString();
        EXPECT_EQ(result.frame->frame(), c.frame) << c.name;
        // The DTR0 is compared as an optional int, so a missing DTR0 and a DTR0 of 0 stay
        // distinct.
        EXPECT_EQ(result.dtr0 ? std::optional<int>(*result.dtr0) : std::nullopt, c.dtr0) << c.name;
    }
}

TEST(CommandManager, EmptyOrNonNumericEntriesAreRefused)
{
    using M = ManagerAddressMode;
    // Each entry leaves a needed field empty or non-numeric, or names item −1; a DTR0-storing
    // command with an empty value is refused too.
    const ManagerEntries refused[] = {
        {M::Group, "", "0", "0", 6, false},
        {M::ShortAddress, "0", "abc", "0", 6, false},
        {M::ShortAddress, "0", "5", "", 0, false},
        {M::All, "0", "0", "1x", 258, false},
        {M::All, "0", "0", "0", -1, false},
        {M::ShortAddress, "0", "5", "", 43, true}, // STORE DTR AS MAX LEVEL without its value
    };
    for (const auto& e : refused) {
        const auto result = composeFrame(e);
        EXPECT_FALSE(result.frame);
        EXPECT_FALSE(result.error.isEmpty());
    }
}

