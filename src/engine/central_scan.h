// The central-directory scan: one pass over the whole damaged file before
// salvaging, collecting the central directory headers that survived and the
// places of all four ZIP signatures, so that entries written with data
// descriptors get their sizes and CRC-32 back.
#pragma once

#include <atomic>

#include "engine/central_lists.h"
#include "engine/repair_host.h"

namespace kelvane {

class TFileBufferedStream64;

// Fills both lists from the whole source; reports (p, 2) while it runs and
// (100, 3) at the end. Stops early when `running` turns false, still
// finishing the lists. Never raises: an unexpected error ends the scan with
// the lists as far as they got. Leaves the source position undefined.
void ScanCentralHeaders(TFileBufferedStream64& source, TSignatureList& signatures, TCentralList& centrals,
                        const TProgressProc& progress, const std::atomic<bool>& running);

// Fills the entry's zero CRC-32 and sizes from the first central record of
// the same name, then from the first signature at or after `dataStart` (the
// entry's first data byte). Values already non-zero are never replaced.
// Either list may be absent.
void CrossCheckEntry(TEntryRecord& entry, const TCentralList* centrals, const TSignatureList* signatures,
                     int64_t dataStart);

}  // namespace kelvane
