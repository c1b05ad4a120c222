// The archive file as the self-extractor reads it: read-only, its position
// kept here and its size taken once, so that reading a record costs no
// system call at all once its bytes are buffered. Walking a directory of a
// million records, or decoding a million tiny entries, would otherwise
// spend most of its time asking the system where the file position is.
//
// Invariants: the buffer holds the file bytes [bufferStart_, bufferStart_ +
// bufferLength_); reads of a buffer's length or more bypass it. Positions
// before 0 or past the end are accepted and read nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_handle.h"
#include "platform/stream.h"

namespace kelvane {

class TReadAheadStream : public TStream {
public:
    // Opens `fileName` for reading with the sharing bits of `mode`; raises
    // EFOpenError naming the file and the cause.
    TReadAheadStream(const std::string& fileName, uint16_t mode);

    // The count read: fewer at the end of the file or after a failed read.
    int32_t Read(void* buffer, int32_t count) override;
    // Writes nothing: the archive is never written.
    int32_t Write(const void* buffer, int32_t count) override;
    // Sets the position; -1 (and no change) for a position before the file.
    int64_t Seek(int64_t offset, uint16_t origin) override;

private:
    // Enough for a run of directory records or local headers of small
    // entries; the decoder's own reads are of about this size.
    static constexpr int64_t kCapacity = 64 << 10;

    bool Holds(int64_t position) const { return position >= bufferStart_ && position < bufferStart_ + bufferLength_; }
    // Refills the buffer from the position; false when nothing could be read.
    bool Fill();
    // Reads up to `count` bytes at `offset` past interruptions and short
    // reads; the count read.
    int64_t ReadAt(uint8_t* destination, int64_t count, int64_t offset) const;

    TFileHandle handle_;
    int64_t size_;
    int64_t position_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t bufferStart_ = 0;
    int64_t bufferLength_ = 0;
};

}  // namespace kelvane
