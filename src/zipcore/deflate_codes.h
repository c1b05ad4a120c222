// The constant tables of RFC 1951 with Deflate64's additions, and the
// decode-table entry of each symbol: shared by Inflate and by the rescue
// decoder, which reads the same streams.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "zipcore/huffman_table.h"
#include "zipcore/inflate.h"

namespace kelvane::deflate_codes {

using namespace huffman;

inline constexpr unsigned kLitLenSymbols = 288;   // 286 and 287 exist only in fixed blocks
inline constexpr unsigned kDistSymbols = 32;      // 30 and 31: Deflate64's, else only in fixed blocks
inline constexpr unsigned kMaxLitLenCodes = 286;  // most a dynamic block may declare
inline constexpr unsigned kPrecodeSymbols = 19;
inline constexpr unsigned kMaxMatch = 258;        // Deflate's longest; Deflate64 reaches further with code 285

inline constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::array<uint16_t, kDistSymbols> kDistBase = {
    1,    2,    3,    4,    5,    7,    9,    13,   17,    25,    33,    49,    65,    97,    129,   193,
    257,  385,  513,  769,  1025, 1537, 2049, 3073, 4097,  6145,  8193,  12289, 16385, 24577, 32769, 49153};
inline constexpr std::array<uint8_t, kDistSymbols> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                          7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
inline constexpr uint16_t kLongLengthBase = 3;  // code 285 in Deflate64
inline constexpr uint8_t kLongLengthExtra = 16;
static_assert(kLengthBase[28] == kMaxMatch && kLengthExtra[28] == 0, "code 285 is length 258 exactly in Deflate");
static_assert(kLongLengthExtra <= kMaxExtraBits);

// The distance codes and the most extra bits of each variant.
constexpr unsigned DistanceCodes(TInflateVariant v) { return v == TInflateVariant::kDeflate64 ? 32 : 30; }
constexpr unsigned FarthestDistance(TInflateVariant v) {
    const unsigned last = DistanceCodes(v) - 1;
    return kDistBase[last] + (1u << kDistExtra[last]) - 1;
}
static_assert(FarthestDistance(TInflateVariant::kDeflate) == InflateWindow(TInflateVariant::kDeflate) &&
                  FarthestDistance(TInflateVariant::kDeflate64) == InflateWindow(TInflateVariant::kDeflate64),
              "each variant's distances reach its whole window");
constexpr unsigned MostLengthExtra(TInflateVariant v) {
    return v == TInflateVariant::kDeflate64 ? kLongLengthExtra
                                           : *std::max_element(kLengthExtra.begin(), kLengthExtra.end());
}
constexpr unsigned MostDistanceExtra(TInflateVariant v) {
    return *std::max_element(kDistExtra.begin(), kDistExtra.begin() + DistanceCodes(v));
}

// Order in which the code-length code's lengths are sent.
inline constexpr std::array<uint8_t, kPrecodeSymbols> kPrecodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                11, 4,  12, 3, 13, 2, 14, 1, 15};

// The decode-table entry of each symbol: with the number of distance codes,
// all that tells the variants apart once a block's codes are read.
struct TSymbolCodes {
    std::array<uint32_t, kLitLenSymbols> litLen;
    std::array<uint32_t, kDistSymbols> dist;
};

constexpr TSymbolCodes MakeSymbolCodes(TInflateVariant v) {
    TSymbolCodes c{};
    for (uint32_t s = 0; s < 256; ++s) c.litLen[s] = MakeLiteral(static_cast<uint8_t>(s));
    c.litLen[256] = MakeEntry(kEndOfBlock, 0);
    for (uint32_t s = 257; s < 286; ++s) c.litLen[s] = MakeBase(kLengthExtra[s - 257], kLengthBase[s - 257]);
    if (v == TInflateVariant::kDeflate64) c.litLen[285] = MakeBase(kLongLengthExtra, kLongLengthBase);
    c.litLen[286] = c.litLen[287] = kInvalid;
    for (uint32_t s = 0; s < kDistSymbols; ++s) c.dist[s] = MakeBase(kDistExtra[s], kDistBase[s]);
    for (uint32_t s = DistanceCodes(v); s < kDistSymbols; ++s) c.dist[s] = kInvalid;
    return c;
}

inline constexpr std::array<TSymbolCodes, 2> kSymbolCodes = {MakeSymbolCodes(TInflateVariant::kDeflate),
                                                     MakeSymbolCodes(TInflateVariant::kDeflate64)};

inline const TSymbolCodes& CodesOf(TInflateVariant v) { return kSymbolCodes[static_cast<size_t>(v)]; }

// The tables of the fixed codes (RFC 1951, 3.2.6) for a decoder whose
// Tables hold `litLen` and `dist` tables of `litLenBits` and `distBits`
// main bits.
template <class Tables, unsigned litLenBits, unsigned distBits>
Tables BuildFixedTables(const TSymbolCodes& codes) {
    Tables t{};
    std::array<uint8_t, kLitLenSymbols> litLen{};
    std::fill(litLen.begin(), litLen.begin() + 144, 8);
    std::fill(litLen.begin() + 144, litLen.begin() + 256, 9);
    std::fill(litLen.begin() + 256, litLen.begin() + 280, 7);
    std::fill(litLen.begin() + 280, litLen.end(), 8);
    std::array<uint8_t, kDistSymbols> dist{};
    dist.fill(5);
    huffman::BuildDecodeTable(litLen, codes.litLen, litLenBits, t.litLen);
    huffman::BuildDecodeTable(dist, codes.dist, distBits, t.dist);
    return t;
}

inline constexpr auto kPrecodeEntries = [] {
    std::array<uint32_t, kPrecodeSymbols> e{};
    for (uint32_t s = 0; s < kPrecodeSymbols; ++s) e[s] = MakeEntry(0, s);
    return e;
}();

}  // namespace kelvane::deflate_codes
