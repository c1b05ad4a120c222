/*
 * Keeps a byte vector and one position that reads, writes and seeks share. Transfers are logged
 * with the position before the move and the count asked for, even when fewer bytes or none are
 * moved.
 */
#include "support/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace kelvane::test {

void MemoryStream::SetSize(int64_t newSize) {
    data_.resize(static_cast<size_t>(newSize));
    position_ = std::min(position_, newSize);
}

int32_t MemoryStream::Read(void* buffer, int32_t count) {
    // Seek may leave the position past the end; such a read gets 0 bytes, not a negative count.
    const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(data_.size()) - position_);
    const auto n = static_cast<int32_t>(std::clamp<int64_t>(count, 0, available));
    reads_.push_back({position_, count});
    if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t MemoryStream::Write(const void* buffer, int32_t count) {
    writes_.push_back({position_, count});
    if (count <= 0) return 0;
    const auto end = static_cast<size_t>(position_) + static_cast<size_t>(count);
    // A write past the end fills the gap with zeros: 2 bytes at position 10 of a 4-byte stream
    // make it 12 long.
    if (end > data_.size()) data_.resize(end);
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

int64_t MemoryStream::Seek(int64_t offset, uint16_t origin) {
    const int64_t base = origin == soFromCurrent ? position_ : origin == soFromEnd ? static_cast<int64_t>(data_.size()) : 0;
    // A refused seek leaves the position as it was.
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
}

}  // namespace kelvane::test
