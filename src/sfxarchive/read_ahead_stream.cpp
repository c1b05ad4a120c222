/*
 * Serves reads from a single buffer that is refilled at the current position, while large
 * remainders go straight to the caller's memory. Seeking only changes a number, so the buffer
 * stays useful after short jumps.
 */
#include "sfxarchive/read_ahead_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvane {

TReadAheadStream::TReadAheadStream(const std::string& fileName, uint16_t mode)
    : handle_(TFileHandle::Open(fileName, mode)),
      size_(FileSizeOf(handle_.Get())),
      buffer_(std::make_unique<uint8_t[]>(kCapacity)) {}

int32_t TReadAheadStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0) return 0;
    auto* destination = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t wanted = count - done;
        // With 100 bytes buffered, a read of 70,000 copies those first, then fetches the other
        // 69,900 directly and leaves the buffer as it was.
        if (!Holds(position_) && wanted >= kCapacity) {
            const int64_t got = ReadAt(destination + done, wanted, position_);
            position_ += got;
            done += got;
            break;
        }
        if (!Holds(position_) && !Fill()) break;
        // The position lies inside the buffer here, so the step is at least one byte and the loop
        // advances.
        const int64_t step = std::min(wanted, bufferStart_ + bufferLength_ - position_);
        std::memcpy(destination + done, buffer_.get() + (position_ - bufferStart_), static_cast<size_t>(step));
        position_ += step;
        done += step;
    }
    return static_cast<int32_t>(done);
}

int32_t TReadAheadStream::Write(const void*, int32_t) { return 0; }

int64_t TReadAheadStream::Seek(int64_t offset, uint16_t origin) {
    const int64_t position = SeekedPosition(position_, size_, offset, origin);
    if (position < 0) return -1;
    position_ = position;
    return position_;
}

bool TReadAheadStream::Fill() {
    bufferStart_ = position_;
    // A failed refill sets the length to 0, so Holds rejects every position and old bytes are not
    // served under the new start.
    bufferLength_ = ReadAt(buffer_.get(), kCapacity, position_);
    return bufferLength_ > 0;
}

int64_t TReadAheadStream::ReadAt(uint8_t* destination, int64_t count, int64_t offset) const {
    int64_t done = 0;
    while (done < count) {
        const ssize_t got = pread(handle_.Get(), destination + done, static_cast<size_t>(count - done), offset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    return done;
}

}  // namespace kelvane
