/*
 * Keeps the latest output in a ring while counting all bytes ever written. Positions are offsets
 * in that whole output, and tail_ and readIndex_ map the end and the current position into the
 * ring, so the methods that move one must move the other.
 */
#include "zipcore/bit_bucket_stream.h"

#include <algorithm>
#include <cstring>

#include "zipcore/archive_exceptions.h"

namespace kelvane {

// ringSize_ must stay declared before ring_, whose allocation reads it; a capacity of 4096
// allocates 5120 bytes.
TKzBitBucketStream::TKzBitBucketStream(int32_t capacity)
    : ringSize_((capacity == 4096 || capacity == 8192 || capacity == 32768 ? capacity : 32768) + 1024),
      ring_(new uint8_t[static_cast<size_t>(ringSize_)]) {}

int32_t TKzBitBucketStream::Write(const void* buffer, int32_t count) {
    if (count > ringSize_) throw EKzBBSWriteTooManyBytes(count);
    count = std::max(count, 0);
    const auto* from = static_cast<const uint8_t*>(buffer);
    // Wraps at the ring's end: with ringSize_ 5120, tail_ 5000 and count 300, 120 bytes go to the
    // end, 180 to the start, and tail_ becomes 180.
    const int32_t first = std::min(count, ringSize_ - tail_);
    std::memcpy(ring_.get() + tail_, from, static_cast<size_t>(first));
    std::memcpy(ring_.get(), from + first, static_cast<size_t>(count - first));
    tail_ = (tail_ + count) % ringSize_;
    size_ += count;
    // Writing appends wherever the position was and leaves it at the end, so reading back needs a
    // Seek first.
    position_ = size_;
    readIndex_ = tail_;
    return count;
}

int32_t TKzBitBucketStream::Read(void* buffer, int32_t count) {
    // Seeks keep the position within the ring, so this is what it holds.
    const int64_t held = size_ - position_;
    if (count < 0 || count > ringSize_ || count > held) throw EKzBBSReadTooManyBytes(count);
    auto* to = static_cast<uint8_t*>(buffer);
    const int32_t first = std::min(count, ringSize_ - readIndex_);
    std::memcpy(to, ring_.get() + readIndex_, static_cast<size_t>(first));
    std::memcpy(to + first, ring_.get(), static_cast<size_t>(count - first));
    readIndex_ = (readIndex_ + count) % ringSize_;
    position_ += count;
    return count;
}

int64_t TKzBitBucketStream::Seek(int64_t offset, uint16_t origin) {
    int64_t target = offset;
    if (origin == soFromCurrent) {
        target += position_;
    } else if (origin == soFromEnd) {
        target += size_;
    } else if (origin != soFromBeginning) {
        throw EKzBBSInvalidOrigin();
    }
    if (target <= size_ - ringSize_ || target > size_) throw EKzBBSSeekOutsideBuffer();
    position_ = target;
    // Steps back from tail_; adding ringSize_ keeps the dividend from going negative: tail_ 180
    // and a target 300 before the end give 5000.
    readIndex_ = static_cast<int32_t>((tail_ - (size_ - target) + ringSize_) % ringSize_);
    return target;
}

}  // namespace kelvane
