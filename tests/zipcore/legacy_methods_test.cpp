// Shrunk, reduced and imploded entries: the outside samples must decode to
// their recorded CRC-32 and size; hand-made entries check the rules the
// samples do not reach, with Info-ZIP unzip as the reference where it
// decodes the method (it has no unreduce).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "support/deflate_tools.h"
#include "support/zip_entries.h"

namespace kelvane {
namespace {

using test::BitWriter;
using test::Bytes;

test::DecodeResult DecodeEntry(const Bytes& archive, const test::ZipEntry& e, int64_t unpackedSize) {
    return test::Decode(e.CompressedBytes(archive), {.method = static_cast<uint8_t>(e.method),
                                                     .unpackedSize = unpackedSize,
                                                     .dictionarySelector = uint8_t((e.flags & 2) ? 2 : 1),
                                                     .explodeTrees = uint8_t((e.flags & 4) ? 3 : 2)});
}

TEST(LegacyMethodsTest, FixturesDecodeToTheirDirectoryCrcAndSize) {
    std::set<std::pair<int, int>> seen;  // method, implode flags
    for (const auto& file : std::filesystem::directory_iterator(KELVANE_FIXTURES_DIR)) {
        const Bytes archive = test::ReadFileBytes(file.path().string());
        std::vector<test::ZipEntry> entries;
        try {
            entries = test::ReadZipEntries(archive);
        } catch (const std::runtime_error&) {
            continue;  // the damaged samples
        }
        for (const test::ZipEntry& e : entries) {
            if (e.method < 1 || e.method > 6) continue;
            const std::string what = file.path().filename().string() + ": " + e.name;
            const test::DecodeResult r = DecodeEntry(archive, e, e.uncompressedSize);
            EXPECT_EQ(r.error, "") << what;
            EXPECT_EQ(r.output.size(), e.uncompressedSize) << what;
            EXPECT_EQ(r.crc, e.crc) << what;
            EXPECT_EQ(r.crc, test::ZlibCrc32(r.output)) << what;
            if (e.method >= 2) {
                // Through the sliding window: whole 8192-byte blocks in order.
                for (size_t i = 0; i < r.sink.Writes().size(); ++i) {
                    EXPECT_EQ(r.sink.Writes()[i].position, int64_t(8192 * i)) << what;
                    if (i + 1 < r.sink.Writes().size()) {
                        EXPECT_EQ(r.sink.Writes()[i].count, 8192) << what;
                    }
                }
            }
            seen.insert({e.method, e.method == 6 ? e.flags & 6 : 0});
        }
    }
    const std::set<std::pair<int, int>> wanted = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {6, 6}};
    EXPECT_EQ(seen, wanted);
}

// Reduced and imploded entries stop at the declared size even when data
// remains; shrunk entries run to the end of their data.
TEST(LegacyMethodsTest, DeclaredSizeEndsReduceAndImplodeOnly) {
    const std::pair<const char*, uint16_t> samples[] = {
        {"cc-SHRUNK.ZIP", 1}, {"sc-Zip.reduce4.zip", 5}, {"cc-imploding-8Kdict-3trees.zip", 6}};
    for (const auto& [name, method] : samples) {
        const Bytes archive = test::ReadFileBytes(std::string(KELVANE_FIXTURES_DIR) + "/" + name);
        for (const test::ZipEntry& e : test::ReadZipEntries(archive)) {
            if (e.method != method) continue;
            const test::DecodeResult whole = DecodeEntry(archive, e, e.uncompressedSize);
            const test::DecodeResult part = DecodeEntry(archive, e, 40);
            EXPECT_EQ(part.error, "") << name;
            if (method == 1) {
                EXPECT_EQ(part.output, whole.output) << name;
            } else {
                EXPECT_GE(part.output.size(), 40u) << name;
                EXPECT_LT(part.output.size(), 40u + 400) << name << ": at most one match past the size";
                EXPECT_TRUE(std::equal(part.output.begin(), part.output.end(), whole.output.begin())) << name;
            }
        }
    }
}

// Writes `archive` and asks Info-ZIP whether its one entry tests good.
bool UnzipTestsGood(const Bytes& archive) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "a.zip", archive);
    return test::RunCommand("unzip -tqq " + test::ShellQuote(dir / "a.zip")) == 0;
}

// ---- Implode ----------------------------------------------------------------

// A small implode encoder: greedy matches from a hash of three bytes, and
// trees that give every value the same length (all literals 8 bits, all
// lengths and distance highs 6 bits), which makes complete codes. With
// equal lengths the code of value v is (count - 1 - v), sent from its most
// significant bit.
Bytes Implode(const Bytes& data, int lowDistanceBits, bool literalTree) {
    BitWriter w;
    auto tree = [&](int values, int bitLength) {
        const int bytes = values / 16;
        w.Bits(bytes - 1, 8);
        for (int i = 0; i < bytes; ++i) w.Bits(15 << 4 | (bitLength - 1), 8);
    };
    if (literalTree) tree(256, 8);
    tree(64, 6);
    tree(64, 6);
    const int minimum = literalTree ? 3 : 2;
    const int longest = minimum + 63 + 255;
    const size_t window = size_t{64} << lowDistanceBits;
    std::map<uint32_t, size_t> lastSeen;
    for (size_t at = 0; at < data.size();) {
        size_t bestLength = 0;
        size_t bestDistance = 0;
        if (at + 3 <= data.size()) {
            const uint32_t key = data[at] | data[at + 1] << 8 | data[at + 2] << 16;
            const auto it = lastSeen.find(key);
            if (it != lastSeen.end() && at - it->second <= window) {
                size_t n = 0;
                while (at + n < data.size() && n < size_t(longest) && data[it->second + n] == data[at + n]) ++n;
                bestLength = n;
                bestDistance = at - it->second;
            }
            lastSeen[key] = at;
        }
        if (bestLength >= size_t(minimum)) {
            const size_t d = bestDistance - 1;
            w.Bits(0, 1);
            w.Bits(static_cast<uint32_t>(d & ((1u << lowDistanceBits) - 1)), lowDistanceBits);
            w.Code(static_cast<uint32_t>(63 - (d >> lowDistanceBits)), 6);
            const size_t extra = bestLength - minimum;
            w.Code(static_cast<uint32_t>(63 - std::min<size_t>(extra, 63)), 6);
            if (extra >= 63) w.Bits(static_cast<uint32_t>(extra - 63), 8);
            at += bestLength;
        } else {
            w.Bits(1, 1);
            if (literalTree) {
                w.Code(255u - data[at], 8);
            } else {
                w.Bits(data[at], 8);
            }
            ++at;
        }
    }
    return w.Finish();
}

Bytes SampleText(size_t size) {
    Bytes b;
    for (int i = 0; b.size() < size; ++i) {
        const std::string line = "entry " + std::to_string(i % 97) + " of the archive, offset " +
                                 std::to_string(i * 7919 % 100003) + (i % 5 == 0 ? "\n" : "; ");
        b.insert(b.end(), line.begin(), line.end());
    }
    b.resize(size);
    for (size_t i = 0; i < 300; ++i) b.push_back(static_cast<uint8_t>(i * 37));
    return b;
}

TEST(LegacyMethodsTest, ImplodeVariantsCheckedByInfoZip) {
    const Bytes data = SampleText(30000);
    for (int lowBits : {6, 7}) {
        for (bool literalTree : {false, true}) {
            const std::string what = std::string(lowBits == 7 ? "8 KB" : "4 KB") + (literalTree ? ", 3 trees" : ", 2 trees");
            const Bytes packed = Implode(data, lowBits, literalTree);
            const uint16_t flags = static_cast<uint16_t>((lowBits == 7 ? 2 : 0) | (literalTree ? 4 : 0));
            const uint32_t crc = test::ZlibCrc32(data);
            EXPECT_TRUE(UnzipTestsGood(test::MakeZipArchive("x", 6, flags, crc, uint32_t(data.size()), packed))) << what;
            const test::DecodeResult r = test::Decode(packed, {.method = 6,
                                                               .unpackedSize = int64_t(data.size()),
                                                               .dictionarySelector = uint8_t(lowBits == 7 ? 2 : 1),
                                                               .explodeTrees = uint8_t(literalTree ? 3 : 2)});
            EXPECT_EQ(r.error, "") << what;
            EXPECT_TRUE(r.output == data) << what;
            EXPECT_EQ(r.crc, crc) << what;
        }
    }
}

// A match that starts before the first byte copies zeros; unzip agrees.
TEST(LegacyMethodsTest, ImplodeMatchBeforeTheStart) {
    BitWriter w;
    w.Bits(3, 8);  // length tree: 4 bytes of 16 values, 6 bits
    for (int i = 0; i < 4; ++i) w.Bits(0xF5, 8);
    w.Bits(3, 8);  // distance tree the same
    for (int i = 0; i < 4; ++i) w.Bits(0xF5, 8);
    w.Bits(1, 1);
    w.Bits('A', 8);
    w.Bits(0, 1);       // match: distance 5 (low bits 4, high 0), length 2 + 4
    w.Bits(4, 6);
    w.Code(63, 6);
    w.Code(63 - 4, 6);
    const Bytes expected = {'A', 0, 0, 0, 0, 'A', 0};
    const Bytes packed = w.Finish();
    const test::DecodeResult r = test::Decode(packed, {.method = 6, .unpackedSize = 7, .dictionarySelector = 1, .explodeTrees = 2});
    EXPECT_EQ(r.output, expected);
    EXPECT_TRUE(UnzipTestsGood(test::MakeZipArchive("x", 6, 0, test::ZlibCrc32(expected), 7, packed)));
}

// ---- Unshrink -----------------------------------------------------------------

// Codes written at the width the decoder expects at each point.
TEST(LegacyMethodsTest, UnshrinkControlCodesAgreeWithInfoZip) {
    BitWriter w;
    const std::pair<int, int> codes[] = {
        {'a', 9}, {'b', 9}, {256, 9}, {1, 9},  // widen to 10 bits
        {257, 10},                             // "ab"
        {259, 10},                             // not yet defined: "ab" + "a"
        {'c', 10}, {256, 10}, {2, 10},         // partial clear: frees the codes no code extends
        {'b', 10}, {258, 10}, {257, 10}, {260, 10}, {'a', 10}, {261, 10},
    };
    for (const auto& [code, width] : codes) w.Bits(static_cast<uint32_t>(code), width);
    const Bytes packed = w.Finish();
    const test::DecodeResult r = test::Decode(packed, {.method = 1});
    EXPECT_EQ(r.error, "");
    ASSERT_GE(r.output.size(), 8u);
    EXPECT_EQ(std::string(r.output.begin(), r.output.begin() + 8), "abababac") << "a, b, ab, ab + a, c";
    EXPECT_TRUE(UnzipTestsGood(
        test::MakeZipArchive("x", 1, 0, test::ZlibCrc32(r.output), uint32_t(r.output.size()), packed)))
        << std::string(r.output.begin(), r.output.end());
}

// ---- Unreduce -----------------------------------------------------------------

// Empty follower sets, then plain bytes.
Bytes ReducedStream(const Bytes& bytes) {
    BitWriter w;
    for (int i = 0; i < 256; ++i) w.Bits(0, 6);
    for (uint8_t b : bytes) w.Bits(b, 8);
    return w.Finish();
}

TEST(LegacyMethodsTest, UnreduceDleMachine) {
    Bytes prefix(600);
    for (size_t i = 0; i < prefix.size(); ++i) prefix[i] = static_cast<uint8_t>(i % 144);
    struct Case {
        const char* name;
        int method;
        Bytes stream;
        int64_t unpackedSize;
        Bytes output;
    };
    Bytes longMatch = prefix;  // factor 4: V = 0x2F gives length 15 + next byte, distance 2 * 256 + C + 1
    for (int i = 0; i < 15 + 5 + 3; ++i) longMatch.push_back(longMatch[longMatch.size() - 523]);
    Bytes longMatchStream = prefix;
    longMatchStream.insert(longMatchStream.end(), {144, 0x2F, 5, 10, 'x', 'y'});
    const Case cases[] = {
        {"DLE 0 is a literal 144", 5, {'a', 144, 0, 'b'}, 3, {'a', 144, 'b'}},
        {"match before the start is zeros", 5, {144, 0x01, 3, 'z'}, 5, {0, 0, 0, 0, 'z'}},
        {"factor 4 length extension and distance", 5, longMatchStream, int64_t(longMatch.size()), longMatch},
        {"factor 1: V's top bit is the distance's", 2, {'a', 'b', 144, 0x80, 0}, 3 + 2, {'a', 'b', 0, 0, 0}},
        {"stops at the declared size", 5, {'a', 'b', 'c', 'd'}, 2, {'a', 'b'}},
    };
    for (const Case& c : cases) {
        const test::DecodeResult r = test::Decode(ReducedStream(c.stream), {.method = uint8_t(c.method), .unpackedSize = c.unpackedSize});
        EXPECT_EQ(r.error, "") << c.name;
        EXPECT_EQ(r.output, c.output) << c.name;
    }
}

// Followers: a set of two needs one index bit; 0 then an index picks a follower.
TEST(LegacyMethodsTest, UnreduceFollowerSets) {
    BitWriter w;
    for (int last = 255; last >= 0; --last) {
        if (last == 'a') {
            w.Bits(2, 6);
            w.Bits('b', 8);
            w.Bits('c', 8);
        } else {
            w.Bits(0, 6);
        }
    }
    w.Bits('a', 8);  // last 0: empty set, plain byte
    w.Bits(0, 1);    // follower of 'a', index 1: 'c'
    w.Bits(1, 1);
    w.Bits('a', 8);  // last 'c': empty set
    w.Bits(1, 1);    // last 'a': 1 = plain byte follows
    w.Bits('q', 8);
    const test::DecodeResult r = test::Decode(w.Finish(), {.method = 3, .unpackedSize = 4});
    EXPECT_EQ(std::string(r.output.begin(), r.output.end()), "acaq");
}

}  // namespace
}  // namespace kelvane
