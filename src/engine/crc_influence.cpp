#include "engine/crc_influence.h"

#include "zipcore/crc32.h"

namespace kelvane {

namespace {

constexpr uint32_t kXToThe0 = 0x80000000u;  // 1, in the register's reflected order

}  // namespace

TCrcInfluence::TCrcInfluence(std::span<const uint32_t> distances)
    : distances_(distances), weights_(distances.size()) {
    // x^(8·n) for the byte n bytes before the end: one zero byte fed
    // multiplies by x^8.
    uint32_t own = kXToThe0;
    for (size_t q = weights_.size(); q-- > 0;) {
        weights_[q] ^= own;
        own = AccumulateCrc32Byte(0, own);
        // Every byte that copies q lies after it: its weight is complete.
        if (distances_[q] != 0 && distances_[q] <= q) weights_[q - distances_[q]] ^= weights_[q];
    }
}

uint32_t TCrcInfluence::CrcOfDifference(uint64_t at, std::span<const uint8_t> difference) const {
    std::vector<uint32_t> weights(weights_.begin() + static_cast<ptrdiff_t>(at),
                                  weights_.begin() + static_cast<ptrdiff_t>(at + difference.size()));
    // A byte of the stretch copied from another byte of it is given anew by
    // the difference: the source no longer reaches it, nor what copies it.
    for (size_t r = 0; r < weights.size(); ++r) {
        const uint32_t distance = distances_[at + r];
        if (distance != 0 && distance <= r) weights[r - distance] ^= weights_[at + r];
    }
    uint32_t crc = 0;
    for (size_t p = 0; p < difference.size(); ++p) {
        if (difference[p] != 0) crc ^= MultiplyCrc32ModP(weights[p], kCrc32Table[difference[p]]);
    }
    return crc;
}

}  // namespace kelvane
