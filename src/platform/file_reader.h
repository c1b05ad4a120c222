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
};

// The operating system's pread.
const TFileReader& SystemFileReader();

}  // namespace kelvane
