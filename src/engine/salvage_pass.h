// The salvage pass: reads a damaged ZIP archive or self-extracting file from
// its first byte to its last, copies every entry whose local header can be
// read into a new file, and writes a fresh central directory for them.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/repair_host.h"
#include "zipformat/zip_records.h"

namespace kelvane {

class TFileStream64;

// The entries written so far, in output order.
using TEntryList = std::vector<std::unique_ptr<TEntryRecord>>;

// Repairs `sourceName` into `targetName` (created anew) with the host's
// options, appending to the host's log and reporting to `progress`. True
// when at least one entry was written, also after a Stop; false when none
// was or the pass failed as a whole (the host's ShowError has then been
// told why). The host's RepairRunning must be true for the pass to scan.
bool SalvagePass(TRepairHost& host, const std::string& sourceName, const std::string& targetName,
                 const TProgressProc& progress);

// Writes one central directory header per entry, releasing each record as
// it goes, then the end record with the count of headers written. When
// `running` is true at the start and turns false during the write, the
// remaining headers are left out. With `chkText` on, entries named *.txt or
// *.asc are marked as text.
void WriteCentralDirectory(TEntryList& entries, TFileStream64& target, bool chkText,
                           const std::atomic<bool>& running);

}  // namespace kelvane
