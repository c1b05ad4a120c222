// Where the damaged file's bytes come from. Normally the system's positional
// read; a test puts a reader in its place that fails on chosen ranges the way
// a disk with bad sectors does, without needing such a disk.
#pragma once

#include <cstdint>

namespace kelvane {

class TFileReader {
public:
    virtual ~TFileReader() = default;
    // One positional read of up to `count` bytes at `offset`, as pread does
    // it: the count read (fewer at the end of the file or before a failing
    // sector), 0 at or past the end, -1 with errno set on failure. The
    // descriptor's own position is neither used nor moved.
    virtual int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset) const = 0;
    // Copies up to `count` bytes at `offset` into the file `destination` at
    // `destinationOffset` inside the system, as copy_file_range does: the
    // count copied (fewer at the end of the file or before a failing
    // sector), -1 with errno set when it cannot. Neither descriptor's
    // position is used or moved. A reader that only reads answers -1
    // (EOPNOTSUPP), and every byte then comes through ReadAt.
    virtual int64_t CopyAt(int fd, int64_t offset, int64_t count, int destination, int64_t destinationOffset) const;
};

// The operating system's pread.
const TFileReader& SystemFileReader();

}  // namespace kelvane
