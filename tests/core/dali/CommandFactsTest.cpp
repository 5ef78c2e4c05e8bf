/*
 * Tests the fact lookups commandFacts and extendedCommandFacts. For each known number they return
 * a record giving its name, whether it takes a value, whether it goes twice, what kind of answer
 * it gets and whether repeating it is harmless. For reserved or out-of-range numbers they return
 * nullptr.
 */
#include "core/dali/CommandFacts.h"

#include <gtest/gtest.h>

namespace brisa::dali {
namespace {

// One expected row; idempotent false marks commands such as UP, STEP UP, READ MEMORY LOCATION or
// INITIALISE, whose repetition changes the result.
struct FactsCase {
    int number;
    const char* name;
    bool takesValue;
    bool sentTwice;
    AnswerKind answer;
    bool idempotent;
};

TEST(CommandFacts, StandardAndSpecialCommands)
{
    // Numbers above 255 are the special commands, here 257 DTR0 to 275 WRITE MEMORY LOCATION;
    // every one listed takes its value in its own frame.
    const FactsCase cases[] = {
        {0, "OFF", false, false, AnswerKind::None, true},
        {1, "UP", false, false, AnswerKind::None, false},
        {3, "STEP UP", false, false, AnswerKind::None, false},
        {5, "RECALL MAX LEVEL", false, false, AnswerKind::None, true},
        {19, "GO TO SCENE 3", false, false, AnswerKind::None, true},
        {32, "RESET", false, true, AnswerKind::None, true},
        {42, "STORE DTR AS MAX LEVEL", true, true, AnswerKind::None, true},
        {79, "STORE DTR AS SCENE 15", true, true, AnswerKind::None, true},
        {98, "ADD TO GROUP 2", false, true, AnswerKind::None, true},
        {127, "REMOVE FROM GROUP 15", false, true, AnswerKind::None, true},
        {129, "ENABLE WRITE MEMORY", false, true, AnswerKind::None, true},
        {145, "QUERY CONTROL GEAR", false, false, AnswerKind::YesNo, true},
        {161, "QUERY MAX LEVEL", false, false, AnswerKind::Byte, true},
        {176, "QUERY SCENE LEVEL 0", false, false, AnswerKind::Byte, true},
        {197, "READ MEMORY LOCATION", false, false, AnswerKind::Byte, false},
        {257, "DTR0", true, false, AnswerKind::None, true},
        {258, "INITIALISE", true, true, AnswerKind::None, false},
        {259, "RANDOMISE", true, true, AnswerKind::None, false},
        {260, "COMPARE", true, false, AnswerKind::YesNo, true},
        {269, "QUERY SHORT ADDRESS", true, false, AnswerKind::Byte, true},
        {272, "ENABLE DEVICE TYPE", true, false, AnswerKind::None, true},
        {275, "WRITE MEMORY LOCATION", true, false, AnswerKind::Byte, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // ASSERT_NE returns from the whole test at the first missing record, so the field checks
        // below never dereference nullptr; SCOPED_TRACE tags each failure with the number.
        const CommandFacts* facts = commandFacts(c.number);
        ASSERT_NE(facts, nullptr);
        EXPECT_EQ(facts->number, c.number);
        EXPECT_EQ(facts->name, QString::fromLatin1(c.name));
        EXPECT_EQ(facts->takesValue, c.takesValue);
        EXPECT_EQ(facts->sentTwice, c.sentTwice);
        EXPECT_EQ(facts->answer, c.answer);
        EXPECT_EQ(facts->idempotent, c.idempotent);
    }
}

TEST(CommandFacts, ReservedAndOutOfRangeNumbersHaveNone)
{
    // Gaps inside the standard range, gaps among the specials (263, 271) and numbers beyond either
    // end all give nullptr.
    for (int n : {-1, 11, 38, 130, 143, 169, 198, 254, 263, 271, 276, 999})
        EXPECT_EQ(commandFacts(n), nullptr) << n;
}

TEST(CommandFacts, ExtendedCommandsByDeviceType)
{
    // Extended commands are looked up by device type and number: the same 242 is a doubled command
    // for type 8 and a yes-no query for type 6.
    const CommandFacts* setTc = extendedCommandFacts(8, 231);
    ASSERT_NE(setTc, nullptr);
    EXPECT_EQ(setTc->name, QStringLiteral("SET TEMPORARY COLOUR TEMPERATURE"));
    const CommandFacts* limit = extendedCommandFacts(8, 242);
    ASSERT_NE(limit, nullptr);
    EXPECT_TRUE(limit->sentTwice);
    const CommandFacts* cooler = extendedCommandFacts(8, 232);
    ASSERT_NE(cooler, nullptr);
    EXPECT_FALSE(cooler->idempotent);
    const CommandFacts* colourValue = extendedCommandFacts(8, 250);
    ASSERT_NE(colourValue, nullptr);
    EXPECT_EQ(colourValue->answer, AnswerKind::Byte);

    const CommandFacts* curve = extendedCommandFacts(6, 227);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->name, QStringLiteral("SELECT DIMMING CURVE"));
    EXPECT_TRUE(curve->sentTwice);
    ASSERT_NE(extendedCommandFacts(6, 242), nullptr);
    EXPECT_EQ(extendedCommandFacts(6, 242)->answer, AnswerKind::YesNo);

    // Number 239 for type 8, type 0, and 223 for type 6 all give nullptr.
    EXPECT_EQ(extendedCommandFacts(8, 239), nullptr);
    EXPECT_EQ(extendedCommandFacts(0, 231), nullptr);
    EXPECT_EQ(extendedCommandFacts(6, 223), nullptr);
}

} // namespace
} // namespace brisa::dali
