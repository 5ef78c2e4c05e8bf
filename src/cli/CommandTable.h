#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <vector>

namespace brisa::cli {

// Thrown by a command for wrong arguments: main prints the message and the command's usage on
// stderr and exits with status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a command writes: normal output and error messages.
struct Output {
    std::ostream& out;
    std::ostream& err;
};

// One top-level command of brisa-cli ("crc", "frame", "read", "dali", ...). run() gets the
// arguments after the command name and returns the exit status (0 success, 1 failure).
struct Command {
    QString name;
    QString summary;   // one line for the overview
    QString usage;     // full usage text, printed by --help and on usage errors
    std::function<int(const QStringList& args, Output& io)> run;
};

class CommandTable {
public:
    void add(Command command) { commands_.push_back(std::move(command)); }
    const Command* find(const QString& name) const;
    const std::vector<Command>& commands() const { return commands_; }
    QString overview() const;

private:
    std::vector<Command> commands_;
};

// Runs brisa-cli with the given arguments (without the program name); returns the exit status.
int runCli(const CommandTable& table, const QStringList& args, Output& io);

// The full table of the program. Each subsystem adds its commands in its own file.
CommandTable buildCommandTable();
void registerFrameCommands(CommandTable& table);    // crc, frame
void registerLinkCommands(CommandTable& table);     // probe, read, write, image, settings
void registerDaliCommands(CommandTable& table);     // dali, gateway
void registerNetworkCommands(CommandTable& table);  // scan, commission, readdress, delete, group, locate
void registerMonitorCommands(CommandTable& table);  // monitor, log
void registerGearCommands(CommandTable& table);     // gear, level
void registerSensorCommands(CommandTable& table);   // sensor
void registerProfileCommands(CommandTable& table);  // profile
void registerFerrumCommands(CommandTable& table);   // ferrum
void registerPhotixCommands(CommandTable& table);   // photix
void registerReportCommands(CommandTable& table);   // report
void registerReplaceCommands(CommandTable& table);  // replace
void registerEmergencyCommands(CommandTable& table); // emergency

} // namespace brisa::cli
