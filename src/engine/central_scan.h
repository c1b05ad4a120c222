// The central-directory scan: one pass over the whole damaged file before
// salvaging, collecting the central directory headers that survived, and
// the cross-check that completes each salvaged entry's header from them and
// from the bytes behind its data.
#pragma once

#include <atomic>
#include <optional>

#include "engine/central_lists.h"
#include "engine/repair_host.h"

namespace kelvane {

class TFileBufferedStream64;
class TLocalHeaderIndex;
struct TCopyWatch;

// Fills the list from the whole source; reports (p, 2) while it runs and
// (100, 3) at the end. Stops early when `running` turns false, still
// finishing the list. An unexpected error ends the scan with the list as far
// as it got; only a pass-fatal one (the list's spill file failing) is raised.
// Leaves the source position undefined. With
// `locals`, the same reading notes where local headers start, as far as
// the scan got.
void ScanCentralHeaders(TFileBufferedStream64& source, TCentralList& centrals, const TProgressProc& progress,
                        const std::atomic<bool>& running, TLocalHeaderIndex* locals = nullptr);

// Reads again the central directory headers ScanCentralHeaders found in
// `source`: what it gives for a place is what the scan read there. It reads
// by offset, never moving `source`, which must outlive it; one thread at a
// time.
TCentralList::TReadBack CentralRecordsIn(TFileBufferedStream64& source);

// The archive comment of the damaged file's end record: the last record in
// the file's final 64 KiB that names one disk and whose comment is there in
// full, preferring one whose comment ends the file. Nothing when there is
// none. Keeps the source position.
std::optional<ByteBuffer> ArchiveComment(TFileBufferedStream64& source);

// Fills the entry's zero CRC-32 and sizes, first from its central record,
// then from what follows its data in `source` (from `dataStart`, its first
// data byte): a data descriptor whose compressed size fits the distance to
// the signature behind it, else that distance. Values already non-zero are
// never replaced; an empty entry without bit 3 (sizes and CRC-32 all zero)
// stays empty. Either argument may be absent. Keeps the source position.
// The search behind a big entry's data keeps the window's events flowing
// through `watch` and gives up on a Stop. Tells where the compressed size
// came from.
TSizeSource CrossCheckEntry(TEntryRecord& entry, const TCentralRecord* central, TFileBufferedStream64* source,
                            int64_t dataStart, const TCopyWatch& watch);

}  // namespace kelvane
