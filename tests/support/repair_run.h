// Runs the salvage pass the way a front end does and keeps everything it
// reported: the result, the log, the progress calls and the errors shown.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/repair_host.h"

namespace kelvane::test {

struct RepairRun {
    bool result = false;
    std::vector<std::string> log;
    std::vector<std::pair<int, int>> progress;  // (value, kind)
    std::vector<std::string> errors;
    std::vector<TEntryReport> entries;  // what the pass reported of each entry written
};

// Options with every optional step off: the bare salvage.
TSetting BareOptions();
// Options as a front end starts with, temporary files in `tempDir`.
TSetting DefaultOptions(const std::string& tempDir);

// `onProgress` may inspect or stop the pass (clear host.RepairRunning).
// `spillMemoryLimit`: the host's, for a pass that spills its records early.
RepairRun RunRepair(const std::string& source, const std::string& target, const TSetting& options,
                    const std::function<void(TRepairHost&, int value, int kind)>& onProgress = {},
                    size_t spillMemoryLimit = kSpillMemoryLimit);

}  // namespace kelvane::test
