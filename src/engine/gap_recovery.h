// Gap recovery: when the bytes between two salvaged entries hold an entry
// whose local header was destroyed, and the damaged file's surviving central
// directory names it, rebuild that entry from its central record and the
// bytes of the gap.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/central_lists.h"
#include "engine/repair_host.h"
#include "zipformat/zip_records.h"

namespace kelvane {

class TFileBufferedStream64;
class TFileStream64;

// Where the gap lies, as the salvage pass knows it.
struct TGap {
    ByteBuffer currentName;    // the entry behind the gap, just written
    ByteBuffer previousName;   // the entry in front of the gap
    uint32_t previousLength;   // that entry's length in the damaged file, header to end of data
    int64_t previousEnd;       // source offset where its data ended: the gap's start
    int64_t headerStart;       // source offset of the local header behind the gap: its end
};

// Writes the rebuilt entry to `target` and returns its record, or nothing
// when the central directory does not explain the gap or the rebuild fails.
// Raises `entryNumber` by one once it has found an entry to rebuild. The
// source position is the same afterwards. A target that takes less than it
// is given raises EFWriteError.
std::unique_ptr<TEntryRecord> RecoverGap(const TGap& gap, TFileStream64& target, TFileBufferedStream64& source,
                                         int32_t& entryNumber, const TCentralList& centrals,
                                         const TRepairHost& host);

}  // namespace kelvane
