// Deflate64 (method 9) with 7z as the independent reference: archives 7z
// makes here from text and random data, the Deflate64 fixtures, and
// hand-made streams for each way Deflate64 differs from Deflate all decode
// byte for byte as 7z extracts them. Damaged streams may only end or raise
// the documented exceptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/case_table.h"
#include "support/deflate_tools.h"
#include "support/sample_data.h"
#include "support/zip_entries.h"

namespace kelvane {
namespace {

using test::BitWriter;
using test::Bytes;
using test::TempDir;

const std::string kBadBlock = "Cannot inflate block";

// ---- 7z ----------------------------------------------------------------------

// What 7z extracts as `entry`, or nullopt when it reports an error.
std::optional<Bytes> SevenZipExtract(const TempDir& dir, const std::string& archive, const std::string& entry) {
    const std::string folder = dir / "extracted";
    if (test::RunCommand("7z x -y -o" + test::ShellQuote(folder) + " " + test::ShellQuote(archive)) != 0) {
        return std::nullopt;
    }
    return test::ReadFileBytes(folder + "/" + entry);
}

// Every write but the last is a whole output buffer: no match ran past a
// flush point.
void ExpectWholeBuffers(const test::DecodeResult& r) {
    const auto& writes = r.sink.Writes();
    for (size_t i = 0; i + 1 < writes.size(); ++i) ASSERT_EQ(writes[i].count, 32768) << "write " << i;
}

// ---- Sample data -------------------------------------------------------------

// Random blocks of 40000 and 50000 bytes, each sent `times` times: their
// repeats lie where only distance codes 30 and 31 reach.
Bytes FarRepeats(int times) {
    Bytes b;
    for (size_t size : {40000, 50000}) {
        const Bytes block = test::RandomBytes(size, static_cast<uint32_t>(size));
        for (int i = 0; i < times; ++i) b.insert(b.end(), block.begin(), block.end());
    }
    return b;
}

// Random bytes below 128: they shrink a little, so 7z codes them as literals
// in dynamic blocks.
Bytes SevenBitRandom(size_t size) {
    Bytes b = test::RandomBytes(size, 11);
    for (auto& x : b) x &= 0x7F;
    return b;
}

// ---- Archives 7z makes --------------------------------------------------------

struct ArchiveCase {
    const char* name;
    Bytes (*make)();
    int level;  // 7z's -mx
    friend void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }
};

class Deflate64ArchiveTest : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(Deflate64ArchiveTest, DecodesAsSevenZipExtracts) {
    TempDir dir;
    const Bytes data = GetParam().make();
    const std::string file = test::SevenZipDeflate64(dir, data, GetParam().level);
    const Bytes archive = test::ReadFileBytes(file);
    const std::vector<test::ZipEntry> entries = test::ReadZipEntries(archive);
    ASSERT_EQ(entries.size(), 1u);
    const test::ZipEntry& e = entries[0];
    ASSERT_EQ(e.method, 9);
    const std::optional<Bytes> extracted = SevenZipExtract(dir, file, "data");
    ASSERT_TRUE(extracted && *extracted == data) << "7z does not give the data back";

    const test::DecodeResult r =
        test::Decode(e.CompressedBytes(archive), {.method = 9, .unpackedSize = e.uncompressedSize});
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.output.size(), extracted->size());
    EXPECT_TRUE(r.output == *extracted);
    EXPECT_EQ(r.crc, e.crc);
    ExpectWholeBuffers(r);
}

INSTANTIATE_TEST_SUITE_P(
    SevenZip, Deflate64ArchiveTest,
    ::testing::Values(ArchiveCase{"Empty", [] { return Bytes{}; }, 5},
                      ArchiveCase{"OneByte", [] { return test::ToBytes("x"); }, 5},
                      ArchiveCase{"Text100KB", [] { return test::Text(100000, 1); }, 9},
                      ArchiveCase{"UniformRandom1MB", [] { return test::RandomBytes(1 << 20, 2); }, 1},
                      ArchiveCase{"RandomRepeatsBeyond32KB", [] { return FarRepeats(3); }, 5},
                      ArchiveCase{"SevenBitRandom3MB", [] { return SevenBitRandom(3 << 20); }, 1},
                      ArchiveCase{"Zeros10MB", [] { return Bytes(10 << 20, 0); }, 1},
                      ArchiveCase{"Text10MB", [] { return test::Text(10 << 20, 3); }, 1}),
    test::RowName());

// ---- Fixtures -----------------------------------------------------------------

struct FixtureCase {
    const char* name;
    const char* file;
    friend void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }
};

class Deflate64FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// Decoded as the repair's CRC check runs the decompressor: the method and
// sizes come from the headers, and the source goes on past the entry.
TEST_P(Deflate64FixtureTest, DecodesAsSevenZipExtracts) {
    TempDir dir;
    const std::string file = std::string(KELVANE_FIXTURES_DIR) + "/" + GetParam().file;
    const Bytes archive = test::ReadFileBytes(file);
    for (const test::ZipEntry& e : test::ReadZipEntries(archive)) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(e.method, 9);
        const std::optional<Bytes> extracted = SevenZipExtract(dir, file, e.name);
        ASSERT_TRUE(extracted);
        const Bytes rest(archive.begin() + static_cast<std::ptrdiff_t>(e.dataOffset), archive.end());
        const test::DecodeResult r = test::Decode(rest, {.method = static_cast<uint8_t>(e.method),
                                                         .unpackedSize = e.uncompressedSize,
                                                         .packedSize = e.compressedSize});
        EXPECT_EQ(r.error, "");
        EXPECT_TRUE(r.output == *extracted);
        EXPECT_EQ(r.crc, e.crc);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Deflate64FixtureTest,
                         ::testing::Values(FixtureCase{"LoremIpsum", "cc-lorem-ipsum-deflate64.zip"},
                                           FixtureCase{"SmallEntry", "cc-COMPRESS-380.zip"}),
                         test::RowName());

// ---- Hand-made streams -------------------------------------------------------
//
// 7z's encoder sends no length past 258, so the long lengths of code 285
// are only in these; 7z extracts each one to confirm the row.

struct StreamCase {
    const char* name;
    Bytes stream;
    std::optional<Bytes> output;  // nullopt: "Cannot inflate block"
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

// A stored block of `data` (at most 65535 bytes).
void StoredBlock(BitWriter& w, const Bytes& data, bool final) {
    w.Bits(final ? 1 : 0, 1);
    w.Bits(0, 2);
    w.AlignToByte();
    w.Bits(static_cast<uint32_t>(data.size()), 16);
    w.Bits(~static_cast<uint32_t>(data.size()) & 0xFFFF, 16);
    for (uint8_t b : data) w.Bits(b, 8);
}

// `history` followed by `length` bytes copied from `distance` back.
Bytes WithMatch(Bytes history, size_t distance, size_t length) {
    for (size_t i = 0; i < length; ++i) history.push_back(history[history.size() - distance]);
    return history;
}

std::vector<StreamCase> HandMadeStreams() {
    std::vector<StreamCase> cases;
    {
        BitWriter w;
        test::FixedHeader(w);
        test::FixedLiteral(w, 'x');
        test::FixedLiteral(w, 285);
        w.Bits(65535, 16);          // length 3 + 65535, the longest
        test::FixedDistance(w, 0);  // distance 1
        test::FixedLiteral(w, 256);
        cases.push_back({"Code285TakesSixteenExtraBits", w.Finish(), Bytes(65539, 'x')});
    }
    {
        BitWriter w;
        test::FixedHeader(w);
        test::FixedLiteral(w, 'a');
        test::FixedLiteral(w, 'b');
        test::FixedLiteral(w, 285);
        w.Bits(0, 16);              // length 3, where Deflate has 258
        test::FixedDistance(w, 1);  // distance 2
        test::FixedLiteral(w, 256);
        cases.push_back({"Code285WithNoExtraValueIsLengthThree", w.Finish(), test::ToBytes("ababa")});
    }
    {
        // Enough symbols follow for the fast loop to be the one decoding a
        // long match that fits the room before the first flush point, then
        // one that does not.
        BitWriter w;
        test::FixedHeader(w);
        test::FixedLiteral(w, 'x');
        for (uint32_t extra : {1000u, 40000u}) {
            test::FixedLiteral(w, 285);
            w.Bits(extra, 16);
            test::FixedDistance(w, 0);
        }
        for (int i = 0; i < 24; ++i) test::FixedLiteral(w, 'y');
        test::FixedLiteral(w, 256);
        Bytes output(1 + 1003 + 40003, 'x');
        output.insert(output.end(), 24, 'y');
        cases.push_back({"LongMatchesInTheFastLoop", w.Finish(), output});
    }
    {
        const Bytes history = test::PatternBytes(40000);
        BitWriter w;
        StoredBlock(w, history, false);
        test::FixedHeader(w);
        test::FixedLiteral(w, 257);  // length 3
        test::FixedDistance(w, 30);
        w.Bits(5, 14);  // distance 32769 + 5
        test::FixedLiteral(w, 256);
        cases.push_back({"DistanceCode30", w.Finish(), WithMatch(history, 32774, 3)});
    }
    {
        const Bytes history = test::PatternBytes(65536);
        BitWriter w;
        StoredBlock(w, Bytes(history.begin(), history.end() - 1), false);
        StoredBlock(w, Bytes(history.end() - 1, history.end()), false);
        test::FixedHeader(w);
        test::FixedLiteral(w, 258);  // length 4
        test::FixedDistance(w, 31);
        w.Bits(16383, 14);  // distance 49153 + 16383 = 65536
        test::FixedLiteral(w, 256);
        cases.push_back({"DistanceCode31ReachesTheWholeWindow", w.Finish(), WithMatch(history, 65536, 4)});
    }
    {
        // Literal/length code: 3 -> 0, 256 -> 10, 257 -> 11; 32 distance
        // codes of five bits each, so code s is s.
        const Bytes history = test::PatternBytes(50000);
        BitWriter w;
        StoredBlock(w, history, false);
        test::DynamicHeader(w, 258, 32,
                            {{17, 0}, {1}, {18, 127}, {18, 103}, {2}, {2},  // 0-2, 3, 4-255, 256, 257
                             {5}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {16, 3}, {5}});
        w.Code(3, 2);   // length 3
        w.Code(31, 5);  // distance 49153
        w.Bits(0, 14);
        w.Code(2, 2);
        cases.push_back({"DynamicBlockDeclaringThirtyTwoDistanceCodes", w.Finish(), WithMatch(history, 49153, 3)});
    }
    for (unsigned symbol : {286u, 287u}) {
        BitWriter w;
        test::FixedHeader(w);
        test::FixedLiteral(w, 'a');
        test::FixedLiteral(w, symbol);
        cases.push_back({symbol == 286 ? "FixedSymbol286StaysInvalid" : "FixedSymbol287StaysInvalid", w.Finish(),
                         std::nullopt});
    }
    return cases;
}

class Deflate64StreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Deflate64StreamTest, DecodesAsSevenZipExtracts) {
    const StreamCase& c = GetParam();
    const uint32_t size = c.output ? static_cast<uint32_t>(c.output->size()) : 0;
    const uint32_t crc = c.output ? test::ZlibCrc32(*c.output) : 0;
    TempDir dir;
    const std::string archive = dir / "hand-made.zip";
    test::WriteFileBytes(archive, test::MakeZipArchive("data", 9, 0, crc, size, c.stream));
    const std::optional<Bytes> extracted = SevenZipExtract(dir, archive, "data");

    const test::DecodeResult r = test::Decode(c.stream, {.method = 9, .unpackedSize = size});
    if (c.output) {
        ASSERT_TRUE(extracted && *extracted == *c.output) << "7z does not agree with the row";
        EXPECT_EQ(r.error, "");
        EXPECT_TRUE(r.output == *c.output);
        EXPECT_EQ(r.crc, crc);
        ExpectWholeBuffers(r);
    } else {
        EXPECT_FALSE(extracted) << "7z accepts the stream";
        EXPECT_EQ(r.error, kBadBlock);
    }
}

INSTANTIATE_TEST_SUITE_P(HandMade, Deflate64StreamTest, ::testing::ValuesIn(HandMadeStreams()), test::RowName());

// ---- Damaged streams ---------------------------------------------------------

// A 7z-made stream of text, a run of zeros and far repeats, and its data.
struct Sample {
    Bytes data;
    Bytes packed;
};

const Sample& DamageSample() {
    static const Sample sample = [] {
        Bytes data = test::Text(60000, 7);
        data.resize(data.size() + 70000, 0);
        const Bytes far = FarRepeats(2);
        data.insert(data.end(), far.begin(), far.end());
        TempDir dir;
        const Bytes archive = test::ReadFileBytes(test::SevenZipDeflate64(dir, data, 5));
        return Sample{data, test::ReadZipEntries(archive).at(0).CompressedBytes(archive)};
    }();
    return sample;
}

struct DamageCase {
    const char* name;
    void (*damage)(Bytes& packed, std::mt19937& random);
    bool keepPackedSize;  // PackedSize stays the size of the undamaged stream
    bool outputIsPrefix;  // what comes out is the start of the data
    std::vector<std::string> errors;  // the outcomes allowed ("" for none)
    friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

void Cut(Bytes& packed, std::mt19937& random) { packed.resize(random() % packed.size()); }

class Deflate64DamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Deflate64DamageTest, EndsOrRaisesADocumentedError) {
    const DamageCase& c = GetParam();
    const Sample& sample = DamageSample();
    std::mt19937 random(17);
    for (int round = 0; round < 100; ++round) {
        Bytes packed = sample.packed;
        c.damage(packed, random);
        const size_t packedSize = c.keepPackedSize ? sample.packed.size() : packed.size();
        const test::DecodeResult r =
            test::Decode(packed, {.method = 9, .packedSize = static_cast<int64_t>(packedSize)});
        ASSERT_TRUE(std::find(c.errors.begin(), c.errors.end(), r.error) != c.errors.end())
            << "round " << round << ": " << r.error;
        if (c.outputIsPrefix) {
            ASSERT_LE(r.output.size(), sample.data.size()) << "round " << round;
            ASSERT_TRUE(std::equal(r.output.begin(), r.output.end(), sample.data.begin())) << "round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, Deflate64DamageTest,
    ::testing::Values(
        DamageCase{"CutAnywhere", Cut, false, true, {""}},
        DamageCase{"SourceEndingBeforePackedSize", Cut, true, true, {"Error reading archive"}},
        DamageCase{"FlippedBit",
                   [](Bytes& p, std::mt19937& random) {
                       p[random() % p.size()] ^= static_cast<uint8_t>(1 << (random() % 8));
                   },
                   false, false, {"", kBadBlock}},
        DamageCase{"OverwrittenByte",
                   [](Bytes& p, std::mt19937& random) { p[random() % p.size()] = static_cast<uint8_t>(random()); },
                   false, false, {"", kBadBlock}},
        DamageCase{"Garbage",
                   [](Bytes& p, std::mt19937& random) {
                       for (auto& x : p) x = static_cast<uint8_t>(random());
                   },
                   false, false, {"", kBadBlock}}),
    test::RowName());

}  // namespace
}  // namespace kelvane
