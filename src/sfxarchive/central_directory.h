// The archive's central directory, read from the file as it is needed
// instead of held in memory: a million entries would otherwise cost a few
// hundred megabytes. Loading walks every record once, to check that the
// records reach exactly to the end of the directory and to count them, and
// keeps the position of every kCheckpointStride-th record. Entries are then
// read again on demand through a buffer of their own: in directory order
// (listing, testing, extracting) each costs a parse from memory; any other
// one costs at most kCheckpointStride - 1 records skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sfxarchive/archive_item.h"
#include "sfxarchive/read_ahead_stream.h"

namespace kelvane {

class TCentralDirectory {
public:
    // Opens `fileName` a second time, so that reading entries' data never
    // moves the directory's buffer. Raises EFOpenError.
    explicit TCentralDirectory(const std::string& fileName);

    // Hears the count of records read so far during Load.
    using TLoadProgress = std::function<void(int64_t recordsRead)>;

    // Reads the records from `start` up to `end`: the walk ends only where a
    // record ends exactly at `end`. A record with another signature raises
    // EKzZipInvalid, one cut short by the file's end EReadError; whatever
    // `progress` raises ends the load. After a failure the records read
    // before it stay counted.
    void Load(uint64_t start, int64_t end, const TLoadProgress& progress);

    int32_t Count() const { return count_; }

    // The entry `index`, read into the one slot kept: the reference stays
    // valid until the next call of Item. Raises ERangeError outside 0 to
    // Count() - 1, and EKzZipInvalid when the file changed under it.
    TKzZipItem& Item(int32_t index);
    // The entry `index` as a copy of its own, the slot left alone.
    TKzZipItem ItemCopy(int32_t index);

private:
    // Held record positions: 4096 records' worth of directory (at least
    // 184 KiB) between two of them, 8 bytes each.
    static constexpr int32_t kCheckpointStride = 4096;

    TKzZipDirectoryFileHeader ReadRecord(int32_t index);

    TReadAheadStream stream_;
    std::vector<int64_t> checkpoints_;
    int32_t count_ = 0;
    // The index of the record at the stream's position; kPositionUnknown
    // sends the next read to a checkpoint.
    static constexpr int32_t kPositionUnknown = std::numeric_limits<int32_t>::max();
    int32_t next_ = kPositionUnknown;
    std::optional<TKzZipItem> slot_;
    int32_t slotIndex_ = 0;  // the entry in the slot, when it holds one
};

}  // namespace kelvane
