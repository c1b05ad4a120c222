// The self-extractor's command line in console mode:
//   wrenlet [--console] [-d DIR] [-o] [-l | -t] [-h]
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

enum class TConsoleAction { kExtract, kList, kTest, kHelp };

struct TConsoleOptions {
    TConsoleAction action = TConsoleAction::kExtract;
    std::string folder;             // empty: the current folder
    bool overwrite = false;         // replace existing files without asking
};

// Parses argv[1..]; on a usage error returns nothing and sets `error`.
std::optional<TConsoleOptions> ParseConsoleOptions(const std::vector<std::string>& args, std::string& error);

extern const char* const kConsoleUsage;

}  // namespace kelvane
