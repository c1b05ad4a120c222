// Decode tables for the canonical Huffman codes of Deflate.
//
// A table is indexed by the next kBits bits of the input, least significant
// bit first (Deflate sends codes most significant bit first, so codes are
// stored bit-reversed). A code longer than the main table's width continues
// in a sub-table reached through a link entry. Every entry is 32 bits:
//
//    31   30        16 15      12 11      8 7             0
//   +---+--------------+----------+---------+---------------+
//   | L |    value     |  flags   |  code   |     bits      |
//   +---+--------------+----------+---------+---------------+
//
//   bits   bits the entry consumes at its level, a base's extra bits
//          included: the code length plus the extra-bit count (main table),
//          the main width (link), the rest of the code plus the extra-bit
//          count (sub-table)
//   code   the bits of the code itself at this level, where a base's extra
//          bits begin; for a link, the width of the sub-table it points to;
//          for a literal, the main table's width (see below)
//   flags  kEndOfBlock, kInvalid or kLink, or none for a literal or for a
//          length or distance base
//   L      kLiteral: the entry is a literal; bit 31 of the value field, which
//          no literal/length value reaches (a distance base may)
//   value  the literal byte, the length or distance base, the symbol of a
//          code-length code, or the sub-table's first index
//
// A length or distance is thus one lookup and one shift: the entry's bits
// are dropped at once, and the extra bits are the ones above `code` among
// them. Deflate64's long lengths need 16 extra bits after a 15-bit code.
//
// A literal has no extra bits, so its code is its bits, and its code field
// holds the main table's width instead: bits 0-15 of a literal entry are
// then the start and length of the next symbol's main-table index among the
// buffered bits, the two operands of one bit-field extract (BMI1 BEXTR).
// The next lookup of a run of literals waits on that one instruction rather
// than on a shift and a mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvane::huffman {

inline constexpr uint32_t kLiteral = 0x80000000;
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
static_assert((kLiteral & (kBitsMask | kCodeMask)) == 0, "a literal's low half is a bit-field extract's operand");

// A symbol's flags and value before its code is known; a base carries its
// extra-bit count, which BuildDecodeTable adds to the bits the entry takes.
// A literal asks for the main table's width in its code field.
constexpr uint32_t MakeEntry(uint32_t flags, uint32_t value) { return value << 16 | flags; }
constexpr uint32_t MakeBase(unsigned extraBits, uint32_t value) { return MakeEntry(extraBits, value); }
constexpr uint32_t MakeLiteral(uint8_t byte) { return MakeEntry(kLiteral | kCodeMask, byte); }
// The finished entry of a code `codeBits` long at its level of a table
// whose main width is `mainBits`.
constexpr uint32_t WithCode(uint32_t symbolEntry, unsigned codeBits, unsigned mainBits) {
    const unsigned code = (symbolEntry & kCodeMask) == kCodeMask ? mainBits : codeBits;
    return (symbolEntry & ~kCodeMask) + codeBits + (code << kCodeShift);
}
constexpr unsigned EntryBits(uint32_t e) { return e & kBitsMask; }
constexpr unsigned EntryCodeField(uint32_t e) { return (e & kCodeMask) >> kCodeShift; }
// The bits of the code itself: a literal's field holds the main width,
// never less than its code, which is all its bits.
constexpr unsigned EntryCodeBits(uint32_t e) {
    return EntryCodeField(e) < EntryBits(e) ? EntryCodeField(e) : EntryBits(e);
}
constexpr unsigned EntryExtraBits(uint32_t e) { return EntryBits(e) - EntryCodeBits(e); }
constexpr unsigned LinkWidth(uint32_t e) { return EntryCodeField(e); }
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
