// tovik-cli's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/repair_host.h"

namespace kelvane::cli {

enum class TOverwrite { kAsk, kForce, kNever };

// One damaged file and the name its repair is written to.
struct TRepairJob {
    std::string source;
    std::string target;
};

struct TCliOptions {
    TSetting setting;              // the stored-settings defaults, changed by switches
    bool batch = false;
    std::vector<TRepairJob> jobs;   // one without --batch
    TOverwrite overwrite = TOverwrite::kAsk;
    bool quiet = false;
    std::optional<std::string> logFile;
    std::optional<std::string> reportFile;
    TRescueOptions rescue;
    bool help = false;
    bool version = false;
};

// Parses argv[1..]. On a usage error returns nothing and sets `error`.
std::optional<TCliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;

}  // namespace kelvane::cli
