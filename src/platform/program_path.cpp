/*
 * Resolves the /proc/self/exe link to find the program's folder; a failed lookup gives an empty
 * string, not an exception.
 */
#include "platform/program_path.h"

#include <filesystem>

namespace kelvane {

std::string RunningProgramPath() { return "/proc/self/exe"; }

std::string RunningProgramFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink(RunningProgramPath(), error);
    return error ? std::string() : program.parent_path().string();
}

}  // namespace kelvane
