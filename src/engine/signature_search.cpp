#include "engine/signature_search.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "streams/buffered_stream64.h"
#include "zipformat/zip_records.h"

namespace kelvane {

namespace {

bool IsOneOf(uint32_t value, std::span<const uint32_t> signatures) {
    return std::find(signatures.begin(), signatures.end(), value) != signatures.end();
}

// Offset within `bytes` of the first signature that starts before `end`
// (end + 3 <= bytes.size()), or -1. Every signature begins with "PK": on
// random data a "P" comes every 256 bytes, but a "PK" only every 64 KiB, so
// the vector loop looks for the pair and leaves the rest to the full check.
int64_t FindInBytes(std::span<const uint8_t> bytes, size_t end, std::span<const uint32_t> signatures) {
    const uint8_t* base = bytes.data();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i p = _mm_set1_epi8('P');
    const __m128i k = _mm_set1_epi8('K');
    for (; i + 16 <= end; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + 1));
        auto pairs = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, p), _mm_cmpeq_epi8(next, k))));
        for (; pairs != 0; pairs &= pairs - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(pairs));
            if (IsOneOf(LoadLe32(base + at), signatures)) return static_cast<int64_t>(at);
        }
    }
#endif
    for (; i < end; ++i) {
        if (base[i] == 'P' && IsOneOf(LoadLe32(base + i), signatures)) return static_cast<int64_t>(i);
    }
    return -1;
}

}  // namespace

bool SeekNextSignature(TFileBufferedStream64& stream, std::span<const uint32_t> signatures, int64_t limit) {
    const int64_t lastStart = stream.Size() - 4;  // the last offset with 4 bytes behind it
    int64_t position = stream.Position();
    while (position < limit && position <= lastStart) {
        const std::span<const uint8_t> bytes = stream.Peek(4);
        if (bytes.size() < 4) break;
        // Candidates in this span: those with all 4 bytes buffered, below the limit.
        const auto candidates =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bytes.size()) - 3, limit - position));
        const int64_t hit = FindInBytes(bytes, candidates, signatures);
        if (hit >= 0) {
            stream.SetPosition(position + hit);
            return true;
        }
        position += static_cast<int64_t>(candidates);
        stream.SetPosition(position);
    }
    stream.SetPosition(std::max(stream.Position(), std::min(limit, lastStart + 1)));
    return false;
}

}  // namespace kelvane
