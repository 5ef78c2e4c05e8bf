/*
 * Builds, once and on first use, the lookup tables behind commandFacts and extendedCommandFacts,
 * and checks the answers of configuration read-backs. Named standard and special commands come
 * from two static maps, and the numbered families (scenes, groups, scene-level queries) get
 * generated names. makeFacts fills the fields every entry shares and adds a read-back only for
 * standard numbers. table() folds all of this into one array indexed by command number, so a
 * lookup is a bounds check and an index. Extended commands live in one small vector per device
 * type, searched linearly, and every returned pointer points into a function-local static that
 * lives until the program ends.
 */
#include "core/dali/CommandFacts.h"
#include "core/dali/DaliFrames.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace brisa::dali {

namespace {

constexpr bool Idempotent = true;
constexpr bool NotIdempotent = false;

// One row of the named tables; name is a Latin-1 literal that table() turns into a QString before
// handing it to makeFacts.
struct Named {
    const char* name;
    AnswerKind answer;
    bool idempotent;
};

// Commands with a name of their own; numbered families (scenes, groups) are added below.
const std::map<int, Named>& namedStandardCommands()
{
    using A = AnswerKind;
    // Keys are the data byte of a standard command. A number missing here falls through to
    // numberedStandardCommand in table(), and one that matches no family either stays without
    // facts. The map is built on the first call and the returned reference stays valid.
    static const std::map<int, Named> names{
        {0, {"OFF", A::None, Idempotent}},
        {1, {"UP", A::None, NotIdempotent}},
        {2, {"DOWN", A::None, NotIdempotent}},
        {3, {"STEP UP", A::None, NotIdempotent}},
        {4, {"STEP DOWN", A::None, NotIdempotent}},
        {5, {"RECALL MAX LEVEL", A::None, Idempotent}},
        {6, {"RECALL MIN LEVEL", A::None, Idempotent}},
        {7, {"STEP DOWN AND OFF", A::None, NotIdempotent}},
        {8, {"ON AND STEP UP", A::None, NotIdempotent}},
        {9, {"ENABLE DAPC SEQUENCE", A::None, Idempotent}},
        {10, {"GO TO LAST ACTIVE LEVEL", A::None, Idempotent}},
        {32, {"RESET", A::None, Idempotent}},
        {33, {"STORE ACTUAL LEVEL IN DTR0", A::None, Idempotent}},
        {34, {"SAVE PERSISTENT VARIABLES", A::None, Idempotent}},
        {35, {"SET OPERATING MODE", A::None, Idempotent}},
        {36, {"RESET MEMORY BANK", A::None, Idempotent}},
        {37, {"IDENTIFY DEVICE", A::None, Idempotent}},
        {42, {"STORE DTR AS MAX LEVEL", A::None, Idempotent}},
        {43, {"STORE DTR AS MIN LEVEL", A::None, Idempotent}},
        {44, {"STORE DTR AS SYSTEM FAILURE LEVEL", A::None, Idempotent}},
        {45, {"STORE DTR AS POWER ON LEVEL", A::None, Idempotent}},
        {46, {"STORE DTR AS FADE TIME", A::None, Idempotent}},
        {47, {"STORE DTR AS FADE RATE", A::None, Idempotent}},
        {48, {"SET EXTENDED FADE TIME", A::None, Idempotent}},
        {128, {"STORE DTR AS SHORT ADDRESS", A::None, Idempotent}},
        {129, {"ENABLE WRITE MEMORY", A::None, Idempotent}},
        {144, {"QUERY STATUS", A::Byte, Idempotent}},
        {145, {"QUERY CONTROL GEAR", A::YesNo, Idempotent}},
        {146, {"QUERY LAMP FAILURE", A::YesNo, Idempotent}},
        {147, {"QUERY LAMP POWER ON", A::YesNo, Idempotent}},
        {148, {"QUERY LIMIT ERROR", A::YesNo, Idempotent}},
        {149, {"QUERY RESET STATE", A::YesNo, Idempotent}},
        {150, {"QUERY MISSING SHORT ADDRESS", A::YesNo, Idempotent}},
        {151, {"QUERY VERSION NUMBER", A::Byte, Idempotent}},
        {152, {"QUERY CONTENT DTR0", A::Byte, Idempotent}},
        {153, {"QUERY DEVICE TYPE", A::Byte, Idempotent}},
        {154, {"QUERY PHYSICAL MINIMUM LEVEL", A::Byte, Idempotent}},
        {155, {"QUERY POWER FAILURE", A::YesNo, Idempotent}},
        {156, {"QUERY CONTENT DTR1", A::Byte, Idempotent}},
        {157, {"QUERY CONTENT DTR2", A::Byte, Idempotent}},
        {158, {"QUERY OPERATING MODE", A::Byte, Idempotent}},
        {159, {"QUERY LIGHT SOURCE TYPE", A::Byte, Idempotent}},
        {160, {"QUERY ACTUAL LEVEL", A::Byte, Idempotent}},
        {161, {"QUERY MAX LEVEL", A::Byte, Idempotent}},
        {162, {"QUERY MIN LEVEL", A::Byte, Idempotent}},
        {163, {"QUERY POWER ON LEVEL", A::Byte, Idempotent}},
        {164, {"QUERY SYSTEM FAILURE LEVEL", A::Byte, Idempotent}},
        {165, {"QUERY FADE TIME FADE RATE", A::Byte, Idempotent}},
        {166, {"QUERY MANUFACTURER SPECIFIC MODE", A::YesNo, Idempotent}},
        {167, {"QUERY NEXT DEVICE TYPE", A::Byte, Idempotent}},
        {168, {"QUERY EXTENDED FADE TIME", A::Byte, Idempotent}},
        {170, {"QUERY CONTROL GEAR FAILURE", A::YesNo, Idempotent}},
        {192, {"QUERY GROUPS 0-7", A::Byte, Idempotent}},
        {193, {"QUERY GROUPS 8-15", A::Byte, Idempotent}},
        {194, {"QUERY RANDOM ADDRESS H", A::Byte, Idempotent}},
        {195, {"QUERY RANDOM ADDRESS M", A::Byte, Idempotent}},
        {196, {"QUERY RANDOM ADDRESS L", A::Byte, Idempotent}},
        // Answers the byte at DTR1:DTR0 and moves DTR0 on: a second copy reads the next byte.
        {197, {"READ MEMORY LOCATION", A::Byte, NotIdempotent}},
        {255, {"QUERY EXTENDED VERSION NUMBER", A::Byte, Idempotent}},
    };
    return names;
}

const std::map<int, Named>& namedSpecialCommands()
{
    using A = AnswerKind;
    // Special commands are keyed from 256 up, so they share table()'s number space with the
    // standard ones without clashing. A special number missing from this map, such as 263 or 271,
    // gets no facts, because table() tries the numbered families only for standard numbers.
    static const std::map<int, Named> names{
        {256, {"TERMINATE", A::None, Idempotent}},
        {257, {"DTR0", A::None, Idempotent}},
        // Both restart the addressing state of every device that takes them.
        {258, {"INITIALISE", A::None, NotIdempotent}},
        {259, {"RANDOMISE", A::None, NotIdempotent}},
        {260, {"COMPARE", A::YesNo, Idempotent}},
        {261, {"WITHDRAW", A::None, Idempotent}},
        {262, {"PING", A::None, Idempotent}},
        {264, {"SEARCHADDRH", A::None, Idempotent}},
        {265, {"SEARCHADDRM", A::None, Idempotent}},
        {266, {"SEARCHADDRL", A::None, Idempotent}},
        {267, {"PROGRAM SHORT ADDRESS", A::None, Idempotent}},
        {268, {"VERIFY SHORT ADDRESS", A::YesNo, Idempotent}},
        {269, {"QUERY SHORT ADDRESS", A::Byte, Idempotent}},
        {270, {"PHYSICAL SELECTION", A::None, Idempotent}},
        {272, {"ENABLE DEVICE TYPE", A::None, Idempotent}},
        {273, {"DTR1", A::None, Idempotent}},
        {274, {"DTR2", A::None, Idempotent}},
        // Writes at DTR1:DTR0 and moves DTR0 on.
        {275, {"WRITE MEMORY LOCATION", A::Byte, NotIdempotent}},
    };
    return names;
}

// The read-back of each configuration command that stores something.
std::optional<ReadBack> readBackOf(int n)
{
    using E = ReadBack::Expect;
    // Single commands come first; each maps to the query whose answer shows the stored value. The
    // short-address case uses QueryDeviceType only to see whether a device answers, because
    // readBackHolds accepts any byte for Expect::ShortAddress.
    switch (n) {
    case cmd::StoreDtrAsMaxLevel: return ReadBack{cmd::QueryMaxLevel, E::Value, 0};
    case cmd::StoreDtrAsMinLevel: return ReadBack{cmd::QueryMinLevel, E::Value, 0};
    case cmd::StoreDtrAsSystemFailureLevel: return ReadBack{cmd::QuerySystemFailureLevel, E::Value, 0};
    case cmd::StoreDtrAsPowerOnLevel: return ReadBack{cmd::QueryPowerOnLevel, E::Value, 0};
    // Fade time and fade rate share one query, whose answer packs both: time in the high nibble,
    // rate in the low nibble.
    case cmd::StoreDtrAsFadeTime: return ReadBack{cmd::QueryFadeTimeRate, E::HighNibble, 0};
    case cmd::StoreDtrAsFadeRate: return ReadBack{cmd::QueryFadeTimeRate, E::LowNibble, 0};
    case cmd::StoreDtrAsShortAddress: return ReadBack{cmd::QueryDeviceType, E::ShortAddress, 0};
    default: break;
    }
    // The sixteen-wide families are offsets from their first command, and the offset picks the
    // matching scene query: offset 3 of STORE DTR AS SCENE is read back with QuerySceneLevel0 + 3.
    if (n >= cmd::StoreDtrAsScene0 && n < cmd::StoreDtrAsScene0 + 16)
        return ReadBack{cmd::QuerySceneLevel0 + (n - cmd::StoreDtrAsScene0), E::Value, 0};
    // A removed scene reads back as MASK, so this check ignores the value sent.
    if (n >= cmd::RemoveFromScene0 && n < cmd::RemoveFromScene0 + 16)
        return ReadBack{cmd::QuerySceneLevel0 + (n - cmd::RemoveFromScene0), E::Mask, 0};
    if (n >= cmd::AddToGroup0 && n < cmd::AddToGroup0 + 16) {
        const int g = n - cmd::AddToGroup0;
        // Groups 0..7 and 8..15 come back as two separate answer bytes. For example, ADD TO GROUP
        // 10 gives g = 10, the query QueryGroups8To15 and bit 2.
        return ReadBack{g < 8 ? cmd::QueryGroups0To7 : cmd::QueryGroups8To15, E::BitSet, g % 8};
    }
    if (n >= cmd::RemoveFromGroup0 && n < cmd::RemoveFromGroup0 + 16) {
        const int g = n - cmd::RemoveFromGroup0;
        return ReadBack{g < 8 ? cmd::QueryGroups0To7 : cmd::QueryGroups8To15, E::BitClear, g % 8};
    }
    // Any other number, whether a command that stores nothing or a number outside these ranges,
    // has no read-back.
    return std::nullopt;
}

// Fills the fields shared by named and numbered standard and special commands. takesValue and
// sentTwice are derived from the number through the frame rules, not taken from the table rows.
CommandFacts makeFacts(int number, const QString& name, AnswerKind answer, bool idempotent)
{
    CommandFacts facts;
    facts.number = number;
    facts.name = name;
    facts.takesValue = CommandNeedsValue(number);
    facts.sentTwice = CommandSentTwice(number);
    facts.answer = answer;
    facts.idempotent = idempotent;
    // Read-backs are keyed by standard command numbers, so special numbers skip the lookup and
    // keep an empty readBack.
    if (number < FirstSpecialCommand)
        facts.readBack = readBackOf(number);
    return facts;
}

std::optional<CommandFacts> numberedStandardCommand(int n)
{
    // Names a family member by its offset from the family's first number: n = 19 with first 16
    // gives "GO TO SCENE 3".
    const auto family = [n](int first, const char* stem) {
        return QStringLiteral("%1 %2").arg(QLatin1String(stem)).arg(n - first);
    };
    // Numbers outside all six ranges return nullopt and leave their table() slot empty.
    if (n >= 16 && n <= 31)
        return makeFacts(n, family(16, "GO TO SCENE"), AnswerKind::None, Idempotent);
    if (n >= 64 && n <= 79)
        return makeFacts(n, family(64, "STORE DTR AS SCENE"), AnswerKind::None, Idempotent);
    if (n >= 80 && n <= 95)
        return makeFacts(n, family(80, "REMOVE FROM SCENE"), AnswerKind::None, Idempotent);
    if (n >= 96 && n <= 111)
        return makeFacts(n, family(96, "ADD TO GROUP"), AnswerKind::None, Idempotent);
    if (n >= 112 && n <= 127)
        return makeFacts(n, family(112, "REMOVE FROM GROUP"), AnswerKind::None, Idempotent);
    if (n >= 176 && n <= 191)
        return makeFacts(n, family(176, "QUERY SCENE LEVEL"), AnswerKind::Byte, Idempotent);
    return std::nullopt;
}

using FactsTable = std::array<std::optional<CommandFacts>, LastSpecialCommand + 1>;

const FactsTable& table()
{
    // The immediately invoked lambda runs once, under the language's rules for local statics, on
    // the first lookup; every later call returns the same array.
    static const FactsTable facts = [] {
        FactsTable t;
        // Slots run from 0 to LastSpecialCommand, so the command number is the index.
        for (int n = 0; n <= LastSpecialCommand; ++n) {
            // Each number is looked up only in the map for its own range; the numbered families
            // are tried only below FirstSpecialCommand.
            const auto& named = n < FirstSpecialCommand ? namedStandardCommands() : namedSpecialCommands();
            if (const auto it = named.find(n); it != named.end())
                t[n] = makeFacts(n, QString::fromLatin1(it->second.name), it->second.answer, it->second.idempotent);
            else if (n < FirstSpecialCommand)
                t[n] = numberedStandardCommand(n);
        }
        return t;
    }();
    return facts;
}

// One row of an extended table; here sentTwice is given per row instead of coming from
// CommandSentTwice.
struct Extended {
    int number;
    const char* name;
    AnswerKind answer;
    bool sentTwice;
    bool idempotent;
};

const std::vector<CommandFacts>& extendedTable(int deviceType)
{
    using A = AnswerKind;
    // Turns rows into CommandFacts. Extended commands never take a value and never get a
    // read-back, whatever the row says.
    const auto build = [](std::initializer_list<Extended> entries) {
        std::vector<CommandFacts> out;
        for (const auto& e : entries) {
            CommandFacts f;
            f.number = e.number;
            f.name = QString::fromLatin1(e.name);
            f.takesValue = false;
            f.sentTwice = e.sentTwice;
            f.answer = e.answer;
            f.idempotent = e.idempotent;
            out.push_back(f);
        }
        return out;
    };
    // LED modules (device type 6).
    static const std::vector<CommandFacts> led = build({
        {224, "REFERENCE SYSTEM POWER", A::None, true, Idempotent},
        {225, "ENABLE CURRENT PROTECTOR", A::None, true, Idempotent},
        {226, "DISABLE CURRENT PROTECTOR", A::None, true, Idempotent},
        {227, "SELECT DIMMING CURVE", A::None, true, Idempotent},
        {228, "STORE DTR AS FAST FADE TIME", A::None, true, Idempotent},
        {237, "QUERY GEAR TYPE", A::Byte, false, Idempotent},
        {238, "QUERY DIMMING CURVE", A::Byte, false, Idempotent},
        {239, "QUERY POSSIBLE OPERATING MODES", A::Byte, false, Idempotent},
        {240, "QUERY FEATURES", A::Byte, false, Idempotent},
        {241, "QUERY FAILURE STATUS", A::Byte, false, Idempotent},
        {242, "QUERY SHORT CIRCUIT", A::YesNo, false, Idempotent},
        {243, "QUERY OPEN CIRCUIT", A::YesNo, false, Idempotent},
        {244, "QUERY LOAD DECREASE", A::YesNo, false, Idempotent},
        {245, "QUERY LOAD INCREASE", A::YesNo, false, Idempotent},
        {246, "QUERY CURRENT PROTECTOR ACTIVE", A::YesNo, false, Idempotent},
        {247, "QUERY THERMAL SHUT DOWN", A::YesNo, false, Idempotent},
        {248, "QUERY THERMAL OVERLOAD", A::YesNo, false, Idempotent},
        {249, "QUERY REFERENCE RUNNING", A::YesNo, false, Idempotent},
        {250, "QUERY REFERENCE MEASUREMENT FAILED", A::YesNo, false, Idempotent},
        {251, "QUERY CURRENT PROTECTOR ENABLED", A::YesNo, false, Idempotent},
        {252, "QUERY OPERATING MODE", A::Byte, false, Idempotent},
        {253, "QUERY FAST FADE TIME", A::Byte, false, Idempotent},
        {254, "QUERY MIN FAST FADE TIME", A::Byte, false, Idempotent},
        {255, "QUERY EXTENDED VERSION NUMBER", A::Byte, false, Idempotent},
    });
    // Colour control (device type 8).
    static const std::vector<CommandFacts> colour = build({
        {224, "SET TEMPORARY X-COORDINATE", A::None, false, Idempotent},
        {225, "SET TEMPORARY Y-COORDINATE", A::None, false, Idempotent},
        {226, "ACTIVATE", A::None, false, Idempotent},
        {227, "X-COORDINATE STEP UP", A::None, false, NotIdempotent},
        {228, "X-COORDINATE STEP DOWN", A::None, false, NotIdempotent},
        {229, "Y-COORDINATE STEP UP", A::None, false, NotIdempotent},
        {230, "Y-COORDINATE STEP DOWN", A::None, false, NotIdempotent},
        {231, "SET TEMPORARY COLOUR TEMPERATURE", A::None, false, Idempotent},
        {232, "COLOUR TEMPERATURE STEP COOLER", A::None, false, NotIdempotent},
        {233, "COLOUR TEMPERATURE STEP WARMER", A::None, false, NotIdempotent},
        {234, "SET TEMPORARY PRIMARY N DIMLEVEL", A::None, false, Idempotent},
        {235, "SET TEMPORARY RGB DIMLEVEL", A::None, false, Idempotent},
        {236, "SET TEMPORARY WAF DIMLEVEL", A::None, false, Idempotent},
        {237, "SET TEMPORARY RGBWAF CONTROL", A::None, false, Idempotent},
        {238, "COPY REPORT TO TEMPORARY", A::None, false, Idempotent},
        {240, "STORE TY PRIMARY N", A::None, true, Idempotent},
        {241, "STORE XY-COORDINATE PRIMARY N", A::None, true, Idempotent},
        {242, "STORE COLOUR TEMPERATURE LIMIT", A::None, true, Idempotent},
        {243, "STORE GEAR FEATURES/STATUS", A::None, true, Idempotent},
        {245, "ASSIGN COLOUR TO LINKED CHANNEL", A::None, true, Idempotent},
        {246, "START AUTO CALIBRATION", A::None, true, NotIdempotent},
        {247, "QUERY GEAR FEATURES/STATUS", A::Byte, false, Idempotent},
        {248, "QUERY COLOUR STATUS", A::Byte, false, Idempotent},
        {249, "QUERY COLOUR TYPE FEATURES", A::Byte, false, Idempotent},
        {250, "QUERY COLOUR VALUE", A::Byte, false, Idempotent},
        {251, "QUERY RGBWAF CONTROL", A::Byte, false, Idempotent},
        {252, "QUERY ASSIGNED COLOUR", A::Byte, false, Idempotent},
        {255, "QUERY EXTENDED VERSION NUMBER", A::Byte, false, Idempotent},
    });
    // Self-contained emergency lighting (device type 1). The control and configuration commands
    // must arrive twice; a repeated pair asks for the same test or stores the same value again.
    static const std::vector<CommandFacts> emergency = build({
        {224, "REST", A::None, true, Idempotent},
        {225, "INHIBIT", A::None, true, Idempotent},
        {226, "RE-LIGHT/RESET INHIBIT", A::None, true, Idempotent},
        {227, "START FUNCTION TEST", A::None, true, Idempotent},
        {228, "START DURATION TEST", A::None, true, Idempotent},
        {229, "STOP TEST", A::None, true, Idempotent},
        {230, "RESET FUNCTION TEST DONE FLAG", A::None, true, Idempotent},
        {231, "RESET DURATION TEST DONE FLAG", A::None, true, Idempotent},
        {232, "RESET LAMP TIME", A::None, true, Idempotent},
        {233, "STORE DTR AS EMERGENCY LEVEL", A::None, true, Idempotent},
        {234, "STORE TEST DELAY TIME HIGH BYTE", A::None, true, Idempotent},
        {235, "STORE TEST DELAY TIME LOW BYTE", A::None, true, Idempotent},
        {236, "STORE FUNCTION TEST INTERVAL", A::None, true, Idempotent},
        {237, "STORE DURATION TEST INTERVAL", A::None, true, Idempotent},
        {238, "STORE TEST EXECUTION TIMEOUT", A::None, true, Idempotent},
        {239, "STORE PROLONG TIME", A::None, true, Idempotent},
        {240, "START IDENTIFICATION", A::None, true, Idempotent},
        {241, "QUERY BATTERY CHARGE", A::Byte, false, Idempotent},
        // DTR0 selects the value; the high byte of a 16-bit value leaves the low byte in DTR1.
        {242, "QUERY TEST TIMING", A::Byte, false, Idempotent},
        {243, "QUERY DURATION TEST RESULT", A::Byte, false, Idempotent},
        {244, "QUERY LAMP EMERGENCY TIME", A::Byte, false, Idempotent},
        {245, "QUERY LAMP TOTAL OPERATION TIME", A::Byte, false, Idempotent},
        {246, "QUERY EMERGENCY LEVEL", A::Byte, false, Idempotent},
        {247, "QUERY EMERGENCY MIN LEVEL", A::Byte, false, Idempotent},
        {248, "QUERY EMERGENCY MAX LEVEL", A::Byte, false, Idempotent},
        {249, "QUERY RATED DURATION", A::Byte, false, Idempotent},
        {250, "QUERY EMERGENCY MODE", A::Byte, false, Idempotent},
        {251, "QUERY FEATURES", A::Byte, false, Idempotent},
        {252, "QUERY FAILURE STATUS", A::Byte, false, Idempotent},
        {253, "QUERY EMERGENCY STATUS", A::Byte, false, Idempotent},
        {254, "PERFORM DTR SELECTED FUNCTION", A::None, false, Idempotent},
        {255, "QUERY EXTENDED VERSION NUMBER", A::Byte, false, Idempotent},
    });
    // All four vectors are local statics declared before the switch, so the first call builds
    // every table whatever deviceType it asks for. Any type other than 1, 6 or 8 gets the empty
    // vector.
    static const std::vector<CommandFacts> none;
    switch (deviceType) {
    case 1:
        return emergency;
    case 6:
        return led;
    case 8:
        return colour;
    default:
        return none;
    }
}

} // namespace

std::optional<int> storedShortAddress(int value)
{
    // Decodes the DTR0 layout (a << 1) | 1: value 7 gives address 3, and 127 gives 63. Even
    // values, negative values and anything above 127, 255 included, give nullopt.
    if (value < 0 || value > 127 || (value & 1) == 0)
        return std::nullopt;
    return value >> 1;
}

bool readBackHolds(const ReadBack& readBack, int value, int answer)
{
    using E = ReadBack::Expect;
    // An answer outside a byte never holds, whatever the expectation.
    if (answer < 0 || answer > 255)
        return false;
    switch (readBack.expect) {
    case E::Value: return answer == value;
    // A stored fade time caps at 15, so a value of 20 holds when the high nibble reads 15.
    case E::HighNibble: return (answer >> 4) == std::min(value, 15);
    // A fade rate holds within 1..15: a value of 0 expects low nibble 1, and a value of 20 expects
    // 15.
    case E::LowNibble: return (answer & 0x0F) == std::clamp(value, 1, 15);
    // bit is the group offset modulo 8 set by readBackOf, so it is always 0..7.
    case E::BitSet: return ((answer >> readBack.bit) & 1) != 0;
    case E::BitClear: return ((answer >> readBack.bit) & 1) == 0;
    // The value sent plays no part; only the MASK answer counts.
    case E::Mask: return answer == Mask;
    // Holds for any byte answer when the value names a real short address. For 255, or a value
    // that is no address, this is false, so no answer can confirm it.
    case E::ShortAddress: return storedShortAddress(value).has_value();
    }
    // Reached only if expect holds a value outside the enumerators.
    return false;
}

const CommandFacts* commandFacts(int number)
{
    // Negative numbers and numbers past the special range return nullptr before the array is
    // indexed.
    if (number < 0 || number > LastSpecialCommand)
        return nullptr;
    const auto& entry = table()[static_cast<std::size_t>(number)];
    // The pointer points into the static table, so it stays valid. A reserved number has an empty
    // slot and gives nullptr.
    return entry ? &*entry : nullptr;
}

const CommandFacts* extendedCommandFacts(int deviceType, int number)
{
    // Linear search of the device type's vector. An unknown device type searches the empty vector
    // and gives nullptr, as does a number with no row, such as 229 for type 6.
    for (const auto& facts : extendedTable(deviceType))
        if (facts.number == number)
            return &facts;
    return nullptr;
}

} // namespace brisa::dali
