#include "engine/signature_search.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "streams/buffered_stream64.h"
#include "zipformat/zip_records.h"

namespace kelvane {

namespace {

bool IsOneOf(uint32_t value, std::span<const uint32_t> signatures) {
    return std::find(signatures.begin(), signatures.end(), value) != signatures.end();
}

// Every signature begins with "PK": on random data a "P" comes every 256
// bytes, but a "PK" only every 64 KiB, so the vector loops look for the pair
// and leave the rest to the full check. Each kernel returns the offset
// within `bytes` of the first signature that starts before `end`
// (end + 3 <= bytes.size()), or -1; a vector loop may read up to one byte
// past its last candidate, which the 3 bytes behind `end` allow.

// Checks the "PK" pairs marked in `pairs` (bit n: offset at + n), in order.
int64_t FirstSignatureAmong(const uint8_t* base, size_t at, uint64_t pairs, std::span<const uint32_t> signatures) {
    for (; pairs != 0; pairs &= pairs - 1) {
        const size_t offset = at + static_cast<size_t>(__builtin_ctzll(pairs));
        if (IsOneOf(LoadLe32(base + offset), signatures)) return static_cast<int64_t>(offset);
    }
    return -1;
}

int64_t FindPortable(const uint8_t* base, size_t from, size_t end, std::span<const uint32_t> signatures) {
    for (size_t i = from; i < end; ++i) {
        if (base[i] == 'P' && IsOneOf(LoadLe32(base + i), signatures)) return static_cast<int64_t>(i);
    }
    return -1;
}

#if defined(__x86_64__)

int64_t FindSse2(const uint8_t* base, size_t end, std::span<const uint32_t> signatures) {
    const __m128i p = _mm_set1_epi8('P');
    const __m128i k = _mm_set1_epi8('K');
    size_t i = 0;
    for (; i + 16 <= end; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + 1));
        const auto pairs = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, p), _mm_cmpeq_epi8(next, k))));
        if (pairs == 0) continue;
        if (const int64_t hit = FirstSignatureAmong(base, i, pairs, signatures); hit >= 0) return hit;
    }
    return FindPortable(base, i, end, signatures);
}

// Bit n set: a "PK" pair at offset n of the 32 at `q`.
__attribute__((target("avx2"))) inline uint32_t PairsAvx2(const uint8_t* q) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    return static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('P')), _mm256_cmpeq_epi8(next, _mm256_set1_epi8('K')))));
}

__attribute__((target("avx2"))) int64_t FindAvx2(const uint8_t* base, size_t end,
                                                 std::span<const uint32_t> signatures) {
    size_t i = 0;
    // 64 candidates a step, their masks joined, so that one test decides for all.
    for (; i + 64 <= end; i += 64) {
        const uint64_t pairs = PairsAvx2(base + i) | (uint64_t{PairsAvx2(base + i + 32)} << 32);
        if (pairs == 0) continue;
        if (const int64_t hit = FirstSignatureAmong(base, i, pairs, signatures); hit >= 0) return hit;
    }
    const int64_t rest = FindSse2(base + i, end - i, signatures);
    return rest < 0 ? -1 : rest + static_cast<int64_t>(i);
}

#endif

using TKernelFunction = int64_t (*)(const uint8_t* base, size_t end, std::span<const uint32_t> signatures);

TKernelFunction KernelFunction(TScanKernel kernel) {
    switch (kernel) {
#if defined(__x86_64__)
        case TScanKernel::kAvx2:
            return FindAvx2;
        case TScanKernel::kSse2:
            return FindSse2;
#endif
        default:
            return [](const uint8_t* base, size_t end, std::span<const uint32_t> signatures) {
                return FindPortable(base, 0, end, signatures);
            };
    }
}

// The fastest kernel this processor runs, chosen once.
TKernelFunction BestKernel() {
    static const TKernelFunction best = KernelFunction(AvailableScanKernels().back());
    return best;
}

}  // namespace

std::vector<TScanKernel> AvailableScanKernels() {
    std::vector<TScanKernel> kernels = {TScanKernel::kPortable};
#if defined(__x86_64__)
    kernels.push_back(TScanKernel::kSse2);  // every x86-64 processor has it
    if (__builtin_cpu_supports("avx2")) kernels.push_back(TScanKernel::kAvx2);
#endif
    return kernels;
}

int64_t FindSignature(std::span<const uint8_t> bytes, size_t end, std::span<const uint32_t> signatures,
                      TScanKernel kernel) {
    return KernelFunction(kernel)(bytes.data(), end, signatures);
}

bool SeekNextSignature(TFileBufferedStream64& stream, std::span<const uint32_t> signatures, int64_t limit) {
    const int64_t lastStart = stream.FileSize() - 4;  // the last offset with 4 bytes behind it
    int64_t position = stream.Position();
    while (position < limit && position <= lastStart) {
        const std::span<const uint8_t> bytes = stream.Peek(4);
        if (bytes.size() < 4) break;
        // Candidates in this span: those with all 4 bytes buffered, below the limit.
        const auto candidates =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bytes.size()) - 3, limit - position));
        const int64_t hit = BestKernel()(bytes.data(), candidates, signatures);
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
