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
//
// Unreadable sectors: a setup file on a failing disk still holds entries
// worth saving, so an I/O error does not end the reading. The stream narrows
// the failure down to its bad sectors (4 KiB blocks first, then the 512-byte
// sectors of each failing block), delivers them as zeros and remembers them:
// later reads get zeros at once instead of making the disk retry for seconds
// again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/file_reader.h"
#include "streams/range_set.h"
#include "streams/stream64.h"

namespace kelvane {

// The capacity a repair reads its damaged file with. Scans and copies take
// the buffer a step at a time from its start, so more would only cost page
// faults and cache misses: 4 MiB measured faster than 32 MiB on every case.
inline constexpr uint32_t kRepairBufferCapacity = 4u << 20;

class TFileBufferedStream64 : public TStream64 {
public:
    // Hears each newly found unreadable range, merged with the known ones it
    // touches: [start, end), 512-byte aligned except where the file ends.
    using TUnreadableHandler = std::function<void(int64_t start, int64_t end)>;

    // Opens `fileName` for reading, sharing it with readers only, and fills
    // the buffer from offset 0; all reads go through `reader`, which must
    // outlive the stream. Raises
    // EFOpenError, EOutOfMemory, or EReadError for a failure other than an
    // I/O error (the device gone, the file cut shorter than its size).
    TFileBufferedStream64(const std::string& fileName, uint32_t capacity,
                          const TFileReader& reader = SystemFileReader());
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

    // Copies up to `count` bytes from the position into `destination`'s file
    // at its position, file to file inside the system where the reader and
    // the file systems can; returns how many, and moves the destination past
    // them but not this stream. A copy of gigabytes then costs one pass over
    // the bytes instead of a read and a write. Returns 0 for bytes known to
    // be unreadable, and stops short on any failure, of either file: the
    // caller goes on through the buffer, which finds and records bad sectors
    // and write errors as it always does.
    int64_t CopyDirect(THandleStream64& destination, int64_t count);

    const std::string& FileName() const { return fileName_; }
    // Size(), without its three seeks: searches ask for it at every hit.
    int64_t FileSize() const { return fileSize_; }

    // One positional read from the file past the buffer, as TFileReader's
    // ReadAt: it moves nothing and records nothing, so other threads may
    // call it while this stream is in use.
    int64_t ReadAtDirect(void* buffer, int64_t count, int64_t offset) const {
        return reader_->ReadAt(handle_.Get(), buffer, count, offset);
    }

    // Replaces the handler and tells it at once of every range found so far,
    // the construction's own reading included.
    void SetUnreadableHandler(TUnreadableHandler handler);
    // True when any byte of [start, end) was found unreadable so far.
    bool TouchesUnreadable(int64_t start, int64_t end) const { return unreadable_.Touches(start, end); }
    int64_t UnreadableBytes() const { return unreadable_.Bytes(); }

private:
    int32_t CopyFromBuffer(uint8_t* destination, int64_t count);
    // Reads on until at least `bytes` of the window (and at least one more
    // step) are held.
    void FillUpTo(int64_t bytes, int64_t step = kFillStep);
    // Puts the file bytes [offset, end) of the window into the buffer: known
    // unreadable ones as zeros without asking the disk, the rest read.
    void Load(int64_t offset, int64_t end);
    // Reads `length` bytes at `offset`; returns the count read before an I/O
    // error (`length` when none). Raises EReadError for any other failure.
    int64_t ReadUntilIoError(int64_t offset, int64_t length, uint8_t* destination);
    // After an I/O error at `offset` while reading up to `end`: reads on
    // block by block, and sector by sector through failing blocks, up to the
    // first readable block after the failing ones. That may lie past `end`
    // when the bad run goes on. Returns how far the window is loaded, at
    // most `end`.
    int64_t ProbeFrom(int64_t offset, int64_t end);
    void MarkUnreadable(int64_t start, int64_t end);
    uint8_t* BufferAt(int64_t offset) const { return buffer_.get() + (offset - bufferStart_); }
    // Moves the window to start at the position; nothing is read yet.
    void RefillAtPosition();

    static constexpr int64_t kFillStep = 256 << 10;
    static constexpr int64_t kFirstReadStep = 16 << 10;
    // After a failed read the bad sectors are looked for in blocks of a
    // memory page, then sector by sector inside each failing block.
    static constexpr int64_t kProbeBlock = 4096;
    static constexpr int64_t kSectorSize = 512;

    std::string fileName_;
    const TFileReader* reader_;
    TFileHandle handle_;
    // Pages straight from the system: nothing is committed until a fill
    // touches it, and the whole block goes back at once.
    struct TPageRelease {
        size_t bytes;
        void operator()(uint8_t* pages) const;
    };
    std::unique_ptr<uint8_t, TPageRelease> buffer_;
    int64_t bufferLength_ = 0;
    int64_t filled_ = 0;
    int64_t bufferStart_ = 0;
    uint32_t capacity_;
    int64_t fileSize_ = 0;
    int64_t position_ = 0;
    TRangeSet unreadable_;
    TUnreadableHandler unreadableHandler_;
};

// Puts the stream back where it stood when the scope is left, by a return or
// an exception, so that a read on the side never moves the scan. A seek of
// this stream only sets its position, so the destructor cannot fail.
class TKeptPosition {
public:
    explicit TKeptPosition(TFileBufferedStream64& stream) : stream_(stream), position_(stream.Position()) {}
    ~TKeptPosition() { stream_.SetPosition(position_); }
    TKeptPosition(const TKeptPosition&) = delete;
    TKeptPosition& operator=(const TKeptPosition&) = delete;

private:
    TFileBufferedStream64& stream_;
    int64_t position_;
};

}  // namespace kelvane
