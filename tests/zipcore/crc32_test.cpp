// CRC-32: the standard check values, zlib's crc32 as the reference, the
// multi-byte step against the one-byte definition at random split points,
// and each method (tables, carry-less fold) at the lengths where its loops
// hand over to each other.
#include <gtest/gtest.h>

#include <random>

#include <zlib.h>

#include "support/case_table.h"
#include "support/deflate_tools.h"
#include "zipcore/crc32.h"
#include "zipcore/crc32_fold.h"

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

struct MethodCase {
    const char* name;
    bool (*available)();     // whether this processor runs it
    size_t minimum;          // the shortest buffer it takes; a fold takes whole blocks only
    uint32_t (*run)(uint32_t crc, const uint8_t* p, size_t length);
    friend void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }
};

class Crc32MethodTest : public ::testing::TestWithParam<MethodCase> {};

// Every length from 64 to 300 (the folds' block loops, their single-block
// loop and the table's tail each start and stop there), a few long ones, at
// every alignment of a 16-byte load, from several starting values.
TEST_P(Crc32MethodTest, MatchesZlibAtEachLengthAndAlignment) {
    const MethodCase& method = GetParam();
    if (!method.available()) GTEST_SKIP() << "not on this processor";
    std::mt19937 random(7);
    Bytes data((1 << 20) + 64);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    std::vector<size_t> lengths;
    for (size_t n = 64; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {4096, 65536 + 48, 1 << 20}) lengths.push_back(n);
    for (const size_t length : lengths) {
        if (length < method.minimum || (method.minimum > 0 && length % kFoldBlock != 0)) continue;
        for (size_t offset = 0; offset < 16; offset += length > 300 ? 5 : 1) {
            for (const uint32_t preset : {0xFFFFFFFFu, 0u, 0x89ABCDEFu}) {
                const uint8_t* p = data.data() + offset;
                const uint32_t want = ~static_cast<uint32_t>(crc32_z(~preset, p, length));
                ASSERT_EQ(method.run(preset, p, length), want)
                    << "length " << length << ", offset " << offset << ", preset " << preset;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, Crc32MethodTest,
    ::testing::Values(
        MethodCase{"Chosen", [] { return true; }, 0,
                   [](uint32_t crc, const uint8_t* p, size_t n) { return AccumulateCrc32(crc, p, n), crc; }},
        MethodCase{"Tables", [] { return true; }, 0,
                   [](uint32_t crc, const uint8_t* p, size_t n) { return AccumulateCrc32Sliced(crc, p, n), crc; }},
        MethodCase{"CarrylessFold", CarrylessFoldAvailable, kFoldMinimum,
                   [](uint32_t crc, const uint8_t* p, size_t n) { return FoldCrc32(crc, p, n); }},
        MethodCase{"WideCarrylessFold", WideCarrylessFoldAvailable, kWideFoldMinimum,
                   [](uint32_t crc, const uint8_t* p, size_t n) { return FoldCrc32Wide(crc, p, n); }}),
    test::RowName());

}  // namespace
}  // namespace kelvane
