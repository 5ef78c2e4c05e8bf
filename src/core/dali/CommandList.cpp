/*
 * Builds the command manager's fixed list of 277 items, direct arc power first and then commands
 * 0..275 in order, and maps between command numbers, list items and the names users type. Each
 * item holds its display text, padded with tabs, and its bare name. Name lookups compare both
 * sides only after normalised() reduces them to lowercase words joined by '-'. commandList()
 * builds the list on its first call.
 */
#include "core/dali/CommandList.h"
#include "core/dali/DaliFrames.h"

#include <QRegularExpression>

#include <map>

namespace brisa::dali {

namespace {

QString standardName(int n)
{
    // These display names are kept apart from the CommandFacts table, and commandByName matches
    // against these spellings. A name is looked up in this map first, then in the numbered
    // families; any other number is shown as "Command N", so 10 gives "Command 10".
    static const std::map<int, const char*> names{
        {0, "OFF"}, {1, "UP"}, {2, "DOWN"}, {3, "STEP UP"}, {4, "STEP DOWN"},
        {5, "RECALL MAX LEVEL"}, {6, "RECALL MIN LEVEL"}, {7, "STEP DOWN AND OFF"},
        {8, "ON AND STEP UP"}, {9, "ENABLE DAPC SEQUENCE"}, {32, "RESET"},
        {33, "STORE ACTUAL LEVEL IN DTR"}, {42, "STORE DTR AS MAX LEVEL [DTR0]"},
        {43, "STORE DTR AS MIN LEVEL [DTR0]"}, {44, "STORE DTR AS SYS FAIL LEVEL [DTR0]"},
        {45, "STORE DTR AS PWR ON LEVEL [DTR0]"}, {46, "STORE DTR AS FADE TIME [DTR0]"},
        {47, "STORE DTR AS FADE RATE [DTR0]"}, {128, "STORE DTR AS SHORT ADDRESS [DTR0]"},
        {129, "ENABLE WRITE MEMORY"}, {144, "QUERY STATUS"}, {145, "QUERY CONTROL GEAR"},
        {146, "QUERY LAMP FAILURE"}, {147, "QUERY LAMP POWER ON"}, {148, "QUERY LIMIT ERROR"},
        {149, "QUERY RESET STATE"}, {150, "QUERY MISSING SHORT ADDRESS"},
        {151, "QUERY VERSION NUMBER"}, {152, "QUERY CONTENT DTR"}, {153, "QUERY DEVICE TYPE"},
        {154, "QUERY PHYSICAL MINIMUM LEVEL"}, {155, "QUERY POWER FAILURE"},
        {156, "QUERY CONTENT DTR1"}, {157, "QUERY CONTENT DTR2"}, {160, "QUERY ACTUAL LEVEL"},
        {161, "QUERY MAX LEVEL"}, {162, "QUERY MIN LEVEL"}, {163, "QUERY POWER ON LEVEL"},
        {164, "QUERY SYSTEM FAILURE LEVEL"}, {165, "QUERY FADE TIME FADE RATE"},
        {192, "QUERY GROUPS 0 7"}, {193, "QUERY GROUPS 8 15"}, {194, "QUERY RANDOM ADDRESS H"},
        {195, "QUERY RANDOM ADDRESS M"}, {196, "QUERY RANDOM ADDRESS L"},
        {197, "READ MEMORY LOCATION"}, {255, "QUERY EXTENDED VER NUMBER"},
        {256, "TERMINATE"}, {257, "DATA TRANSFER REGISTER"}, {258, "INITIALISE"},
        {259, "RANDOMISE"}, {260, "COMPARE"}, {261, "WITHDRAW"}, {264, "SEARCHADDRESSH"},
        {265, "SEARCHADDRESSM"}, {266, "SEARCHADDRESSL"}, {267, "PROGRAM SHORT ADDRESSESS"},
        {268, "VERIFY SHORT ADDRESSESS"}, {269, "QUERY SHORT ADDRESSESS"},
        {270, "PHYSICAL SELECTION"}, {272, "ENABLE DEVICE X"}, {273, "DATA TRANSFER REG1"},
        {274, "DATA TRANSFER REG2"}, {275, "WRITE MEMORY LOCATION"},
    };
    if (const auto it = names.find(n); it != names.end())
        return QString::fromLatin1(it->second);
    if (n >= 16 && n <= 31)
        return QStringLiteral("GO TO SCENE %1").arg(n - 16);
    if (n >= 64 && n <= 79)
        return QStringLiteral("STORE THE DTR SCENE %1 [DTR0]").arg(n - 64);
    if (n >= 80 && n <= 95)
        return QStringLiteral("REMOVE FROM SCENE %1").arg(n - 80);
    if (n >= 96 && n <= 111)
        return QStringLiteral("ADD TO GROUP %1").arg(n - 96);
    if (n >= 112 && n <= 127)
        return QStringLiteral("REMOVE FROM GROUP %1").arg(n - 112);
    if (n >= 176 && n <= 191)
        return QStringLiteral("QUERY SCENE LEVEL %1").arg(n - 176);
    return QStringLiteral("Command %1").arg(n);
}

// The list pads each text with tabs up to the tab stop at column 40 (tab stops every 8
// characters), so that the names line up in a tabbed view; texts of 40 characters or more get
// none. Item 154 carries the three characters \0" instead.
QString itemText(int number, const QString& name)
{
    // The number is zero-padded to three digits: 5 becomes "[005] RECALL MAX LEVEL".
    QString text = QStringLiteral("[%1] %2").arg(number, 3, 10, QLatin1Char('0')).arg(name);
    if (number == 154)
        return text + QStringLiteral("\\0\"");
    const int length = static_cast<int>(text.size());
    // Counts the tabs needed to reach column 40. A 22-character text takes 5 - 2 = 3 tabs (to 24,
    // 32 and 40), and a 39-character text takes one.
    if (length < 40)
        text += QString(5 - length / 8, QLatin1Char('\t'));
    return text;
}

std::vector<CommandItem> buildList()
{
    std::vector<CommandItem> list;
    list.reserve(CommandListSize);
    const QString dapc = QStringLiteral("DIRECT ARC POWER");
    // Direct arc power goes first so that item n + 1 holds command n, the rule that itemOfCommand
    // and commandOfItem rely on. One entry plus 276 gives CommandListSize.
    list.push_back({DirectArcPowerItemNumber, itemText(DirectArcPowerItemNumber, dapc), dapc});
    for (int n = 0; n <= 275; ++n) {
        const QString name = standardName(n);
        list.push_back({n, itemText(n, name), name});
    }
    return list;
}

QString normalised(const QString& text)
{
    QString s = text.toLower();
    // Bracketed remarks are removed before the separator step, so "STORE DTR AS MAX LEVEL [DTR0]"
    // becomes "store-dtr-as-max-level". Any run of other characters, non-ASCII letters included,
    // becomes a single '-'.
    s.remove(QRegularExpression(QStringLiteral("\\[[^\\]]*\\]")));
    s.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    while (s.startsWith(QLatin1Char('-')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char('-')))
        s.chop(1);
    return s;
}

} // namespace

const std::vector<CommandItem>& commandList()
{
    // Built on the first call; every later call returns the same list.
    static const std::vector<CommandItem> list = buildList();
    return list;
}

std::optional<int> itemOfCommand(int number)
{
    if (number == DirectArcPowerItemNumber)
        return 0;
    // Every number in 0..275 maps to n + 1; anything else has no item.
    if (number >= 0 && number <= 275)
        return number + 1;
    return std::nullopt;
}

std::optional<int> commandOfItem(int item)
{
    if (item < 0 || item >= CommandListSize)
        return std::nullopt;
    return item == 0 ? DirectArcPowerItemNumber : item - 1;
}

QString commandKey(int number)
{
    const auto item = itemOfCommand(number);
    // Returns an empty QString for a number with no item.
    return item ? normalised(commandList()[static_cast<std::size_t>(*item)].name) : QString();
}

std::optional<int> commandByName(const QString& name)
{
    bool ok = false;
    // Base 0 accepts decimal or a 0x prefix, and a leading 0 reads as octal. A parsed number
    // counts only if it has a list item; otherwise nullopt is returned without trying the text as
    // a name.
    const int number = name.trimmed().toInt(&ok, 0);
    if (ok)
        return itemOfCommand(number) ? std::optional<int>(number) : std::nullopt;
    const QString key = normalised(name);
    // A name that normalises to nothing, such as "[DTR0]" or "--", matches no item.
    if (key.isEmpty())
        return std::nullopt;
    // Linear scan in list order; if two items normalise alike, the earlier one wins.
    for (const auto& item : commandList())
        if (normalised(item.name) == key)
            return item.number;
    return std::nullopt;
}

} // namespace brisa::dali
