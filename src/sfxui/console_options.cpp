/*
 * Turns the console arguments into a TConsoleOptions in one pass from left to right, ending at the
 * first usage error or help request, so whatever stands after that point is not looked at.
 */
#include "sfxui/console_options.h"

namespace kelvane {

const char* const kConsoleUsage =
    "Usage: wrenlet [--console] [-d DIR] [-o] [-l | -t]\n"
    "Extracts the archive appended to this program.\n"
    "  --console  run in the terminal, without windows\n"
    "  -d DIR     extract into DIR (created when missing; default: the current folder)\n"
    "  -o         replace existing files without asking\n"
    "  -l         list the entries, extract nothing\n"
    "  -t         test: decode every entry and check its CRC-32, write nothing\n"
    "  -h         show this help\n";

std::optional<TConsoleOptions> ParseConsoleOptions(const std::vector<std::string>& args, std::string& error) {
    TConsoleOptions options;
    bool actionGiven = false;
    // The same action may be repeated: "-l -l" lists. With "-l -t" the second call finds
    // actionGiven set and a different action, fills `error` and returns false, which ends the
    // parse.
    const auto setAction = [&](TConsoleAction action) {
        if (actionGiven && options.action != action) {
            error = "-l and -t exclude each other";
            return false;
        }
        options.action = action;
        actionGiven = true;
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--console") continue;
        if (arg == "-o") {
            options.overwrite = true;
        } else if (arg == "-d") {
            if (i + 1 == args.size()) {
                error = "-d needs a folder";
                return std::nullopt;
            }
            // The next argument is taken whatever it looks like, so "-d -o" means a folder named
            // "-o"; when -d is repeated, the last folder wins.
            options.folder = args[++i];
        } else if (arg == "-l") {
            if (!setAction(TConsoleAction::kList)) return std::nullopt;
        } else if (arg == "-t") {
            if (!setAction(TConsoleAction::kTest)) return std::nullopt;
        } else if (arg == "-h" || arg == "--help") {
            // Bypasses setAction, so "-t -h" shows the help instead of reporting a conflict.
            options.action = TConsoleAction::kHelp;
            return options;
        } else {
            error = "unknown argument: " + arg;
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace kelvane
