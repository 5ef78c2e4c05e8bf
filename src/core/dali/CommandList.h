#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace brisa::dali {

// One entry of the command manager's command list.
struct CommandItem {
    int number = 0;  // 999 for direct arc power, 0..255 standard, 256..275 special
    QString text;    // "[nnn] NAME" with its trailing tabs, exactly as the list shows it
    QString name;    // the bare name, without number and padding
};

// The 277-entry command list: item 0 direct arc power (999), items 1..256 the standard commands
// 0..255, items 257..276 the special commands 256..275.
const std::vector<CommandItem>& commandList();
inline constexpr int CommandListSize = 277;

// The list item of a command number (999 -> 0, n -> n + 1), or nullopt when no item has it.
std::optional<int> itemOfCommand(int number);
// The command number of a list item (0 -> 999), or nullopt for an index outside the list.
std::optional<int> commandOfItem(int item);

// The command number for a name typed by a user: case-insensitive, words joined by '-' or spaces,
// bracketed remarks such as "[DTR0]" optional ("recall-max-level", "store-dtr-as-max-level",
// "command-10", "direct-arc-power"). Also accepts the number itself.
std::optional<int> commandByName(const QString& name);
// The user-facing key of a command for the command line: "recall-max-level".
QString commandKey(int number);

} // namespace brisa::dali
