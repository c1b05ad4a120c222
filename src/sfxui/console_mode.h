// The self-extractor without windows: for a terminal, an ssh session or a
// script. It drives the same unzip component and run as the windows, asks
// its questions on the terminal (the password unechoed) and never blocks
// without one: existing files are then kept unless -o, and encrypted
// entries fail with "Cannot extract file - invalid password".
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sfxui/console_options.h"
#include "sfxui/unzip_run.h"

namespace kelvane {

// C streams rather than iostreams: the Windows stub carries no locale
// machinery of the standard library that way, which is most of its size.
struct TConsole {
    std::FILE* in;
    std::FILE* out;      // one line per entry, the final count
    std::FILE* err;      // questions and failures outside the entries
    bool interactive;    // `in` is a terminal: questions are asked
};

// An answer to the overwrite question: y, yes, n, no, a, all or none, in
// any case; nothing for anything else (the question is then asked again).
std::optional<TOverwriteAnswer> OverwriteAnswerOf(std::string answer);

// Lists, tests or extracts `archive`; every name on its way to the terminal
// has its control characters written out. Exit status: 0 when every entry
// was extracted (or tested good), 1 otherwise or when the archive cannot be
// read; after SIGINT, SIGTERM or SIGHUP, once the entry at hand is cleaned
// up and the count printed, 128 + the signal.
int RunConsoleMode(const TConsoleOptions& options, const std::string& archive, TConsole& console);

// The console mode as both stubs start it: `args` are the program's
// arguments without its name, the archive is the running program, and the
// standard streams are the console; `interactive` tells whether standard
// input is a terminal. A usage error prints the usage on standard error and
// gives 2; -h prints it on standard output and gives 0.
int RunConsoleProgram(const std::vector<std::string>& args, bool interactive);

}  // namespace kelvane
