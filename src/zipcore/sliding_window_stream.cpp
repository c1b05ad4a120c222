/*
 * Takes output at the end of the stream, hands it in order to an underlying stream and serves
 * reads of recent bytes from memory alone. Write fills the last chunk and calls ShiftWindow at
 * each chunk border, which passes the oldest chunk to WriteChunk. The current position is held
 * twice, as an offset in the window and as a chunk with an offset inside it, and both forms must
 * change together. After reading back, a caller has to seek to the end before it writes again.
 */
#include "zipcore/sliding_window_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"

namespace kelvane {

static_assert(TKzSlidingWindowStream::kMaxTransfer <= (TKzSlidingWindowStream::kChunks - 1) * TKzSlidingWindowStream::kChunkSize,
              "a write of the largest size shifts out only chunks it does not need");

TKzSlidingWindowStream::TKzSlidingWindowStream(TStream& underlying) : underlying_(underlying) {
    // The trailing parentheses zero the chunks, which is what makes positions before the start
    // read as zeros.
    for (auto& chunk : chunks_) chunk.reset(new uint8_t[kChunkSize]());
    underlying_.Seek(0, soFromBeginning);
}

TKzSlidingWindowStream::~TKzSlidingWindowStream() {
    try {
        FlushWindow();
    } catch (...) {
        // Nothing can report it from here.
    }
}

int32_t TKzSlidingWindowStream::Write(const void* buffer, int32_t count) {
    if (windowStart_ + positionInWindow_ != size_) throw Exception("TKzSlidingWindowStream.Write: Not at end of stream");
    count = std::clamp(count, 0, kMaxTransfer);
    const auto* from = static_cast<const uint8_t*>(buffer);
    // Tops up the last chunk first. With 8000 bytes in it and a count of 10000, the pieces are
    // 192, 8192 and 1616, with a shift before the second and third, and positionInChunk_ ends at
    // 1616.
    int32_t piece = std::min(count, kChunkSize - positionInChunk_);
    std::memcpy(chunks_[kChunks - 1].get() + positionInChunk_, from, static_cast<size_t>(piece));
    dirty_ = true;
    for (int32_t done = piece; done < count; done += piece) {
        ShiftWindow();
        piece = std::min(count - done, kChunkSize);
        std::memcpy(chunks_[kChunks - 1].get(), from + done, static_cast<size_t>(piece));
    }
    positionInChunk_ += piece;
    positionInWindow_ = positionInChunk_ + (kChunks - 1) * kChunkSize;
    currentChunk_ = kChunks - 1;
    lastChunkFill_ = positionInChunk_;
    size_ += count;
    // Shifting as soon as the chunk is full leaves room for at least one byte when the next Write
    // starts.
    if (positionInChunk_ == kChunkSize) ShiftWindow();
    return count;
}

int32_t TKzSlidingWindowStream::Read(void* buffer, int32_t count) {
    const int64_t position = windowStart_ + positionInWindow_;
    count = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(count, size_ - position), 0, kMaxTransfer));
    auto* to = static_cast<uint8_t*>(buffer);
    for (int32_t done = 0; done < count;) {
        const int32_t piece = std::min(count - done, kChunkSize - positionInChunk_);
        std::memcpy(to + done, chunks_[currentChunk_].get() + positionInChunk_, static_cast<size_t>(piece));
        done += piece;
        positionInChunk_ += piece;
        // A read that ends on a border moves to the next chunk, so the position matches what Seek
        // would compute and a Write can follow at the end.
        if (positionInChunk_ == kChunkSize && currentChunk_ < kChunks - 1) {
            ++currentChunk_;
            positionInChunk_ = 0;
        }
    }
    positionInWindow_ = currentChunk_ * kChunkSize + positionInChunk_;
    return count;
}

int64_t TKzSlidingWindowStream::Seek(int64_t offset, uint16_t origin) {
    int64_t target = offset;
    if (origin == soFromCurrent) {
        target += windowStart_ + positionInWindow_;
    } else if (origin == soFromEnd) {
        target += size_;
    } else if (origin != soFromBeginning) {
        throw Exception("TKzSlidingWindowStream.Seek: invalid origin");
    }
    // Bytes before the window have left memory and are not fetched back; the end itself is
    // allowed, since writing resumes there.
    if (target < windowStart_ || target > size_) throw Exception("TKzSlidingWindowStream.Seek: invalid new position");
    positionInWindow_ = static_cast<int32_t>(target - windowStart_);
    currentChunk_ = positionInWindow_ / kChunkSize;
    positionInChunk_ = positionInWindow_ % kChunkSize;
    return target;
}

void TKzSlidingWindowStream::WriteChunk(int32_t index) {
    const int64_t position = windowStart_ + int64_t{index} * kChunkSize;
    // The first four shifts drop only the zero chunks before position 0; the fifth is the first to
    // write.
    if (position < 0) return;
    if (underlying_.Seek(position, soFromBeginning) == -1) {
        throw Exception("TKzSlidingWindowStream.bsWriteChunk: seek failed");
    }
    const int32_t count = index == kChunks - 1 ? lastChunkFill_ : kChunkSize;
    if (underlying_.Write(chunks_[index].get(), count) != count) {
        throw Exception("TKzSlidingWindowStream.bsWriteChunk: write failed");
    }
}

void TKzSlidingWindowStream::ShiftWindow() {
    WriteChunk(0);
    // Only the pointers move. The reused chunk keeps its old bytes, but Read stops at size_ and
    // does not reach them.
    std::rotate(chunks_.begin(), chunks_.begin() + 1, chunks_.end());
    windowStart_ += kChunkSize;
    positionInChunk_ = 0;
    positionInWindow_ = (kChunks - 1) * kChunkSize;
    currentChunk_ = kChunks - 1;
    lastChunkFill_ = 0;
}

void TKzSlidingWindowStream::FlushWindow() {
    if (!dirty_) return;
    // Cleared before writing, so that after a failure the destructor's call returns at once. The
    // window itself stays unchanged, and a later Write makes the held chunks go out again to the
    // same positions.
    dirty_ = false;
    for (int32_t i = 0; i < kChunks; ++i) WriteChunk(i);
}

}  // namespace kelvane
