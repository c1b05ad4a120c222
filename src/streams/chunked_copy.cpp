#include "streams/chunked_copy.h"

#include <array>

#include "streams/buffered_stream64.h"
#include "streams/stream64.h"

namespace kelvane {

namespace {

// Never written. Not const on purpose: a const one would sit in the program
// file as a megabyte of zeros, this one costs no page until a write reads it.
std::array<uint8_t, kCopyChunkSize> zeroChunk;

// Shorter copies go through the buffer: a file-to-file copy costs system
// calls of its own, more than a small entry's bytes cost as part of the
// gathered writes around them.
constexpr int32_t kLeastDirectCopy = 64 << 10;

}  // namespace

bool WriteZeros(TFileStream64& destination, int64_t count, const TCopyWatch& watch) {
    return ForEachChunk(count, watch, [&](int32_t n) { destination.Write(zeroChunk.data(), n); });
}

int32_t WriteFromSource(TFileBufferedStream64& source, TFileStream64& destination, int32_t count) {
    const int64_t direct = count >= kLeastDirectCopy ? source.CopyDirect(destination, count) : 0;
    if (direct == count) return count;
    const int64_t start = source.Position();
    source.SetPosition(start + direct);
    const std::span<const uint8_t> bytes = source.Peek(static_cast<uint32_t>(count - direct));
    const auto take = static_cast<int32_t>(std::min<size_t>(bytes.size(), static_cast<size_t>(count - direct)));
    destination.Write(bytes.data(), take);
    source.SetPosition(start);
    return static_cast<int32_t>(direct) + take;
}

bool CopyStreamPrefix(TFileBufferedStream64& source, TFileStream64& destination, int64_t count,
                      const TCopyWatch& watch) {
    return ForEachChunk(count, watch,
                        [&](int32_t n) { source.Seek64(WriteFromSource(source, destination, n), soFromCurrent); });
}

}  // namespace kelvane
