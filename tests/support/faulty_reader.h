// A disk with bad sectors, for the buffered stream: reads that meet one of
// the given ranges fail, the way a failing disk's reads do.
#pragma once

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/file_reader.h"
#include "streams/range_set.h"

namespace kelvane::test {

// How a read that meets a bad sector ends. Disks and drivers do both.
enum class TFailure {
    kShortThenError,  // the bytes before the bad sector, then the error on the next read
    kWholeRead,       // the error for the whole read, the good bytes in it too
};

class TFaultyReader : public TFileReader {
public:
    TFaultyReader(std::vector<TByteRange> bad, TFailure failure, int error = EIO);

    int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset) const override;
    // File-to-file copies meet the bad sectors as reads do.
    int64_t CopyAt(int fd, int64_t offset, int64_t count, int destination, int64_t destinationOffset) const override;

    // Reads that failed so far.
    int FailedReads() const { return failedReads_; }

private:
    // How many bytes from `offset` a transfer of `count` may move before it
    // fails, or -1 when it fails at once (errno set, counted).
    int64_t AllowedBytes(int64_t count, int64_t offset) const;

    std::vector<TByteRange> bad_;
    TFailure failure_;
    int error_;
    mutable int failedReads_ = 0;
};

}  // namespace kelvane::test
