/*
 * Checks, frame by frame, which command number commandOfFrame finds in a built 16-bit frame and
 * whether frameIsIdempotent lets the frame be sent again blindly, plus two cases of
 * frameMayRepeatAsPair.
 */
#include "core/dali/DaliFrames.h"
#include "core/dali/FrameFacts.h"

#include <gtest/gtest.h>

using namespace brisa::dali;

TEST(FrameFacts, CommandAndResendRuleOfEachKindOfFrame)
{
    struct Case {
        const char* name;
        std::uint16_t frame;
        std::optional<int> command;
        bool idempotent;
    };
    // A direct arc power frame carries no command number, yet it may be re-sent. Step commands
    // such as UP, memory reads, INITIALISE and RANDOMISE may not. The two extended numbers show
    // that the rule is set per number: 227 is refused and 238 allowed.
    const std::vector<Case> cases{
        {"direct arc power", DirectArcPowerToAddress(5, 200), std::nullopt, true},
        {"RECALL MAX LEVEL to all", CommandToAll(cmd::RecallMaxLevel), cmd::RecallMaxLevel, true},
        {"UP", CommandToAddress(5, 1), 1, false},
        {"STEP DOWN AND OFF to a group", CommandToGroup(3, 7), 7, false},
        {"STORE DTR AS MAX LEVEL", CommandToAddress(5, cmd::StoreDtrAsMaxLevel), cmd::StoreDtrAsMaxLevel, true},
        {"QUERY DEVICE TYPE", CommandToAddress(5, cmd::QueryDeviceType), cmd::QueryDeviceType, true},
        {"READ MEMORY LOCATION", CommandToAddress(5, cmd::ReadMemoryLocation), cmd::ReadMemoryLocation, false},
        {"DTR0", SetDtr0Frame(9), cmd::Dtr0, true},
        {"DTR1", SetDtr1Frame(9), cmd::Dtr1, true},
        {"INITIALISE", SpecialCommandFrame(cmd::Initialise, 0), cmd::Initialise, false},
        {"RANDOMISE", SpecialCommandFrame(cmd::Randomise, 0), cmd::Randomise, false},
        {"ENABLE DEVICE TYPE", SpecialCommandFrame(cmd::EnableDeviceTypeX, 6), cmd::EnableDeviceTypeX, true},
        {"extended 227: a colour step for type 8", CommandToAddress(5, 227), 227, false},
        {"extended 238: a query of either type", CommandToAddress(5, 238), 238, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commandOfFrame(c.frame), c.command) << c.name;
        EXPECT_EQ(frameIsIdempotent(c.frame), c.idempotent) << c.name;
    }
    // INITIALISE is refused as a pair, while a RESET to one address is allowed.
    EXPECT_FALSE(frameMayRepeatAsPair(SpecialCommandFrame(cmd::Initialise, 0)));
    EXPECT_TRUE(frameMayRepeatAsPair(CommandToAddress(5, cmd::Reset)));
}
