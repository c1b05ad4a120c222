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

// Variable shifts and masks take one instruction each with BMI2 (no count
// register to load first), a bit-field extract one with BMI1, and the fast
// loops are made of little else.
inline bool BitManipulationAvailable() {
    static const bool available = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    return available;
}

// The main-table index of the symbol after literal `e`, from the bits as
// they stand before `e` is dropped: one bit-field extract where the
// processor has it (see the literal entry's layout). This and the next
// helper say the instruction in assembly: the compiler's built-ins for it
// are refused in a function not built for BMI, and the generic loops are
// instantiated from the same bodies.
template <bool kBextr, unsigned kMainBits>
inline uint64_t IndexAfterLiteral(uint64_t bits, uint32_t e) {
    if constexpr (kBextr) {
        uint64_t index;
        asm("bextr %2, %1, %0" : "=r"(index) : "r"(bits), "r"(uint64_t{e}));
        return index;
    } else {
        return (bits >> huffman::EntryBits(e)) & ((uint64_t{1} << kMainBits) - 1);
    }
}

// The entry's bits of `bits`: one BZHI where the processor has it, which
// takes its count from the entry's low byte as it stands.
template <bool kBzhi>
inline uint64_t EntryBitsOf(uint64_t bits, uint32_t e) {
    if constexpr (kBzhi) {
        uint64_t low;
        asm("bzhi %2, %1, %0" : "=r"(low) : "r"(bits), "r"(uint64_t{e}));
        return low;
    } else {
        return bits & ((uint64_t{1} << huffman::EntryBits(e)) - 1);
    }
}

// A length or distance: the entry's base plus the extra bits that follow its
// code in `bits`, the buffer as it was before the entry was consumed.
template <bool kBmi>
inline unsigned BaseValue(uint32_t e, uint64_t bits) {
    return huffman::EntryValue(e) + static_cast<unsigned>(EntryBitsOf<kBmi>(bits, e) >> huffman::EntryCodeField(e));
}

}  // namespace kelvane::bit_buffer
