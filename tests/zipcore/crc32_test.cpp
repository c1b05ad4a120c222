// CRC-32: the standard check values, zlib's crc32 as the reference, and the
// multi-byte step against the one-byte definition at random split points.
#include <gtest/gtest.h>

#include <random>

#include <zlib.h>

#include "support/deflate_tools.h"
#include "zipcore/crc32.h"

namespace kelvane {
namespace {

using test::Bytes;

uint32_t CrcOf(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFF;
    AccumulateCrc32(crc, data.data(), data.size());
    return ~crc;
}

TEST(Crc32Test, CheckValues) {
    EXPECT_EQ(CrcOf({}), 0u);
    EXPECT_EQ(CrcOf(test::ToBytes("123456789")), 0xCBF43926u);
    uint32_t crc = 0x12345678;
    AccumulateCrc32(crc, nullptr, 0);
    EXPECT_EQ(crc, 0x12345678u) << "a length of 0 leaves the value unchanged";
}

TEST(Crc32Test, TableIsTheReflectedPolynomialsTable) {
    const uint32_t* zlibTable = reinterpret_cast<const uint32_t*>(get_crc_table());
    for (int n = 0; n < 256; ++n) EXPECT_EQ(kCrc32Table[n], zlibTable[n]) << n;
}

// Random data cut into random pieces: the multi-byte step, the one-byte step
// and zlib must agree, whatever the alignment and the piece sizes.
TEST(Crc32Test, AnySplitMatchesTheOneByteStepAndZlib) {
    std::mt19937 random(1);
    for (int round = 0; round < 200; ++round) {
        Bytes data(random() % 5000);
        for (auto& b : data) b = static_cast<uint8_t>(random());
        const size_t start = data.empty() ? 0 : random() % 17 % (data.size() + 1);

        uint32_t bytewise = 0xFFFFFFFF;
        for (size_t i = start; i < data.size(); ++i) bytewise = AccumulateCrc32Byte(data[i], bytewise);

        uint32_t pieces = 0xFFFFFFFF;
        for (size_t at = start; at < data.size();) {
            const size_t n = std::min<size_t>(random() % 300, data.size() - at);
            AccumulateCrc32(pieces, data.data() + at, n);
            at += n;
        }
        const Bytes tail(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
        ASSERT_EQ(pieces, bytewise) << "round " << round;
        ASSERT_EQ(~pieces, test::ZlibCrc32(tail)) << "round " << round;
    }
}

}  // namespace
}  // namespace kelvane
