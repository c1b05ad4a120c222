/*
 * Copies the arguments behind argv[0], and has the process ignore SIGPIPE.
 */
#include "platform/program_arguments.h"

#include <csignal>

namespace kelvane {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

void KeepRunningWithoutReader() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace kelvane
