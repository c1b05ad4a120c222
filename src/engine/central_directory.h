// The new central directory, put behind the entries at the end. A record
// says little that the entry's local header in the output does not: while
// the entries are written only the rest is kept (where the header went, the
// internal attributes, what the damaged file's own record said of the
// entry), packed, in memory up to a few MiB and beyond that in an unnamed
// file beside the output. The records are made from the local headers read
// back when the directory is written, so any number of entries costs
// bounded memory and a few bytes of temporary disk each.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "streams/packed_records.h"
#include "streams/spill_log.h"
#include "zipformat/zip_records.h"

namespace kelvane {

class TFileStream64;

class TCentralDirectory {
public:
    // `spillFolder`: where the unnamed file goes once more than
    // `memoryLimit` bytes of records are kept.
    explicit TCentralDirectory(std::string spillFolder, size_t memoryLimit = kSpillMemoryLimit);

    // The entry, once its local header is written where it says. Raises
    // EFWriteError when the spill file takes less than it is given.
    void Add(const TEntryRecord& entry, uint16_t internalAttributes);
    uint64_t Count() const { return count_; }

    // Writes the records, each made from its local header read back from
    // the target, and the end record with `archiveComment`, at the target's
    // position. When `running` is true at the start and turns false during
    // the write, the remaining records are left out and the end record
    // counts those there. Raises EReadError when a local header cannot be
    // read back.
    void WriteTo(TFileStream64& target, const std::atomic<bool>& running, const ByteBuffer& archiveComment = {});

private:
    TSpillLog records_;
    TPackedWriter record_;
    uint64_t count_ = 0;
    // Offsets are kept as the step from the previous entry's, and metadata
    // only where it differs from the previous entry's.
    uint64_t lastOffset_ = 0;
    std::optional<TCentralMetadata> lastMetadata_;
};

}  // namespace kelvane
