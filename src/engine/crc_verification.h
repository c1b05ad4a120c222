// Recomputing an entry's CRC-32 by decompressing it, and correcting the
// stored value when they differ.
#pragma once

#include <cstdint>

#include "zipformat/zip_records.h"

namespace kelvane {

struct TRepairHost;
class TStreamView;

// Decompresses the entry's data through `view` (positioned at 0) into a
// temporary file in the host's TempDir and gives the CRC-32 of the decoded
// bytes. True when the decompressor ran to its end. False, with nothing
// logged, for encrypted entries, unknown methods, data the decompressor
// refuses, and a Stop during the check: a damaged entry may decode to
// gigabytes, and the window keeps handling its events meanwhile. A temporary file that
// cannot be created raises EFOpenError to the caller. The temporary file
// never outlives the call; the view's position is kept.
bool VerifyEntryCrc(const TEntryRecord& entry, TStreamView& view, const TRepairHost& host, uint32_t& crc);

// With data to check: verifies it and, when the computed CRC-32 differs,
// logs "Fix the incorrect CRC: OLD->NEW" and stores it in the entry. The
// view stands at 0 afterwards.
void CorrectEntryCrc(TEntryRecord& entry, TStreamView& view, const TRepairHost& host);

}  // namespace kelvane
