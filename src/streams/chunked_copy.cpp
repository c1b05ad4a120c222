#include "streams/chunked_copy.h"

#include <array>

#include "streams/buffered_stream64.h"
#include "streams/stream64.h"

namespace kelvane {

namespace {

// Never written. Not const on purpose: a const one would sit in the program
// file as a megabyte of zeros, this one costs no page until a write reads it.
std::array<uint8_t, kCopyChunkSize> zeroChunk;

}  // namespace

bool WriteZeros(TFileStream64& destination, int64_t count, const TCopyWatch& watch) {
    return ForEachChunk(count, watch, [&](int32_t n) { destination.Write(zeroChunk.data(), n); });
}

int32_t WriteBuffered(TFileBufferedStream64& source, TFileStream64& destination, int32_t count) {
    const std::span<const uint8_t> bytes = source.Peek(static_cast<uint32_t>(count));
    const auto take = static_cast<int32_t>(std::min<size_t>(bytes.size(), static_cast<size_t>(count)));
    destination.Write(bytes.data(), take);
    return take;
}

bool CopyStreamPrefix(TFileBufferedStream64& source, TFileStream64& destination, int64_t count,
                      const TCopyWatch& watch) {
    return ForEachChunk(count, watch,
                        [&](int32_t n) { source.Seek64(WriteBuffered(source, destination, n), soFromCurrent); });
}

}  // namespace kelvane
