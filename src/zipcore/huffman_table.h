// Decode tables for the canonical Huffman codes of Deflate.
//
// A table is indexed by the next kBits bits of the input, least significant
// bit first (Deflate sends codes most significant bit first, so codes are
// stored bit-reversed). A code longer than the main table's width continues
// in a sub-table reached through a link entry. Every entry is 32 bits:
//
//    31              16 15      12 11      8 7             0
//   +------------------+----------+---------+---------------+
//   |      value       |  flags   |  code   |     bits      |
//   +------------------+----------+---------+---------------+
//
//   bits   bits the entry consumes at its level, a base's extra bits
//          included: the code length plus the extra-bit count (main table),
//          the main width (link), the rest of the code plus the extra-bit
//          count (sub-table)
//   code   the bits of the code itself at this level, where a base's extra
//          bits begin; for a link, the width of the sub-table it points to
//   flags  kLiteral, kEndOfBlock, kInvalid or kLink, or none for a length or
//          distance base
//   value  the literal byte, the length or distance base, the symbol of a
//          code-length code, or the sub-table's first index
//
// A length or distance is thus one lookup and one shift: the entry's bits
// are dropped at once, and the extra bits are the ones above `code` among
// them. Deflate64's long lengths need 16 extra bits after a 15-bit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvane::huffman {

inline constexpr uint32_t kLiteral = 0x8000;
inline constexpr uint32_t kLink = 0x4000;
inline constexpr uint32_t kEndOfBlock = 0x2000;
inline constexpr uint32_t kInvalid = 0x1000;
inline constexpr uint32_t kBitsMask = 0x00FF;
inline constexpr unsigned kCodeShift = 8;
inline constexpr uint32_t kCodeMask = 0x0F00;

inline constexpr unsigned kMaxCodeLength = 15;
inline constexpr unsigned kMaxExtraBits = 16;
static_assert(kMaxCodeLength + kMaxExtraBits <= kBitsMask, "a code with its extra bits fits the bits field");
static_assert(kMaxCodeLength << kCodeShift <= kCodeMask, "every code length fits the code field");

// A symbol's flags and value before its code is known; a base carries its
// extra-bit count, which BuildDecodeTable adds to the bits the entry takes.
constexpr uint32_t MakeEntry(uint32_t flags, uint32_t value) { return value << 16 | flags; }
constexpr uint32_t MakeBase(unsigned extraBits, uint32_t value) { return MakeEntry(extraBits, value); }
// The finished entry of a code `codeBits` long at its level.
constexpr uint32_t WithCode(uint32_t symbolEntry, unsigned codeBits) {
    return symbolEntry + codeBits + (codeBits << kCodeShift);
}
constexpr unsigned EntryBits(uint32_t e) { return e & kBitsMask; }
constexpr unsigned EntryCodeBits(uint32_t e) { return (e & kCodeMask) >> kCodeShift; }
constexpr unsigned EntryExtraBits(uint32_t e) { return EntryBits(e) - EntryCodeBits(e); }
constexpr unsigned LinkWidth(uint32_t e) { return EntryCodeBits(e); }
constexpr uint32_t EntryValue(uint32_t e) { return e >> 16; }

// Entries a table can need: the main table, plus at most one sub-table of
// 2^(15 - mainBits) entries per symbol whose code is longer than mainBits.
constexpr size_t TableCapacity(unsigned mainBits, size_t symbols) {
    return (size_t{1} << mainBits) + symbols * (size_t{1} << (kMaxCodeLength - mainBits));
}

// Builds the decode table of the code with `lengths` (0 to 15; 0 = unused),
// symbol s decoding to `symbolEntries[s]` (flags and value). Index patterns
// no code reaches decode as kInvalid. Returns false for an over-subscribed
// code and for an incomplete one, except a single code of one bit; a code
// with no lengths at all builds a table of kInvalid entries. `table` must
// hold TableCapacity(mainBits, lengths.size()) entries, or just the main
// table when no length exceeds mainBits.
bool BuildDecodeTable(std::span<const uint8_t> lengths, std::span<const uint32_t> symbolEntries,
                      unsigned mainBits, std::span<uint32_t> table);

}  // namespace kelvane::huffman
