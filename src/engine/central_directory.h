// The new central directory, built record by record as the entries are
// written and put behind them at the end. Its records are kept serialized,
// in memory up to a few MiB and beyond that in an unnamed file beside the
// output, so any number of entries costs bounded memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "streams/spill_log.h"
#include "zipformat/zip_records.h"

namespace kelvane {

class TFileStream64;

class TCentralDirectory {
public:
    // `spillFolder`: where the unnamed file goes once more than
    // `memoryLimit` bytes of records are kept.
    explicit TCentralDirectory(std::string spillFolder, size_t memoryLimit = kSpillMemoryLimit);

    // The entry's record, as it will stand in the directory. Raises
    // EFWriteError when the spill file takes less than it is given.
    void Add(const TEntryRecord& entry, uint16_t internalAttributes);
    uint64_t Count() const { return count_; }

    // Writes the records and the end record with `archiveComment` at the
    // target's position. When `running` is true at the start and turns false
    // during the write, the remaining records are left out and the end record
    // counts those there.
    void WriteTo(TFileStream64& target, const std::atomic<bool>& running, const ByteBuffer& archiveComment = {});

private:
    TSpillLog records_;
    uint64_t count_ = 0;
};

}  // namespace kelvane
