// wrenlet: the self-extractor. It opens its own executable, through
// /proc/self/exe, as the archive appended to it. Until its windows exist it
// always runs in console mode; --console is accepted already, so scripts
// written for it keep working once they do.
#include <unistd.h>

#include <iostream>

#include "sfxui/console_mode.h"

int main(int argc, char** argv) {
    using namespace kelvane;
    std::string error;
    const auto options = ParseConsoleOptions({argv + 1, argv + argc}, error);
    if (!options) {
        std::cerr << "wrenlet: " << error << '\n' << kConsoleUsage;
        return 2;
    }
    if (options->action == TConsoleAction::Help) {
        std::cout << kConsoleUsage;
        return 0;
    }
    TConsole console{std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) != 0};
    return RunConsoleMode(*options, "/proc/self/exe", console);
}
