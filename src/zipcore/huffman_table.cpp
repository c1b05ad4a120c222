#include "zipcore/huffman_table.h"

#include <algorithm>
#include <array>

namespace kelvane::huffman {
namespace {

uint32_t Reverse(uint32_t code, unsigned length) {
    uint32_t reversed = 0;
    for (unsigned i = 0; i < length; ++i, code >>= 1) reversed = reversed << 1 | (code & 1);
    return reversed;
}

}  // namespace

bool BuildDecodeTable(std::span<const uint8_t> lengths, std::span<const uint32_t> symbolEntries,
                      unsigned mainBits, std::span<uint32_t> table) {
    std::array<unsigned, kMaxCodeLength + 1> count{};
    for (uint8_t length : lengths) ++count[length];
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

    // Patterns no code reaches are invalid once as many bits as the longest
    // code are there (one bit for a code with no lengths at all).
    const uint32_t mainSize = uint32_t{1} << mainBits;
    const unsigned invalidBits = std::clamp(maxLength, 1u, mainBits);
    std::fill_n(table.begin(), mainSize, WithCode(kInvalid, invalidBits));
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

    const unsigned subBits = maxLength > mainBits ? maxLength - mainBits : 0;
    const uint32_t subSize = uint32_t{1} << subBits;
    uint32_t nextSubTable = mainSize;
    uint32_t code = 0;  // canonical code, most significant bit first
    unsigned codeLength = 0;
    for (unsigned i = 0; i < firstOfLength[kMaxCodeLength + 1]; ++i) {
        const unsigned symbol = sorted[i];
        const unsigned length = lengths[symbol];
        if (i != 0) code = (code + 1) << (length - codeLength);
        codeLength = length;
        const uint32_t reversed = Reverse(code, length);
        if (length <= mainBits) {
            const uint32_t entry = WithCode(symbolEntries[symbol], length);
            for (uint32_t at = reversed; at < mainSize; at += uint32_t{1} << length) table[at] = entry;
            continue;
        }
        uint32_t& link = table[reversed & (mainSize - 1)];
        if ((link & kLink) == 0) {
            link = MakeEntry(kLink, nextSubTable) + mainBits + (subBits << kCodeShift);
            std::fill_n(table.begin() + nextSubTable, subSize, WithCode(kInvalid, subBits));
            nextSubTable += subSize;
        }
        const unsigned rest = length - mainBits;
        const uint32_t entry = WithCode(symbolEntries[symbol], rest);
        for (uint32_t at = reversed >> mainBits; at < subSize; at += uint32_t{1} << rest) {
            table[EntryValue(link) + at] = entry;
        }
    }
    return true;
}

}  // namespace kelvane::huffman
