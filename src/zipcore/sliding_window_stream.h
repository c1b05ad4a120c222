// TKzSlidingWindowStream: passes every byte written to it on to an
// underlying stream, but keeps the most recent output readable, so that the
// reduced and imploded decoders can copy earlier output back.
//
// The window is five chunks of 8192 bytes; chunk 4 is being filled and the
// stream's end always lies in it, so at least the last 32768 bytes written
// (at most 40959) can be read. When chunk 4 fills up the window shifts: the
// oldest chunk goes to the underlying stream (one absolute seek, one 8192-byte
// write) and is reused as the new chunk 4. At the start the window begins at
// position -32768; positions below 0 read as zeros and are never written.
// FlushWindow, or destruction, writes out the chunks still held.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/stream.h"

namespace kelvane {

class TKzSlidingWindowStream : public TStream {
public:
    static constexpr int32_t kChunkSize = 8192;
    static constexpr int32_t kChunks = 5;
    static constexpr int32_t kMaxTransfer = 32768;  // most one Read or Write moves

    // Moves `underlying` to position 0; it is not owned.
    explicit TKzSlidingWindowStream(TStream& underlying);
    // Writes what is still held, as FlushWindow; an error then cannot be
    // reported, so owners that care call FlushWindow first.
    ~TKzSlidingWindowStream() override;
    TKzSlidingWindowStream(const TKzSlidingWindowStream&) = delete;
    TKzSlidingWindowStream& operator=(const TKzSlidingWindowStream&) = delete;

    // Only at the end of the stream; takes at most kMaxTransfer bytes and
    // returns the count taken.
    int32_t Write(const void* buffer, int32_t count) override;
    // From the current position; at most kMaxTransfer bytes, never past the end.
    int32_t Read(void* buffer, int32_t count) override;
    // Anywhere inside the window.
    int64_t Seek(int64_t offset, uint16_t origin) override;

    // Writes every chunk still held to the underlying stream, once: a failed
    // flush is not repeated.
    void FlushWindow();

private:
    void WriteChunk(int32_t index);
    void ShiftWindow();

    std::array<std::unique_ptr<uint8_t[]>, kChunks> chunks_;
    int64_t windowStart_ = -(kChunks - 1) * int64_t{kChunkSize};  // stream position of chunk 0
    int32_t lastChunkFill_ = 0;                                   // bytes written into chunk 4
    int32_t currentChunk_ = kChunks - 1;                          // the chunk the next read uses
    int32_t positionInChunk_ = 0;
    int32_t positionInWindow_ = (kChunks - 1) * kChunkSize;       // stream position - window start
    int64_t size_ = 0;
    bool dirty_ = false;
    TStream& underlying_;
};

}  // namespace kelvane
