#include "zipcore/huffman_table.h"

#include <algorithm>
#include <array>

namespace kelvane::huffman {
namespace {

constexpr std::array<uint8_t, 256> kReversedBytes = [] {
    std::array<uint8_t, 256> r{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned bit = 0; bit < 8; ++bit) r[b] |= static_cast<uint8_t>(((b >> bit) & 1) << (7 - bit));
    }
    return r;
}();

// `code`'s `length` bits in the opposite order.
uint32_t Reverse(uint32_t code, unsigned length) {
    static_assert(kMaxCodeLength <= 16);
    const uint32_t reversed16 = uint32_t{kReversedBytes[code & 0xFF]} << 8 | kReversedBytes[(code >> 8) & 0xFF];
    return reversed16 >> (16 - length);
}

// Repeats table[0, size) until it fills table[0, wanted): the entries of
// codes no longer than log2(size) bits repeat every 2^length entries, and
// each doubling adds one bit that none of them looks at. Returns the new size.
uint32_t RepeatUpTo(std::span<uint32_t> table, uint32_t size, uint32_t wanted) {
    for (; size < wanted; size *= 2) std::copy_n(table.begin(), size, table.begin() + size);
    return size;
}

// How many codes have each length (0 included). Four tallies taken in turn
// keep runs of equal lengths from waiting on one counter's last increment.
std::array<unsigned, kMaxCodeLength + 1> CountLengths(std::span<const uint8_t> lengths) {
    constexpr size_t kTallies = 4;
    std::array<std::array<unsigned, kMaxCodeLength + 1>, kTallies> tally{};
    for (size_t i = 0; i < lengths.size(); ++i) ++tally[i % kTallies][lengths[i]];
    std::array<unsigned, kMaxCodeLength + 1> count{};
    for (const auto& t : tally) {
        for (unsigned length = 0; length <= kMaxCodeLength; ++length) count[length] += t[length];
    }
    return count;
}

}  // namespace

bool BuildDecodeTable(std::span<const uint8_t> lengths, std::span<const uint32_t> symbolEntries,
                      unsigned mainBits, std::span<uint32_t> table) {
    std::array<unsigned, kMaxCodeLength + 1> count = CountLengths(lengths);
    count[0] = 0;

    // Kraft sum, in units of the longest code.
    unsigned maxLength = 0;
    int64_t left = 1;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        left = (left << 1) - count[length];
        if (left < 0) return false;  // over-subscribed
        if (count[length] != 0) maxLength = length;
    }
    const bool singleOneBitCode = maxLength == 1 && count[1] == 1;
    if (left > 0 && maxLength != 0 && !singleOneBitCode) return false;  // incomplete

    // Only the two codes accepted incomplete leave patterns no code reaches;
    // they are invalid once as many bits as the longest code are there (one
    // bit for a code with no lengths at all). A complete code writes every
    // entry below, sub-tables included: those exist only for codes longer
    // than mainBits, which are never incomplete.
    const uint32_t mainSize = uint32_t{1} << mainBits;
    if (left > 0) {
        const unsigned invalidBits = std::clamp(maxLength, 1u, mainBits);
        std::fill_n(table.begin(), mainSize, WithCode(kInvalid, invalidBits, mainBits));
    }
    if (maxLength == 0) return true;

    // Symbols in canonical order: by length, then by symbol.
    std::array<unsigned, kMaxCodeLength + 2> firstOfLength{};
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        firstOfLength[length + 1] = firstOfLength[length] + count[length];
    }
    std::array<uint16_t, 320> sorted{};  // more than any Deflate code has symbols
    if (lengths.size() > sorted.size()) return false;
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] != 0) sorted[firstOfLength[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    }

    // The main table is written as it grows: each code once, at its
    // reversed pattern among the first 2^length entries, which are repeated
    // to double the table whenever the codes get longer. An entry a longer
    // code owns may hold a copy of something else until that code comes.
    uint32_t written = uint32_t{1} << std::min<unsigned>(lengths[sorted[0]], mainBits);

    const unsigned subBits = maxLength > mainBits ? maxLength - mainBits : 0;
    const uint32_t subSize = uint32_t{1} << subBits;
    uint32_t nextSubTable = mainSize;
    // Codes that share a main-table pattern follow each other in canonical
    // order, so a new pattern starts a new sub-table. The table still holds
    // the previous block's entries, so a link is never taken as found.
    uint32_t linkedPattern = mainSize;
    uint32_t code = 0;  // canonical code, most significant bit first
    unsigned codeLength = 0;
    for (unsigned i = 0; i < firstOfLength[kMaxCodeLength + 1]; ++i) {
        const unsigned symbol = sorted[i];
        const unsigned length = lengths[symbol];
        if (i != 0) code = (code + 1) << (length - codeLength);
        codeLength = length;
        const uint32_t reversed = Reverse(code, length);
        if (length <= mainBits) {
            written = RepeatUpTo(table, written, uint32_t{1} << length);
            table[reversed] = WithCode(symbolEntries[symbol], length, mainBits);
            continue;
        }
        written = RepeatUpTo(table, written, mainSize);
        uint32_t& link = table[reversed & (mainSize - 1)];
        if ((reversed & (mainSize - 1)) != linkedPattern) {
            linkedPattern = reversed & (mainSize - 1);
            link = MakeEntry(kLink, nextSubTable) + mainBits + (subBits << kCodeShift);
            nextSubTable += subSize;
        }
        const unsigned rest = length - mainBits;
        const uint32_t entry = WithCode(symbolEntries[symbol], rest, mainBits);
        for (uint32_t at = reversed >> mainBits; at < subSize; at += uint32_t{1} << rest) {
            table[EntryValue(link) + at] = entry;
        }
    }
    RepeatUpTo(table, written, mainSize);
    return true;
}

}  // namespace kelvane::huffman
