#include "streams/chunked_copy.h"

#include <vector>

#include "streams/buffered_stream64.h"
#include "streams/stream64.h"

namespace kelvane {

bool WriteZeros(TFileStream64& destination, uint64_t count) {
    // Most calls write no zeros at all (every salvaged entry makes one), so
    // the buffer is never larger than the count.
    const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(count, kCopyChunkSize)));
    return ForEachChunk(count, [&](int32_t n) { destination.Write(zeros.data(), n); });
}

bool CopyStreamPrefix(TFileBufferedStream64& source, TFileStream64& destination, uint64_t count) {
    std::vector<uint8_t> chunk(kCopyChunkSize);
    return ForEachChunk(count, [&](int32_t n) { destination.Write(chunk.data(), source.Read(chunk.data(), n)); });
}

}  // namespace kelvane
