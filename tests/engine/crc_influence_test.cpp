// The CRC-32 change a few changed bytes make, followed through the copies
// that repeat them, checked against zlib's CRC-32 of the output rebuilt
// with the change.
#include "engine/crc_influence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "support/case_table.h"
#include "support/deflate_tools.h"

namespace kelvane {
namespace {

using test::Bytes;

// An output as a decode gives it: literals, and copies of earlier bytes.
struct Piece {
    uint32_t distance;  // 0: `length` literals
    uint32_t length;
};

struct InfluenceCase {
    const char* name;
    std::vector<Piece> pieces;
    uint64_t at;          // where the changed stretch starts
    Bytes newStretch;     // what the stretch becomes; the codes after it stay
    friend void PrintTo(const InfluenceCase& c, std::ostream* os) { *os << c.name; }
};

struct Decoded {
    Bytes bytes;
    std::vector<uint32_t> distances;
};

// Literals count up from `seed`; copies repeat earlier bytes as a decoder
// does, the stretch [at, at + size of newStretch) given by `stretch` when
// set: the output as it would decode with the stretch changed.
Decoded Build(const std::vector<Piece>& pieces, uint64_t at, const Bytes* stretch) {
    Decoded d;
    uint8_t literal = 1;
    for (const Piece& p : pieces) {
        for (uint32_t i = 0; i < p.length; ++i) {
            const size_t q = d.bytes.size();
            uint8_t byte = p.distance == 0 ? literal++ : d.bytes[q - p.distance];
            if (stretch != nullptr && q >= at && q < at + stretch->size()) byte = (*stretch)[q - at];
            d.bytes.push_back(byte);
            d.distances.push_back(p.distance);
        }
    }
    return d;
}

class CrcInfluenceTable : public ::testing::TestWithParam<InfluenceCase> {};

TEST_P(CrcInfluenceTable, MatchesTheCrcOfTheOutputRebuiltWithTheChange) {
    const InfluenceCase& c = GetParam();
    const Decoded before = Build(c.pieces, c.at, nullptr);
    const Decoded after = Build(c.pieces, c.at, &c.newStretch);
    Bytes difference(c.newStretch.size());
    for (size_t i = 0; i < difference.size(); ++i) difference[i] = c.newStretch[i] ^ before.bytes[c.at + i];
    const TCrcInfluence influence(before.distances);
    EXPECT_EQ(test::ZlibCrc32(before.bytes) ^ influence.CrcOfDifference(c.at, difference),
              test::ZlibCrc32(after.bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CrcInfluenceTable,
    ::testing::Values(
        InfluenceCase{"literal_never_copied", {{0, 40}}, 17, {0x5A}},
        InfluenceCase{"literal_copied_once", {{0, 20}, {15, 10}, {0, 5}}, 8, {0xFF}},
        // a run: each byte copies the one before, so one change repeats to the end
        InfluenceCase{"literal_copied_on_and_on", {{0, 4}, {1, 300}}, 3, {0x81}},
        InfluenceCase{"copy_of_a_copy", {{0, 10}, {10, 10}, {10, 10}, {0, 3}}, 2, {0x00, 0x42}},
        // the stretch holds a copy of its own first byte: that byte is given
        // anew, not copied, and what copies it follows the new byte
        InfluenceCase{"copy_made_inside_the_stretch", {{0, 10}, {2, 6}, {8, 20}}, 9, {0x11, 0x22, 0x33, 0x44}},
        InfluenceCase{"stretch_at_the_end", {{0, 30}, {30, 30}}, 55, {1, 2, 3, 4, 5}}),
    test::RowName());

}  // namespace
}  // namespace kelvane
