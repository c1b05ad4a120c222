#include "zipcore/crc32.h"

#include <bit>
#include <cstring>

namespace kelvane {
namespace {

// Slicing by sixteen. Table k advances a byte through k further zero bytes:
// table[k][n] = table[k-1][n] >> 8 XOR table[0][table[k-1][n] & 0xFF]. A
// sixteen-byte step then XORs the running value into the first four bytes and
// looks up every byte in the table for the distance from it to the step's
// end, which is the one-byte step applied sixteen times, rearranged.
constexpr int kSlices = 16;

constexpr auto kSliceTables = [] {
    std::array<std::array<uint32_t, 256>, kSlices> tables{};
    tables[0] = kCrc32Table;
    for (int k = 1; k < kSlices; ++k) {
        for (int n = 0; n < 256; ++n) {
            const uint32_t prev = tables[k - 1][n];
            tables[k][n] = (prev >> 8) ^ kCrc32Table[prev & 0xFF];
        }
    }
    return tables;
}();
static_assert(kSliceTables[0][1] == 0x77073096u);

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline uint32_t Byte(uint64_t word, int index) { return static_cast<uint32_t>(word >> (8 * index)) & 0xFF; }

}  // namespace

void AccumulateCrc32(uint32_t& crc, const void* buffer, size_t length) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t c = crc;
    const auto& t = kSliceTables;
    while (length >= kSlices) {
        const uint64_t lo = LoadLittleEndian64(p) ^ c;
        const uint64_t hi = LoadLittleEndian64(p + 8);
        c = t[15][Byte(lo, 0)] ^ t[14][Byte(lo, 1)] ^ t[13][Byte(lo, 2)] ^ t[12][Byte(lo, 3)] ^
            t[11][Byte(lo, 4)] ^ t[10][Byte(lo, 5)] ^ t[9][Byte(lo, 6)] ^ t[8][Byte(lo, 7)] ^
            t[7][Byte(hi, 0)] ^ t[6][Byte(hi, 1)] ^ t[5][Byte(hi, 2)] ^ t[4][Byte(hi, 3)] ^
            t[3][Byte(hi, 4)] ^ t[2][Byte(hi, 5)] ^ t[1][Byte(hi, 6)] ^ t[0][Byte(hi, 7)];
        p += kSlices;
        length -= kSlices;
    }
    while (length-- > 0) c = AccumulateCrc32Byte(*p++, c);
    crc = c;
}

}  // namespace kelvane
