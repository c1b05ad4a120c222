// A read-only window onto part of a 64-bit stream, seen as a TStream: the
// decompressor reads an entry's compressed bytes through it and the repair
// copies them to the output through it, without loading them.
//
// The window always delivers its full size: where the base stream ends early
// the missing bytes read as zeros. Reading never disturbs the base stream's
// position. Sizes and all arithmetic are 64-bit, so entries of 4 GiB and
// more are covered whole.
#pragma once

#include <cstdint>

#include "platform/stream.h"
#include "streams/chunked_copy.h"
#include "streams/stream64.h"

namespace kelvane {

class TFileBufferedStream64;

class TStreamView : public TStream {
public:
    // Stores the window and, when it starts inside the base stream, moves the
    // base stream's position to the window's end, cut at the base's end:
    // creating the view of an entry's data leaves the damaged file positioned
    // behind that data.
    TStreamView(TFileBufferedStream64& base, int64_t start, uint64_t size);

    int32_t Read(void* buffer, int32_t count) override;
    // A view is read-only: raises EAbstractError.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, uint16_t origin) override;

    // Copies the window from the current position to `destination` in 1 MiB
    // chunks. False, with nothing written, for an empty window; false when a
    // read raised or the watch saw a Stop (the bytes copied so far stay
    // written, and the position stands behind them). Writes are not checked
    // here: the destination remembers a short write itself.
    bool CopyToFile(TFileStream64& destination, const TCopyWatch& watch = {});

    int64_t WindowSize() const { return size_; }
    // Whether any byte of the window was unreadable on disk (and read as zero).
    bool TouchesUnreadable() const;
    // Whether any of the window's bytes [start, end) was unreadable, or lies
    // past the base stream's end: either way it reads as zero.
    bool TouchesUnreadable(uint64_t start, uint64_t end) const;

private:
    TFileBufferedStream64* base_;
    int64_t start_;
    int64_t size_;
    int64_t position_ = 0;
};

}  // namespace kelvane
