// The copy of a match by the fast decoding loops: in chunks that may write
// past its end, into room the caller keeps free.
#pragma once

#include <cstdint>
#include <cstring>

namespace kelvane::match_copy {

// Matches are copied in chunks of kCopyChunk bytes, at least
// kChunksFirst of them whatever the length: most matches are short, and a
// fixed first copy spares them a loop whose end is hard to predict. A copy
// may thus write up to kCopyReach - 1 bytes past its match, into room the
// caller keeps for it.
inline constexpr unsigned kCopyChunk = 16;
inline constexpr unsigned kChunksFirst = 2;
inline constexpr unsigned kCopyReach = kCopyChunk * kChunksFirst;

// Copies `length` bytes from `distance` back, `kChunk` bytes at a time.
// Each chunk reads only bytes already written when distance >= kChunk, so
// overlapping matches repeat correctly.
template <unsigned kChunk>
inline void CopyInChunks(uint8_t* out, const uint8_t* from, unsigned length) {
    uint8_t* const end = out + length;
    do {
        std::memcpy(out, from, kChunk);
        out += kChunk;
        from += kChunk;
    } while (out < end);
}

// A run of one byte, a word at a time.
inline void FillRun(uint8_t* out, uint8_t byte, unsigned length) {
    const uint64_t word = byte * 0x0101010101010101u;
    for (unsigned done = 0; done < length; done += 8) std::memcpy(out + done, &word, 8);
}

// Copies a match inside the output: `distance` bytes back from `out` are
// its own. May write up to kCopyReach - 1 bytes past the match.
inline void CopyMatch(uint8_t* out, unsigned distance, unsigned length) {
    const uint8_t* from = out - distance;
    if (distance >= kCopyChunk) {
        for (unsigned i = 0; i < kChunksFirst; ++i) std::memcpy(out + i * kCopyChunk, from + i * kCopyChunk, kCopyChunk);
        if (length > kCopyReach) CopyInChunks<kCopyChunk>(out + kCopyReach, from + kCopyReach, length - kCopyReach);
    } else if (distance >= 8) {
        CopyInChunks<8>(out, from, length);
    } else if (distance == 1) {
        FillRun(out, *from, length);
    } else {
        for (unsigned i = 0; i < length; ++i) out[i] = from[i];
    }
}

}  // namespace kelvane::match_copy
