// The rescue of damaged Deflate data, checked against the original bytes:
// whatever the damage, no byte outside a reported hole may differ.
#include "engine/entry_rescue.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <ostream>
#include <random>

#include "platform/file_handle.h"
#include "support/case_table.h"
#include "support/deflate_tools.h"
#include "support/memory_stream.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

using test::Bytes;

enum class Damage { kBurst, kZeros, kFlips };

struct RescueCase {
    const char* name;
    Damage damage;
    size_t length;  // bytes of a burst or a zeroed run; bits flipped
    int level;
    friend void PrintTo(const RescueCase& c, std::ostream* os) { *os << c.name; }
};

// Text, a run of random bytes and more text: both kinds of block a writer makes.
Bytes Content() {
    Bytes content = test::Text(300000, 7);
    const Bytes noise = test::RandomBytes(40000, 8);
    content.insert(content.begin() + 150000, noise.begin(), noise.end());
    return content;
}

void Damaged(Bytes& packed, const RescueCase& c) {
    std::mt19937 random(11);
    const size_t at = packed.size() / 2;
    for (size_t i = 0; i < c.length; ++i) {
        switch (c.damage) {
        case Damage::kBurst: packed[at + i] = static_cast<uint8_t>(random()); break;
        case Damage::kZeros: packed[at + i] = 0; break;
        case Damage::kFlips: packed[at + i * 3] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        }
    }
}

struct Rescued {
    TRescueResult result;
    Bytes content;
};

Rescued Rescue(const Bytes& packed, const Bytes& original) {
    test::TempDir folder;
    test::MemoryStream data(packed);
    TRescueEntry entry;
    entry.method = 8;
    entry.compressedSize = packed.size();
    entry.uncompressedSize = original.size();
    entry.crc32 = test::ZlibCrc32(original);
    Rescued rescued;
    {
        TFileStream64 out(folder / "rescued", kCreateMode);
        rescued.result = RescueEntryData(entry, data, out);
    }
    std::FILE* f = std::fopen((folder / "rescued").c_str(), "rb");
    rescued.content.resize(original.size() + 1);
    rescued.content.resize(std::fread(rescued.content.data(), 1, rescued.content.size(), f));
    std::fclose(f);
    return rescued;
}

class EntryRescueTable : public ::testing::TestWithParam<RescueCase> {};

TEST_P(EntryRescueTable, NoByteOutsideAHoleIsWrong) {
    const RescueCase& c = GetParam();
    const Bytes original = Content();
    Bytes packed = test::ZlibDeflate(original, c.level, Z_DEFAULT_STRATEGY);
    Damaged(packed, c);
    const Rescued r = Rescue(packed, original);
    ASSERT_EQ(r.content.size(), original.size());
    std::vector<bool> hole(original.size());
    r.result.holes.ForEach([&](const TByteRange& h) {
        for (int64_t i = h.start; i < h.end; ++i) hole[static_cast<size_t>(i)] = true;
    });
    size_t wrong = 0;
    size_t known = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        if (hole[i]) continue;
        ++known;
        wrong += r.content[i] != original[i] ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
    std::printf("[ rescued  ] %-28s %.3f of the bytes known%s\n", c.name,
                static_cast<double>(known) / static_cast<double>(original.size()),
                r.result.kind == TRescueKind::kCorrected ? " (corrected)" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Damages, EntryRescueTable,
    ::testing::Values(RescueCase{"burst_64_level1", Damage::kBurst, 64, 1},
                      RescueCase{"burst_64_level6", Damage::kBurst, 64, 6},
                      RescueCase{"burst_512_level9", Damage::kBurst, 512, 9},
                      RescueCase{"burst_4096_level6", Damage::kBurst, 4096, 6},
                      RescueCase{"burst_32768_level6", Damage::kBurst, 32768, 6},
                      RescueCase{"zeroed_512_level1", Damage::kZeros, 512, 1},
                      RescueCase{"zeroed_512_level6", Damage::kZeros, 512, 6},
                      RescueCase{"zeroed_4096_level9", Damage::kZeros, 4096, 9},
                      RescueCase{"flipped_1_level6", Damage::kFlips, 1, 6},
                      RescueCase{"flipped_8_level1", Damage::kFlips, 8, 1},
                      RescueCase{"flipped_8_level9", Damage::kFlips, 8, 9}),
    test::RowName());

// A flip in the first block's header derails its code lengths: decoding
// fails, and the one correction that restores size and CRC is found.
TEST(EntryRescue, AFlippedBitThatBreaksDecodingComesBackExact) {
    const Bytes original = Content();
    Bytes packed = test::ZlibDeflate(original, 6, Z_DEFAULT_STRATEGY);
    packed[1] ^= 0x04;
    const Rescued r = Rescue(packed, original);
    EXPECT_EQ(r.result.kind, TRescueKind::kCorrected);
    EXPECT_EQ(r.result.correctedBit, 8u + 2u);
    EXPECT_EQ(r.result.holes.Bytes(), 0);
    EXPECT_EQ(r.content, original);
}

TEST(EntryRescue, IntactDataIsNotRescued) {
    const Bytes original = Content();
    const Rescued r = Rescue(test::ZlibDeflate(original, 9, Z_DEFAULT_STRATEGY), original);
    EXPECT_EQ(r.result.kind, TRescueKind::kIntact);
}

}  // namespace
}  // namespace kelvane
