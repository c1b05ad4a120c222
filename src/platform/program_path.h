// Where the running program's own file is: the self-extractor reads the
// archive appended to it.
#pragma once

#include <string>

namespace kelvane {

// A name that opens the running program's file: "/proc/self/exe" on Linux,
// the module's full path on Windows.
std::string RunningProgramPath();

// The folder of that file, empty when the system does not tell.
std::string RunningProgramFolder();

}  // namespace kelvane
