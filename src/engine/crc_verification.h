// Recomputing an entry's CRC-32 by decompressing it, and correcting the
// stored value when they differ.
#pragma once

#include <cstdint>
#include <string>

#include "zipformat/zip_records.h"

namespace kelvane {

struct TRepairHost;
class TStreamView;

// Raises EFOpenError naming the folder when no temporary file can be made
// in it: a pass that verifies CRCs checks its temporary folder once, before
// it writes anything.
void RequireUsableTempDir(const std::string& directory);

// Decompresses the entry's data through `view` (positioned at 0) and gives
// the CRC-32 of the decoded bytes. True only when the decompressor ran to
// its end and produced at least the declared uncompressed size: a stream cut
// short proves nothing about the stored value. False, with nothing logged,
// for encrypted entries, unknown methods, data the decompressor refuses, and
// a Stop during the check. The decoded bytes are only counted, so a damaged
// entry that decodes to gigabytes costs time but no space; the window keeps
// handling its events meanwhile. The view's position is kept.
bool VerifyEntryCrc(const TEntryRecord& entry, TStreamView& view, const TRepairHost& host, uint32_t& crc);

// What CorrectEntryCrc found.
struct TCrcCheck {
    bool verified = false;
    bool rewritten = false;
};

// With data to check: verifies it and, when the computed CRC-32 differs,
// logs "Fix the incorrect CRC: OLD->NEW" and stores it in the entry. Data
// with unreadable bytes in it is never given a new CRC: zeros that happen to
// decode are not the entry, and the stored value lets every tool see that.
// The view stands at 0 afterwards.
TCrcCheck CorrectEntryCrc(TEntryRecord& entry, TStreamView& view, const TRepairHost& host);

}  // namespace kelvane
