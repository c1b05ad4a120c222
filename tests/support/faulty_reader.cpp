/*
 * Passes reads and copies on to the system calls after cutting or refusing those that meet a bad
 * range. Both go through AllowedBytes, which decides the length, sets errno and counts failures.
 * Errors of the system calls themselves are returned uncounted.
 */
#include "support/faulty_reader.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace kelvane::test {

TFaultyReader::TFaultyReader(std::vector<TByteRange> bad, TFailure failure, int error)
    : bad_(std::move(bad)), failure_(failure), error_(error) {}

int64_t TFaultyReader::AllowedBytes(int64_t count, int64_t offset) const {
    const int64_t end = offset + count;
    int64_t firstBad = end;
    for (const TByteRange& r : bad_) {
        // Ranges are half-open. With 100-200 bad, 50 bytes at 80 give firstBad 100:
        // kShortThenError allows 20, and the next read at 100 fails. kWholeRead refuses the first
        // read outright.
        if (r.start < end && r.end > offset) firstBad = std::min(firstBad, std::max(r.start, offset));
    }
    if (firstBad == end || (failure_ == TFailure::kShortThenError && firstBad > offset)) return firstBad - offset;
    ++failedReads_;
    errno = error_;
    return -1;
}

int64_t TFaultyReader::ReadAt(int fd, void* buffer, int64_t count, int64_t offset) const {
    const int64_t allowed = AllowedBytes(count, offset);
    return allowed < 0 ? -1 : pread(fd, buffer, static_cast<size_t>(allowed), offset);
}

int64_t TFaultyReader::CopyAt(int fd, int64_t offset, int64_t count, int destination, int64_t destinationOffset) const {
    const int64_t allowed = AllowedBytes(count, offset);
    if (allowed < 0) return -1;
    auto in = static_cast<off_t>(offset);
    auto out = static_cast<off_t>(destinationOffset);
    return copy_file_range(fd, &in, destination, &out, static_cast<size_t>(allowed), 0);
}

}  // namespace kelvane::test
