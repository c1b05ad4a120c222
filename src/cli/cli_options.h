// tovik-cli's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/repair_host.h"

namespace kelvane::cli {

enum class TOverwrite { kAsk, kForce, kNever };

// The name that stands for standard input (as the damaged file) or standard
// output (as the output or the report).
inline const std::string kStandardStream = "-";

// One damaged file and the name its repair is written to.
struct TRepairJob {
    std::string source;
    std::string target;
};

struct TCliOptions {
    TSetting setting;              // the stored-settings defaults, changed by switches
    bool batch = false;
    bool test = false;             // the whole pass, nothing written
    std::optional<std::string> outDir;
    std::vector<TRepairJob> jobs;   // one without --batch
    // Batch sources skipped since their names already end in the fixed
    // suffix: repairs of an earlier run.
    std::vector<std::string> alreadyFixed;
    TOverwrite overwrite = TOverwrite::kAsk;
    bool quiet = false;
    std::optional<std::string> logFile;
    std::optional<std::string> reportFile;
    TRescueOptions rescue;
    bool help = false;
    bool version = false;
};

// Parses argv[1..] with getopt_long's conventions: bundled short options,
// "--name=value", "--" ending the options. On a usage error returns nothing
// and sets `error` to one line.
std::optional<TCliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

// Whether a name already ends in the fixed suffix ("x_fixed.zip").
bool IsFixedName(const std::string& name);

extern const char* const kUsage;
extern const char* const kUsageHint;

}  // namespace kelvane::cli
