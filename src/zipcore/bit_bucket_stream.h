// TKzBitBucketStream: swallows everything written to it and keeps only a
// ring of the latest bytes, which can be read back. The output of an archive
// entry test (decode without keeping the result).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/stream.h"

namespace kelvane {

class TKzBitBucketStream : public TStream {
public:
    // Keeps 4096, 8192 or 32768 bytes (any other capacity means 32768),
    // plus 1024 bytes of margin.
    explicit TKzBitBucketStream(int32_t capacity);

    // Raises EKzBBSWriteTooManyBytes for more than the ring holds.
    int32_t Write(const void* buffer, int32_t count) override;
    // Delivers exactly `count` bytes or raises EKzBBSReadTooManyBytes.
    int32_t Read(void* buffer, int32_t count) override;
    // Only to positions the ring still holds (EKzBBSSeekOutsideBuffer);
    // EKzBBSInvalidOrigin for an unknown origin.
    int64_t Seek(int64_t offset, uint16_t origin) override;

private:
    int32_t ringSize_;
    std::unique_ptr<uint8_t[]> ring_;
    int32_t readIndex_ = 0;  // ring offset of the byte at the position
    int64_t position_ = 0;
    int64_t size_ = 0;
    int32_t tail_ = 0;       // ring offset where the next written byte goes
};

}  // namespace kelvane
