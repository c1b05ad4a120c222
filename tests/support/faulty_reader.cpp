#include "support/faulty_reader.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace kelvane::test {

TFaultyReader::TFaultyReader(std::vector<TByteRange> bad, TFailure failure, int error)
    : bad_(std::move(bad)), failure_(failure), error_(error) {}

int64_t TFaultyReader::ReadAt(int fd, void* buffer, int64_t count, int64_t offset) const {
    const int64_t end = offset + count;
    int64_t firstBad = end;
    for (const TByteRange& r : bad_) {
        if (r.start < end && r.end > offset) firstBad = std::min(firstBad, std::max(r.start, offset));
    }
    if (firstBad == end) return pread(fd, buffer, static_cast<size_t>(count), offset);
    if (failure_ == TFailure::kShortThenError && firstBad > offset) {
        return pread(fd, buffer, static_cast<size_t>(firstBad - offset), offset);
    }
    ++failedReads_;
    errno = error_;
    return -1;
}

}  // namespace kelvane::test
