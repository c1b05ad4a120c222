// The read-only stream over the damaged file. Repair scans probe every byte
// position and hop back and forth by a few bytes around each record; one
// large buffer serves all of that from memory.
//
// Invariants: the buffer stands for the file bytes [bufferStart_,
// bufferStart_ + bufferLength_), bufferLength_ <= capacity_, and holds the
// first filled_ of them; the rest is read in steps as it is needed, so a
// scan touches a few cache-warm steps instead of a whole cold buffer. The
// file size is taken once, at construction. Positions before 0 or past the
// end are accepted and read nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "streams/stream64.h"

namespace kelvane {

class TFileBufferedStream64 : public TStream64 {
public:
    // Opens `fileName` for reading, sharing it with readers only, and fills
    // the buffer from offset 0. Raises EFOpenError, EOutOfMemory or EReadError.
    TFileBufferedStream64(const std::string& fileName, uint32_t capacity);
    ~TFileBufferedStream64() override;
    TFileBufferedStream64(const TFileBufferedStream64&) = delete;
    TFileBufferedStream64& operator=(const TFileBufferedStream64&) = delete;

    void SetSize(int32_t newSize) override;
    // Records a new file size; the file itself is not touched.
    void SetSize64(int64_t newSize) override;
    int32_t Read(void* buffer, int32_t count) override;
    // Writes nothing.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek64(int64_t offset, uint16_t origin) override;

    // Buffered bytes from the position on, without copying them: at least
    // `atLeast` of them unless the file ends first (then all that is left),
    // often more. Empty at or past the end and before the start. The
    // position does not move.
    std::span<const uint8_t> Peek(uint32_t atLeast);

    const std::string& FileName() const { return fileName_; }

private:
    int32_t CopyFromBuffer(uint8_t* destination, int64_t count);
    // Reads on until at least `bytes` of the window (and at least one more
    // step) are held; raises EReadError when the file cannot deliver them.
    void FillUpTo(int64_t bytes);
    // Moves the window to start at the position; nothing is read yet.
    void RefillAtPosition();

    static constexpr int64_t kFillStep = 256 << 10;

    std::string fileName_;
    int handle_ = -1;
    // Pages straight from the system: nothing is committed until a fill
    // touches it, and the whole block goes back at once.
    struct PageRelease {
        size_t bytes;
        void operator()(uint8_t* pages) const;
    };
    std::unique_ptr<uint8_t, PageRelease> buffer_;
    int64_t bufferLength_ = 0;
    int64_t filled_ = 0;
    int64_t bufferStart_ = 0;
    uint32_t capacity_;
    int64_t fileSize_ = 0;
    int64_t position_ = 0;
};

}  // namespace kelvane
