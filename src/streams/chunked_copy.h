// Copies of any length in constant memory, one 1 MiB buffer per call. They
// report failure by their result; the destination stream remembers a short
// write on its own (THandleStream64::WriteError).
#pragma once

#include <algorithm>
#include <cstdint>

namespace kelvane {

class TFileBufferedStream64;
class TFileStream64;

inline constexpr int32_t kCopyChunkSize = 1 << 20;

// Runs `step(n)` for each whole chunk of `count` and then for the rest.
// False when a step raised, true otherwise.
template <typename ChunkStep>
bool ForEachChunk(uint64_t count, ChunkStep step) {
    try {
        for (uint64_t left = count; left > 0;) {
            const auto n = static_cast<int32_t>(std::min<uint64_t>(left, kCopyChunkSize));
            step(n);
            left -= static_cast<uint64_t>(n);
        }
    } catch (...) {
        return false;
    }
    return true;
}

// Writes `count` zero bytes. True at the end; false when a write raised.
bool WriteZeros(TFileStream64& destination, uint64_t count);

// Copies `count` bytes from the source's current position. True at the end;
// false after an exception such as "Stream read error".
bool CopyStreamPrefix(TFileBufferedStream64& source, TFileStream64& destination, uint64_t count);

}  // namespace kelvane
