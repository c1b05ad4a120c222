// The rescue decoder against zlib: on intact data it gives zlib's input back,
// every byte known, however its matches overlap themselves or wrap around
// its window; from a history it does not know, no byte it calls known is
// wrong. Its buffered view of the data reads the data as it stands.
#include "zipcore/rescue_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "support/case_table.h"
#include "support/deflate_tools.h"
#include "support/memory_stream.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "support/zip_entries.h"

namespace kelvane {
namespace {

using test::Bytes;

Bytes RepeatedByte() { return Bytes(200000, 'a'); }  // matches at distance 1

Bytes ShortPeriod() {  // matches at distance 3, each longer than its distance
    Bytes b;
    for (size_t i = 0; i < 300000; ++i) b.push_back(static_cast<uint8_t>("abc"[i % 3]));
    return b;
}

Bytes FarRepeats() {  // long matches from 20000 back, across the 64 KB window's end
    const Bytes unit = test::RandomBytes(20000, 3);
    Bytes b;
    for (int i = 0; i < 12; ++i) b.insert(b.end(), unit.begin(), unit.end());
    return b;
}

Bytes LongText() { return test::Text(400000, 7); }

// Random bytes, each value half as likely as the one four below it: the
// rare values' literal codes run to 15 bits, past any main table.
Bytes SkewedBytes() {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    Bytes b(300000);
    for (uint8_t& byte : b) byte = static_cast<uint8_t>(std::min(255.0, -4.0 * std::log2(1.0 - uniform(random))));
    return b;
}

struct DecodeCase {
    const char* name;
    Bytes (*content)();
    int level;
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

// What a run from the first bit gave: the bytes and whether all were known.
struct Decoded {
    TRescueRun run;
    Bytes bytes;
    Bytes known;
};

Decoded DecodeFromStart(const Bytes& packed, std::span<const uint8_t> history = {},
                        std::span<const uint8_t> historyKnown = {}) {
    test::MemoryStream data(packed);
    TBitSource source(data, packed.size());
    TRescueInflater inflater(source, TInflateVariant::kDeflate);
    inflater.SetHistory(history, historyKnown);
    Decoded decoded;
    const TRescueOutput output = [&decoded](std::span<const uint8_t> bytes, std::span<const uint8_t> known) {
        decoded.bytes.insert(decoded.bytes.end(), bytes.begin(), bytes.end());
        decoded.known.insert(decoded.known.end(), known.begin(), known.end());
    };
    decoded.run = inflater.Run(0, output);
    return decoded;
}

class RescueInflateTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RescueInflateTable, GivesBackWhatZlibWrote) {
    const DecodeCase& c = GetParam();
    const Bytes original = c.content();
    const Decoded decoded = DecodeFromStart(test::ZlibDeflate(original, c.level, Z_DEFAULT_STRATEGY));
    EXPECT_EQ(decoded.run.end, TRunEnd::kFinalBlock);
    EXPECT_EQ(decoded.run.produced, original.size());
    EXPECT_TRUE(decoded.bytes == original);
    EXPECT_EQ(std::count(decoded.known.begin(), decoded.known.end(), 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, RescueInflateTable,
                         ::testing::Values(DecodeCase{"repeated_byte_level_1", RepeatedByte, 1},
                                           DecodeCase{"repeated_byte_level_9", RepeatedByte, 9},
                                           DecodeCase{"short_period_level_6", ShortPeriod, 6},
                                           DecodeCase{"far_repeats_level_6", FarRepeats, 6},
                                           DecodeCase{"long_text_level_1", LongText, 1},
                                           DecodeCase{"long_text_level_9", LongText, 9},
                                           DecodeCase{"long_literal_codes_level_6", SkewedBytes, 6}),
                         test::RowName());

// Text deflated after a preset dictionary, which zlib's matches may copy
// from as a tail's copy from the bytes before it, and that dictionary as a
// history whose first half is lost: given as zeros, and called unknown.
struct HalfLostHistory {
    Bytes dictionary;
    Bytes data;
    Bytes packed;
    Bytes history;
    Bytes known;
};

HalfLostHistory MakeHalfLostHistory() {
    HalfLostHistory h;
    const Bytes text = test::Text(300000, 11);
    h.dictionary.assign(text.begin(), text.begin() + 32768);
    h.data.assign(text.begin() + 32768, text.end());
    h.packed = test::ZlibDeflate(h.data, 6, Z_DEFAULT_STRATEGY, h.dictionary);
    h.history = h.dictionary;
    h.known.assign(h.history.size(), 1);
    std::fill_n(h.history.begin(), h.history.size() / 2, 0);
    std::fill_n(h.known.begin(), h.known.size() / 2, 0);
    return h;
}

TEST(RescueInflate, NoByteCopiedFromAnUnknownHistoryIsCalledKnown) {
    const HalfLostHistory h = MakeHalfLostHistory();
    const Decoded decoded = DecodeFromStart(h.packed, h.history, h.known);
    ASSERT_EQ(decoded.bytes.size(), h.data.size());
    size_t unknown = 0;
    for (size_t i = 0; i < h.data.size(); ++i) {
        if (decoded.known[i] == 0) {
            ++unknown;
        } else {
            ASSERT_EQ(decoded.bytes[i], h.data[i]) << "a byte called known is wrong at " << i;
        }
    }
    // The lost half is copied from: some bytes are unknown, most are not.
    EXPECT_GT(unknown, 0u);
    EXPECT_LT(unknown, h.data.size() / 2);
}

TEST(RescueInflate, EveryUnknownByteNamesTheLostByteItCopies) {
    const HalfLostHistory h = MakeHalfLostHistory();
    test::MemoryStream data(h.packed);
    TBitSource source(data, h.packed.size());
    TRescueInflater inflater(source, TInflateVariant::kDeflate);
    inflater.SetHistory(h.history, h.known);
    // Output offsets count from the history's first byte.
    const uint64_t historyEnd = h.history.size();
    Bytes known;
    std::vector<uint64_t> origins;
    const TOriginOutput followed = [&](std::span<const uint8_t> k, std::span<const uint64_t> o) {
        known.insert(known.end(), k.begin(), k.end());
        origins.insert(origins.end(), o.begin(), o.end());
    };
    inflater.TrackOrigins(historyEnd, &followed);
    inflater.Run(0, [](std::span<const uint8_t>, std::span<const uint8_t>) {});
    ASSERT_EQ(known.size(), h.data.size());
    size_t unknown = 0;
    for (size_t i = 0; i < known.size(); ++i) {
        if (known[i] != 0) continue;
        ++unknown;
        ASSERT_LT(origins[i], historyEnd / 2) << "an unknown byte copies a byte that is not lost, at " << i;
        ASSERT_EQ(h.dictionary[origins[i]], h.data[i])
            << "an unknown byte names another than the one it copies, at " << i;
    }
    EXPECT_GT(unknown, 0u);
}

// The matches that stopped short in a run over intact data.
size_t MatchesThatStoppedShort(const Bytes& packed, TInflateVariant variant) {
    test::MemoryStream data(packed);
    TBitSource source(data, packed.size());
    TRescueInflater inflater(source, variant);
    inflater.SetHistory({}, {});
    size_t found = 0;
    TRescueLimits limits;
    limits.shortMatch = [&found](uint64_t) { ++found; };
    const TRescueRun run = inflater.Run(0, [](std::span<const uint8_t>, std::span<const uint8_t>) {}, limits);
    EXPECT_EQ(run.end, TRunEnd::kFinalBlock);
    return found;
}

// Writers that take the longest match at a distance leave no match that
// stopped short, but at the longest length they send: 258 in Deflate, and
// in 7z's Deflate64, which leaves its last length code alone, 257. Long
// repeats make such matches all through the data.
TEST(RescueInflate, GreedyWritersLeaveNoMatchThatStoppedShort) {
    const Bytes data = FarRepeats();
    for (const int level : {1, 6, 9}) {
        const Bytes packed = test::ZlibDeflate(data, level, Z_DEFAULT_STRATEGY);
        EXPECT_EQ(MatchesThatStoppedShort(packed, TInflateVariant::kDeflate), 0u) << "zlib level " << level;
    }
    if (test::RunCommand("command -v 7z >/dev/null") != 0) GTEST_SKIP() << "no 7z";
    const test::TempDir dir;
    const Bytes archive = test::ReadFileBytes(test::SevenZipDeflate64(dir, data, 1));
    const test::ZipEntry entry = test::ReadZipEntries(archive).at(0);
    ASSERT_EQ(entry.method, 9);
    EXPECT_EQ(MatchesThatStoppedShort(entry.CompressedBytes(archive), TInflateVariant::kDeflate64), 0u);
}

// The matches told as copied from farther than the nearest place that held
// their bytes, in a run over `packed`.
std::vector<uint64_t> FartherMatches(const Bytes& packed) {
    test::MemoryStream data(packed);
    TBitSource source(data, packed.size());
    TRescueInflater inflater(source, TInflateVariant::kDeflate);
    inflater.SetHistory({}, {});
    std::vector<uint64_t> told;
    TRescueLimits limits;
    limits.fartherMatch = [&told](uint64_t at) { told.push_back(at); };
    const TRescueRun run = inflater.Run(
        0, [](std::span<const uint8_t>, std::span<const uint8_t>) {}, limits);
    EXPECT_EQ(run.end, TRunEnd::kFinalBlock);
    return told;
}

// "abcdXabcdYabcd" in fixed codes, the last "abcd" copied from 10 back or
// from 5 back, where it stands too.
Bytes AbcdThreeTimes(bool fromTheFirst) {
    test::BitWriter w;
    test::FixedHeader(w);
    for (const char c : std::string("abcdX")) test::FixedLiteral(w, static_cast<uint8_t>(c));
    test::FixedLiteral(w, 258);  // length 4
    test::FixedDistance(w, 4);   // distance 5-6
    w.Bits(0, 1);
    test::FixedLiteral(w, 'Y');
    test::FixedLiteral(w, 258);
    if (fromTheFirst) {
        test::FixedDistance(w, 6);  // distance 9-12
        w.Bits(1, 2);
    } else {
        test::FixedDistance(w, 4);
        w.Bits(0, 1);
    }
    test::FixedLiteral(w, 256);
    return w.Finish();
}

TEST(RescueInflate, AMatchCopiedFromFartherThanItsBytesStoodIsTold) {
    EXPECT_EQ(test::ZlibInflate(AbcdThreeTimes(true)).output, test::ToBytes("abcdXabcdYabcd"));
    EXPECT_EQ(FartherMatches(AbcdThreeTimes(true)), std::vector<uint64_t>{10});
    EXPECT_TRUE(FartherMatches(AbcdThreeTimes(false)).empty());
    // zlib above its fastest levels takes the nearest copy it finds too.
    const Bytes data = LongText();
    for (const int level : {6, 9}) {
        EXPECT_TRUE(FartherMatches(test::ZlibDeflate(data, level, Z_DEFAULT_STRATEGY)).empty()) << "level " << level;
    }
}

// A run that keeps its symbol boundaries reads every code one at a time;
// one that keeps nothing but its bytes reads them as a fast inflater does.
// Both give the same bytes, end alike and tell the same matches that
// stopped short: on a stream intact and with a burst in its middle (codes
// no stream holds, matches that reach anywhere, ends that come early), in
// Deflate and in 7z's Deflate64.
struct ReadAlike {
    TRescueRun run;
    Bytes bytes;
    std::vector<uint64_t> shortMatches;
};

ReadAlike RunKeeping(const Bytes& packed, TInflateVariant variant, bool keepMarks) {
    test::MemoryStream data(packed);
    TBitSource source(data, packed.size());
    TRescueInflater inflater(source, variant);
    inflater.SetHistory({}, {});
    std::vector<TSymbolMark> marks;
    if (keepMarks) inflater.RecordMarks(&marks, SIZE_MAX);
    ReadAlike read;
    TRescueLimits limits;
    limits.shortMatch = [&read](uint64_t at) { read.shortMatches.push_back(at); };
    read.run = inflater.Run(
        0,
        [&read](std::span<const uint8_t> bytes, std::span<const uint8_t>) {
            read.bytes.insert(read.bytes.end(), bytes.begin(), bytes.end());
        },
        limits);
    return read;
}

TEST(RescueInflate, ARunReadsAlikeWhetherOrNotItKeepsItsSymbolBoundaries) {
    const Bytes text = LongText();
    std::vector<std::pair<TInflateVariant, Bytes>> streams = {
        {TInflateVariant::kDeflate, test::ZlibDeflate(text, 6, Z_DEFAULT_STRATEGY)}};
    const test::TempDir dir;
    if (test::RunCommand("command -v 7z >/dev/null") == 0) {
        const Bytes archive = test::ReadFileBytes(test::SevenZipDeflate64(dir, text, 5));
        streams.emplace_back(TInflateVariant::kDeflate64, test::ReadZipEntries(archive).at(0).CompressedBytes(archive));
    }
    for (const auto& [variant, intact] : streams) {
        Bytes burst = intact;
        const Bytes noise = test::RandomBytes(64, 9);
        std::copy(noise.begin(), noise.end(), burst.begin() + static_cast<ptrdiff_t>(burst.size() / 2));
        for (const Bytes* packed : std::initializer_list<const Bytes*>{&intact, &burst}) {
            const ReadAlike careful = RunKeeping(*packed, variant, true);
            const ReadAlike plain = RunKeeping(*packed, variant, false);
            const bool damaged = packed == &burst;
            EXPECT_EQ(plain.run.end, careful.run.end) << damaged;
            EXPECT_EQ(plain.run.bit, careful.run.bit) << damaged;
            EXPECT_EQ(plain.run.blockStart, careful.run.blockStart) << damaged;
            EXPECT_EQ(plain.run.produced, careful.run.produced) << damaged;
            EXPECT_TRUE(plain.bytes == careful.bytes) << damaged;
            EXPECT_EQ(plain.shortMatches, careful.shortMatches) << damaged;
            if (!damaged) {
                EXPECT_TRUE(plain.bytes == text);
            } else if (variant == TInflateVariant::kDeflate) {
                EXPECT_FALSE(careful.shortMatches.empty());
            }
        }
    }
}

TEST(RescueInflate, BytesFromReadsTheDataAsItStandsToItsEnd) {
    const Bytes original = test::RandomBytes(200000, 5);  // several of the view's buffers
    test::MemoryStream data(original);
    TBitSource source(data, original.size());
    source.SetFlippedBit(8 * 1000);  // a flip is for decoding only
    Bytes read;
    for (std::span<const uint8_t> bytes = source.BytesFrom(0); !bytes.empty(); bytes = source.BytesFrom(read.size())) {
        read.insert(read.end(), bytes.begin(), bytes.end());
    }
    EXPECT_TRUE(read == original);
    EXPECT_TRUE(source.BytesFrom(original.size() + 5).empty());
}

// Searched outwards from any starting point, close to the answer or far
// from it, the first mark from a bit is the one a search of the whole list
// finds, also before the first mark, between two and after the last.
TEST(RescueInflate, FirstMarkFromAnyStartingPointIsTheOneABinarySearchFinds) {
    std::vector<TSymbolMark> marks;
    for (uint64_t bit = 5; bit < 3000; bit += 1 + bit % 7) marks.push_back({bit, 0, false});
    const auto before = [](const TSymbolMark& m, uint64_t b) { return m.bit < b; };
    for (const size_t near : {size_t{0}, size_t{1}, size_t{100}, marks.size() - 1, marks.size(), marks.size() + 9}) {
        for (uint64_t bit = 0; bit < 3010; ++bit) {
            const auto expected = static_cast<size_t>(std::lower_bound(marks.begin(), marks.end(), bit, before) -
                                                      marks.begin());
            ASSERT_EQ(FirstMarkFrom(marks, bit, near), expected) << "bit " << bit << " from " << near;
        }
    }
    EXPECT_EQ(FirstMarkFrom({}, 7, 3), 0u);
}

}  // namespace
}  // namespace kelvane
