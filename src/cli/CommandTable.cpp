/*
 * Holds the brisa-cli commands and dispatches to them. buildCommandTable fills a CommandTable
 * through the subsystems' register functions. runCli picks a command by its first argument and
 * settles help and errors itself. It turns the command's result into an exit status: 2 for usage
 * problems, 0 for help, otherwise the command's own status. A status of 0 becomes 1 when a bus
 * fault is found after the command's frames.
 */
#include "cli/CommandTable.h"
#include "cli/ConnectionOptions.h"

#include <ostream>

namespace brisa::cli {

const Command* CommandTable::find(const QString& name) const
{
    // A linear search that returns the first command with that name, so when a name is registered
    // twice the first registration wins.
    for (const Command& command : commands_)
        if (command.name == name)
            return &command;
    return nullptr;
}

QString CommandTable::overview() const
{
    QString text = QStringLiteral("usage: brisa-cli COMMAND [ARGS...]\n       brisa-cli COMMAND --help\n       brisa-cli --version\n\ncommands:\n");
    for (const Command& command : commands_)
        text += QStringLiteral("  %1%2\n").arg(command.name, -12).arg(command.summary);
    return text;
}

int runCli(const CommandTable& table, const QStringList& args, Output& io)
{
    if (args.isEmpty() || args.front() == QLatin1String("--help") || args.front() == QLatin1String("-h")) {
        (args.isEmpty() ? io.err : io.out) << table.overview().toStdString();
        return args.isEmpty() ? 2 : 0;
    }
    const Command* command = table.find(args.front());
    if (command == nullptr) {
        io.err << "brisa-cli: unknown command '" << args.front().toStdString() << "'\n"
               << table.overview().toStdString();
        return 2;
    }
    const QStringList rest = args.mid(1);
    // "--help" or "-h" anywhere after the command name shows its usage and does not run it, even
    // when other arguments are wrong.
    if (rest.contains(QLatin1String("--help")) || rest.contains(QLatin1String("-h"))) {
        io.out << command->usage.toStdString();
        if (!command->usage.endsWith(QLatin1Char('\n')))
            io.out << '\n';
        return 0;
    }
    try {
        const int status = command->run(rest, io);
        // A bus fault found after the command's frames: whatever it printed is not known to hold.
        const bool failedAfter = failedAfterCommand();
        // Only a success is turned into 1; a status the command already returned as nonzero is
        // kept.
        return status == 0 && failedAfter ? 1 : status;
    } catch (const UsageError& error) {
        io.err << "brisa-cli " << command->name.toStdString() << ": " << error.what() << "\n"
               << command->usage.toStdString();
        if (!command->usage.endsWith(QLatin1Char('\n')))
            io.err << '\n';
        return 2;
    }
}

CommandTable buildCommandTable()
{
    // The register calls run in this order, which sets the order of the overview.
    CommandTable table;
    registerFrameCommands(table);
    registerLinkCommands(table);
    registerDaliCommands(table);
    registerNetworkCommands(table);
    registerMonitorCommands(table);
    registerGearCommands(table);
    registerSensorCommands(table);
    registerProfileCommands(table);
    registerReportCommands(table);
    registerReplaceCommands(table);
    registerFerrumCommands(table);
    registerPhotixCommands(table);
    registerEmergencyCommands(table);
    return table;
}

} // namespace brisa::cli
