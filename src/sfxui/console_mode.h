// The self-extractor without windows: for a terminal, an ssh session or a
// script. It drives the same unzip component and run as the windows, asks
// its questions on the terminal (the password unechoed) and never blocks
// without one: existing files are then kept unless -o, and encrypted
// entries fail with "Cannot extract file - invalid password".
#pragma once

#include <iosfwd>
#include <string>

#include "sfxui/console_options.h"

namespace kelvane {

struct TConsole {
    std::istream& in;
    std::ostream& out;   // one line per entry, the final count
    std::ostream& err;   // questions and failures outside the entries
    bool interactive;    // `in` is a terminal: questions are asked
};

// Lists, tests or extracts `archive`. Exit status: 0 when every entry that
// holds a file was extracted (or tested good), 1 otherwise or when the
// archive cannot be read.
int RunConsoleMode(const TConsoleOptions& options, const std::string& archive, TConsole& console);

}  // namespace kelvane
