// What changing a few bytes of a decoded entry does to its CRC-32, when
// every match that copies them later copies the changed bytes instead.
//
// Feeding the CRC-32 is linear, so a change D at offset p changes the
// entry's value by D's value times the weight of p: x^(8·n) summed over p
// and every later byte copied (directly or through other copies) from p,
// n being the bytes after each. The weights are summed once, from the end
// back, over the copy sources the decode recorded; a correction that changes
// a stretch of bytes and leaves the codes after it as they were is then
// checked in the time it takes to decode that stretch.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvane {

class TCrcInfluence {
public:
    // `distances`: for each byte of the output, how far back the match that
    // gave it copied from; 0 for a literal or a stored byte.
    explicit TCrcInfluence(std::span<const uint32_t> distances);

    // The change of the entry's CRC-32 (fed from a running value of 0) when
    // its bytes from `at` on are XORed with `difference` and the bytes after
    // them decode from the same codes. `distances` are those the changed
    // stretch had: a copy made inside it is replaced by the stretch's new
    // byte, not followed.
    uint32_t CrcOfDifference(uint64_t at, std::span<const uint8_t> difference) const;

private:
    std::span<const uint32_t> distances_;
    std::vector<uint32_t> weights_;  // per output byte
};

}  // namespace kelvane
