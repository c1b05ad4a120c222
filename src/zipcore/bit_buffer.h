// The bit buffer of the fast decoding loops: up to 63 bits of the input in
// a register, least significant first, topped up from memory without a
// branch, and dropped an entry of a decode table at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "zipcore/huffman_table.h"

namespace kelvane::bit_buffer {

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Tops the bit buffer up to at least kRefillBits from the 8 bytes at `in`,
// without a branch. Whole bytes are counted in; the bits of the next byte
// that land above `count` are the ones the next load puts there again, so
// a refill of a buffer already full changes nothing.
inline constexpr unsigned kRefillBits = 56;
inline void Refill(uint64_t& bits, unsigned& count, const uint8_t*& in) {
    bits |= LoadLittleEndian64(in) << count;
    in += (63 - count) >> 3;
    count |= kRefillBits;
}

// Drops an entry's bits, a base's extra bits with them.
inline void Consume(uint64_t& bits, unsigned& count, uint32_t e) {
    bits >>= huffman::EntryBits(e);
    count -= huffman::EntryBits(e);
}

// The sub-table entry a link leads to, the link's main-table bits dropped.
inline uint32_t FollowLink(const uint32_t* table, unsigned mainBits, uint32_t link, uint64_t& bits,
                           unsigned& count) {
    bits >>= mainBits;
    count -= mainBits;
    return table[huffman::EntryValue(link) + (bits & ((uint64_t{1} << huffman::LinkWidth(link)) - 1))];
}

}  // namespace kelvane::bit_buffer
