#include "streams/buffered_stream64.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"
#include "platform/file_handle.h"

namespace kelvane {

namespace {

// The first multiple of `unit` after `offset` (offset >= 0).
int64_t NextBoundary(int64_t offset, int64_t unit) { return (offset / unit + 1) * unit; }

}  // namespace

TFileBufferedStream64::TFileBufferedStream64(const std::string& fileName, uint32_t capacity,
                                             const TFileReader& reader)
    : fileName_(fileName),
      reader_(&reader),
      handle_(TFileHandle::Open(fileName, fmOpenRead | fmShareDenyWrite)),
      capacity_(capacity) {
    fileSize_ = std::max<int64_t>(FileSizeOf(handle_.Get()), 0);
    // The scans read the file front to back; let the kernel read ahead.
    posix_fadvise(handle_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    void* pages = capacity == 0 ? nullptr
                                : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw EOutOfMemory();
    buffer_ = std::unique_ptr<uint8_t, PageRelease>(static_cast<uint8_t*>(pages), PageRelease{capacity});
    bufferLength_ = std::min<int64_t>(capacity_, fileSize_);
    // A file that fits is read whole now, and never again.
    if (fileSize_ <= capacity_) FillUpTo(bufferLength_);
}

TFileBufferedStream64::~TFileBufferedStream64() = default;

void TFileBufferedStream64::PageRelease::operator()(uint8_t* pages) const { munmap(pages, bytes); }

void TFileBufferedStream64::SetSize(int32_t newSize) { SetSize64(newSize); }

void TFileBufferedStream64::SetSize64(int64_t newSize) { fileSize_ = newSize; }

int32_t TFileBufferedStream64::Write(const void*, int32_t) { return 0; }

int64_t TFileBufferedStream64::Seek64(int64_t offset, uint16_t origin) {
    position_ = SeekedPosition(position_, fileSize_, offset, origin);
    return position_;
}

void TFileBufferedStream64::FillUpTo(int64_t bytes, int64_t step) {
    const int64_t target = std::min(bufferLength_, std::max(bytes, std::min(filled_ + step, bufferLength_)));
    if (target <= filled_) return;
    Load(bufferStart_ + filled_, bufferStart_ + target);
    filled_ = target;
}

void TFileBufferedStream64::Load(int64_t offset, int64_t end) {
    while (offset < end) {
        const TByteRange known = unreadable_.After(offset);
        if (known.start <= offset) {
            const int64_t stop = std::min(known.end, end);
            std::memset(BufferAt(offset), 0, static_cast<size_t>(stop - offset));
            offset = stop;
            continue;
        }
        const int64_t stop = std::min(known.start, end);
        const int64_t got = ReadUntilIoError(offset, stop - offset, BufferAt(offset));
        offset = got == stop - offset ? stop : ProbeFrom(offset + got, stop);
    }
}

int64_t TFileBufferedStream64::ReadUntilIoError(int64_t offset, int64_t length, uint8_t* destination) {
    int64_t done = 0;
    while (done < length) {
        const int64_t n = reader_->ReadAt(handle_.Get(), destination + done, length - done, offset + done);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) break;
        throw EReadError();  // the file was cut short after its size was taken, or the device is gone
    }
    return done;
}

int64_t TFileBufferedStream64::ProbeFrom(int64_t offset, int64_t end) {
    // Blocks past `end` are read only to see where the bad run ends.
    std::array<uint8_t, kProbeBlock> scratch;
    const int64_t limit = std::min(fileSize_, unreadable_.After(offset).start);
    int64_t runStart = -1;  // the open run of unreadable sectors, if any
    const auto closeRun = [&](int64_t at) {
        if (runStart >= 0) MarkUnreadable(runStart, at);
        runStart = -1;
    };
    bool failed = false;
    int64_t at = offset;
    while (at < limit && (at < end || runStart >= 0)) {
        const int64_t blockEnd = std::min({NextBoundary(at, kProbeBlock), limit, at < end ? end : limit});
        uint8_t* block = at < end ? BufferAt(at) : scratch.data();
        if (ReadUntilIoError(at, blockEnd - at, block) == blockEnd - at) {
            closeRun(at);
            at = blockEnd;
            if (failed) break;
            continue;
        }
        failed = true;
        for (int64_t sector = at; sector < blockEnd;) {
            const int64_t sectorEnd = std::min(NextBoundary(sector, kSectorSize), blockEnd);
            uint8_t* bytes = block + (sector - at);
            if (ReadUntilIoError(sector, sectorEnd - sector, bytes) == sectorEnd - sector) {
                closeRun(sector);
            } else {
                std::memset(bytes, 0, static_cast<size_t>(sectorEnd - sector));
                // A sector fails as a whole, even where this read began inside it.
                if (runStart < 0) runStart = sector / kSectorSize * kSectorSize;
            }
            sector = sectorEnd;
        }
        at = blockEnd;
    }
    closeRun(at);
    return std::min(at, end);
}

void TFileBufferedStream64::MarkUnreadable(int64_t start, int64_t end) {
    const TByteRange merged = unreadable_.Add(start, end);
    if (unreadableHandler_) unreadableHandler_(merged.start, merged.end);
}

void TFileBufferedStream64::SetUnreadableHandler(TUnreadableHandler handler) {
    unreadableHandler_ = std::move(handler);
    if (unreadableHandler_) unreadable_.ForEach([this](TByteRange r) { unreadableHandler_(r.start, r.end); });
}

void TFileBufferedStream64::RefillAtPosition() {
    bufferStart_ = position_;
    bufferLength_ = std::min<int64_t>(capacity_, fileSize_ - position_);
    filled_ = 0;
}

int32_t TFileBufferedStream64::CopyFromBuffer(uint8_t* destination, int64_t count) {
    if (position_ < 0 || count < 0) return 0;
    const int64_t remaining = fileSize_ - position_;
    if (remaining <= 0) return 0;
    count = std::min(count, remaining);
    if (!buffer_ || position_ < bufferStart_ || position_ >= bufferStart_ + bufferLength_) return 0;
    count = std::min(count, bufferStart_ + bufferLength_ - position_);
    // Only what is not held yet is read, in a step that grows with what the
    // window holds: a header read where a jump landed takes a few KiB, not a
    // step of the entry data behind it, which is then copied file to file or
    // jumped over; reading on soon takes whole steps.
    if (position_ - bufferStart_ + count > filled_) {
        FillUpTo(position_ - bufferStart_ + count, std::clamp(filled_, kFirstReadStep, kFillStep));
    }
    std::memcpy(destination, buffer_.get() + (position_ - bufferStart_), static_cast<size_t>(count));
    position_ += count;
    return static_cast<int32_t>(count);
}

int32_t TFileBufferedStream64::Read(void* buffer, int32_t count) {
    if (position_ < 0 || count < 0) return 0;
    const int64_t remaining = fileSize_ - position_;
    if (remaining <= 0) return 0;
    const int64_t wanted = std::min<int64_t>(count, remaining);
    auto* destination = static_cast<uint8_t*>(buffer);
    int64_t delivered = CopyFromBuffer(destination, wanted);
    while (delivered < wanted) {
        RefillAtPosition();
        const int32_t copied = CopyFromBuffer(destination + delivered, wanted - delivered);
        if (copied == 0) break;  // only a buffer of capacity 0 gets here
        delivered += copied;
    }
    return static_cast<int32_t>(delivered);
}

std::span<const uint8_t> TFileBufferedStream64::Peek(uint32_t atLeast) {
    if (position_ < 0 || position_ >= fileSize_) return {};
    const int64_t wanted = std::min<int64_t>(atLeast, fileSize_ - position_);
    const bool inFilled = position_ >= bufferStart_ && position_ + wanted <= bufferStart_ + filled_;
    if (!inFilled) {
        // Start over at the position rather than extend: a scan then keeps
        // reusing the same few cache-warm steps of the buffer.
        RefillAtPosition();
        FillUpTo(wanted);
    }
    const int64_t available = std::min(bufferStart_ + filled_, fileSize_) - position_;
    return {buffer_.get() + (position_ - bufferStart_), static_cast<size_t>(std::max<int64_t>(available, 0))};
}

int64_t TFileBufferedStream64::CopyDirect(THandleStream64& destination, int64_t count) {
    if (position_ < 0) return 0;
    count = std::min(count, fileSize_ - position_);
    if (count <= 0 || unreadable_.Touches(position_, position_ + count)) return 0;
    destination.Flush();
    const int64_t at = destination.Position();
    int64_t copied = 0;
    while (copied < count) {
        const int64_t n = reader_->CopyAt(handle_.Get(), position_ + copied, count - copied, destination.Handle(), at + copied);
        if (n <= 0) break;
        copied += n;
    }
    if (copied > 0) destination.Seek64(at + copied, soFromBeginning);
    return copied;
}

}  // namespace kelvane
