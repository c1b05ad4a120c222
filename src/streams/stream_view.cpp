/*
 * Presents a byte range of a base stream as a stream with its own position. Reading and copying
 * both park the base's position, seek it to the window start plus the view's position, and pad
 * with zeros whatever the base can't deliver. Seeking changes the view's position alone.
 */
#include "streams/stream_view.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"
#include "streams/buffered_stream64.h"
#include "streams/chunked_copy.h"

namespace kelvane {

// Sizes above INT64_MAX are clamped, so the signed size never turns negative.
TStreamView::TStreamView(TFileBufferedStream64& base, int64_t start, uint64_t size)
    : base_(&base), start_(start), size_(static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX))) {
    const int64_t baseSize = base.Size();
    // With start 100, size 50 and a base of 120 bytes, the base moves to 120; a start at or past
    // the base's end leaves it alone.
    if (start >= 0 && baseSize > start) base.SetPosition(start + std::min(size_, baseSize - start));
}

int32_t TStreamView::Read(void* buffer, int32_t count) {
    if (position_ < 0 || count < 0 || base_ == nullptr) return 0;
    int64_t n = size_ - position_;
    if (n <= 0) return 0;
    n = std::min<int64_t>(n, count);

    int32_t got = 0;
    {
        const TKeptPosition kept(*base_);
        base_->SetPosition(start_ + position_);
        got = base_->Read(buffer, static_cast<int32_t>(n));
    }
    if (got < n) std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(n - got));
    // Advances by n, not got, so the zero-filled bytes count as consumed and the next read
    // continues after them.
    position_ += n;
    return static_cast<int32_t>(n);
}

int32_t TStreamView::Write(const void*, int32_t) { throw EAbstractError(); }

bool TStreamView::TouchesUnreadable() const { return base_ != nullptr && base_->TouchesUnreadable(start_, start_ + size_); }

// Offsets are relative to the window: with start_ 100 and a 120-byte base, [10, 25) ends at 125
// and is reported without asking the base.
bool TStreamView::TouchesUnreadable(uint64_t start, uint64_t end) const {
    if (base_ == nullptr) return true;
    const int64_t from = start_ + static_cast<int64_t>(start);
    const int64_t to = start_ + static_cast<int64_t>(end);
    return to > base_->Size() || base_->TouchesUnreadable(from, to);
}

int64_t TStreamView::Seek(int64_t offset, uint16_t origin) {
    position_ = SeekedPosition(position_, size_, offset, origin);
    return position_;
}

bool TStreamView::CopyToFile(TFileStream64& destination, const TCopyWatch& watch) {
    if (size_ == 0) return false;
    if (position_ < 0) return true;  // reads would deliver nothing
    // Writes file to file or straight from the base's buffer: the same bytes
    // a chunk-by-chunk read would give, with fewer copies. Where the base
    // ends early the rest reads as zeros.
    const TKeptPosition kept(*base_);
    return ForEachChunk(size_ - position_, watch, [&](int32_t n) {
        base_->SetPosition(start_ + position_);
        // If the base supplies 20 bytes of a 50-byte chunk, the other 30 are written as zeros.
        WriteZeros(destination, n - WriteFromSource(*base_, destination, n));
        position_ += n;
    });
}

}  // namespace kelvane
