// The salvage pass: reads a damaged ZIP archive or self-extracting file from
// its first byte to its last, copies every entry whose local header can be
// read into a new file, and writes a fresh central directory for them.
#pragma once

#include <string>

#include "engine/repair_host.h"

namespace kelvane {

// Repairs `sourceName` into `targetName` with the host's options, appending
// to the host's log, reporting each entry to the host's report and progress
// to `progress`. The output takes the target's name only when the pass is
// over. True when at least one entry was written, also after a Stop; false,
// with no output left behind, when none was or the pass failed as a whole
// (the host's ShowError has then been told why). The host's RepairRunning
// must be true for the pass to scan.
bool SalvagePass(TRepairHost& host, const std::string& sourceName, const std::string& targetName,
                 const TProgressProc& progress);

}  // namespace kelvane
