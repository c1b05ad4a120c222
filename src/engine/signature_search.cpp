#include "engine/signature_search.h"

#include <algorithm>
#include <cstring>

#include "streams/buffered_stream64.h"
#include "zipformat/zip_records.h"

namespace kelvane {

namespace {

bool IsOneOf(uint32_t value, std::span<const uint32_t> signatures) {
    return std::find(signatures.begin(), signatures.end(), value) != signatures.end();
}

// Offset within `bytes` of the first signature that starts before `end`
// (end + 3 <= bytes.size()), or -1. Every signature begins with 'P', so
// memchr does the walking.
int64_t FindInBytes(std::span<const uint8_t> bytes, size_t end, std::span<const uint32_t> signatures) {
    const uint8_t* base = bytes.data();
    const uint8_t* p = base;
    const uint8_t* stop = base + end;
    while (p < stop) {
        p = static_cast<const uint8_t*>(std::memchr(p, 'P', static_cast<size_t>(stop - p)));
        if (p == nullptr) return -1;
        if (IsOneOf(LoadLe32(p), signatures)) return p - base;
        ++p;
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
