/*
 * Answers --version and --help before anything else starts.
 */
#include "core/platform/ProgramInfoOptions.h"

#include <cstdio>
#include <cstring>

namespace brisa {

std::optional<int> answerInfoOption(int argc, const char* const* argv, const ProgramInfo& info)
{
    // Exactly one argument is needed: "prog --version x" goes on as a normal start.
    if (argc != 2)
        return std::nullopt;
    const char* arg = argv[1];
    if (std::strcmp(arg, "--version") == 0) {
        std::printf("%s %s\n", info.program, info.version);
        std::fflush(stdout);
        return 0;
    }
    // With no usage text, --help falls through to nullopt so the program answers it itself.
    if (info.usage != nullptr && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
        std::fputs(info.usage, stdout);
        std::fflush(stdout);
        return 0;
    }
    return std::nullopt;
}

} // namespace brisa
