// The command line as this system's programs see it: UTF-8 text, "/" as
// the folder separator.
#pragma once

#include <string>
#include <vector>

namespace kelvane {

// The arguments after the program's name. On Linux those of main(); on
// Windows those of the UTF-16 command line (main()'s are in the ANSI code
// page and lose every character beyond it), with each "\" turned into "/",
// the separator the name rules split at, which Windows takes as well.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// A reader of standard output that goes away must not end the program:
// writes to it fail instead (EPIPE), and are told. Windows does so already.
void KeepRunningWithoutReader();

}  // namespace kelvane
