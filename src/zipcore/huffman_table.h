// Decode tables for the canonical Huffman codes of Deflate.
//
// A table is indexed by the next kBits bits of the input, least significant
// bit first (Deflate sends codes most significant bit first, so codes are
// stored bit-reversed). A code longer than the main table's width continues
// in a sub-table reached through a link entry. Every entry is 32 bits:
//
//    31              16 15      12 11    9 8       4 3      0
//   +------------------+----------+-------+---------+--------+
//   |      value       |  flags   |   0   |  low    |  bits  |
//   +------------------+----------+-------+---------+--------+
//
//   bits   bits the entry consumes at its level: the code length (main
//          table), the main width (link), the rest of the code (sub-table)
//   low    the extra-bit count of a base (up to 16, which Deflate64's long
//          lengths need), or the width of the sub-table a link points to
//   flags  kLiteral, kEndOfBlock, kInvalid or kLink, or none for a length or
//          distance base
//   value  the literal byte, the length or distance base, the symbol of a
//          code-length code, or the sub-table's first index
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvane::huffman {

inline constexpr uint32_t kLiteral = 0x8000;
inline constexpr uint32_t kLink = 0x4000;
inline constexpr uint32_t kEndOfBlock = 0x2000;
inline constexpr uint32_t kInvalid = 0x1000;
inline constexpr uint32_t kBitsMask = 0x000F;
inline constexpr unsigned kLowShift = 4;
inline constexpr uint32_t kLowMask = 0x01F0;

inline constexpr unsigned kMaxCodeLength = 15;
inline constexpr unsigned kMaxExtraBits = 16;
static_assert(kMaxCodeLength <= kBitsMask, "every code length fits the bits field");
static_assert(kMaxExtraBits << kLowShift <= kLowMask, "every extra-bit count fits the low field");

// `flags` may carry a LowField.
constexpr uint32_t MakeEntry(uint32_t flags, uint32_t value) { return value << 16 | flags; }
constexpr uint32_t LowField(unsigned n) { return n << kLowShift; }
constexpr unsigned EntryBits(uint32_t e) { return e & kBitsMask; }
constexpr unsigned EntryLow(uint32_t e) { return (e & kLowMask) >> kLowShift; }  // extra bits, or link width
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
