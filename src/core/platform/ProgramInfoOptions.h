#pragma once

#include <optional>

namespace brisa {

// What --version and --help print for a program, answered before any window or connection is
// made (so that they work without a display, for scripts and for the manual page generator).
struct ProgramInfo {
    const char* program; // "brisa-monitor"
    const char* version; // "3.11"
    const char* usage;   // the --help text; nullptr when the program answers --help itself
};

// When the only argument is --version (or --help with a usage text), prints the answer on
// standard output and returns the exit status 0; otherwise nullopt and the program goes on.
std::optional<int> answerInfoOption(int argc, const char* const* argv, const ProgramInfo& info);

} // namespace brisa
