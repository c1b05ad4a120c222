// Explode (method 6): literals (plain bytes, or coded by a literal tree) and
// matches whose length and high distance bits are coded by Shannon-Fano
// trees sent at the start of the entry.
#include <algorithm>
#include <optional>
#include <vector>

#include "zipcore/legacy_methods.h"
#include "zipcore/unzip_frame.h"

namespace kelvane {
namespace {

struct TTreeEntry {
    uint16_t code = 0;  // bit-reversed: the first bit of the code is bit 0
    uint8_t value = 0;
    uint8_t bitLength = 0;
};

// A tree's entries sorted by bit length, then by value.
class TShannonFanoTree {
public:
    // Reads a tree of `size` entries. Each byte gives a bit length (low
    // nibble + 1) for the next (high nibble + 1) values; lengths for values
    // past the tree's size are dropped, values never given a length keep 0
    // and match no code.
    TShannonFanoTree(TUnzipFrame& frame, int size) : entries_(static_cast<size_t>(size)) {
        for (int v = 0; v < size; ++v) entries_[static_cast<size_t>(v)].value = static_cast<uint8_t>(v);
        const int bytes = frame.ReadBits(8) + 1;
        size_t next = 0;
        for (int i = 0; i < bytes; ++i) {
            const int byte = frame.ReadBits(8);
            const int bitLength = (byte & 0x0F) + 1;
            for (int repeat = (byte >> 4) + 1; repeat > 0 && next < entries_.size(); --repeat) {
                entries_[next++].bitLength = static_cast<uint8_t>(bitLength);
            }
        }
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const TTreeEntry& a, const TTreeEntry& b) { return a.bitLength < b.bitLength; });
        // Codes count up from the longest entry, left-aligned in 16 bits.
        uint16_t code = 0;
        uint16_t increment = 0;
        int lastLength = 0;
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            code = static_cast<uint16_t>(code + increment);
            if (it->bitLength != lastLength) {
                lastLength = it->bitLength;
                increment = static_cast<uint16_t>(uint32_t{1} << (16 - lastLength));
            }
            it->code = Reverse16(code);
        }
    }

    // Reads one code bit by bit. Entries of each length are tried in order
    // as soon as that many bits are in; at most 16 bits are read, and a code
    // that matches nothing decodes as 0.
    int Decode(TUnzipFrame& frame) const {
        uint32_t bits = 0;
        size_t at = 0;
        for (unsigned count = 1; at < entries_.size(); ++count) {
            bits |= uint32_t{frame.ReadBits(1)} << (count - 1);
            while (at < entries_.size() && entries_[at].bitLength < count) ++at;
            for (; at < entries_.size() && entries_[at].bitLength == count; ++at) {
                if (entries_[at].code == bits) return entries_[at].value;
            }
        }
        return 0;
    }

private:
    static uint16_t Reverse16(uint16_t v) {
        uint16_t r = 0;
        for (int i = 0; i < 16; ++i, v = static_cast<uint16_t>(v >> 1)) r = static_cast<uint16_t>(r << 1 | (v & 1));
        return r;
    }

    std::vector<TTreeEntry> entries_;
};

constexpr int kLiteralTreeSize = 256;
constexpr int kLengthTreeSize = 64;
constexpr int kDistanceTreeSize = 64;
static_assert(kLengthTreeSize - 1 + 255 + 3 <= TUnzipFrame::kMaxCopy, "the longest imploded match");

}  // namespace

void Explode(TUnzipFrame& frame, int lowDistanceBits, bool literalTree) {
    std::optional<TShannonFanoTree> literals;
    if (literalTree) literals.emplace(frame, kLiteralTreeSize);
    const TShannonFanoTree lengths(frame, kLengthTreeSize);
    const TShannonFanoTree distances(frame, kDistanceTreeSize);
    const int minimumMatch = literalTree ? 3 : 2;
    while (!frame.EndOfInput() && frame.BytesProduced() < frame.UnpackedSize()) {
        if (frame.ReadBits(1) == 1) {
            frame.PutByte(static_cast<uint8_t>(literals ? literals->Decode(frame) : frame.ReadBits(8)));
            continue;
        }
        const int low = frame.ReadBits(lowDistanceBits);
        const int distance = (distances.Decode(frame) << lowDistanceBits | low) + 1;
        int length = lengths.Decode(frame);
        if (length == kLengthTreeSize - 1) length += frame.ReadBits(8);
        frame.CopyEarlierOutput(distance, length + minimumMatch);
    }
}

}  // namespace kelvane
