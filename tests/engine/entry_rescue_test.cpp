// The rescue of damaged Deflate data, checked against the original bytes:
// whatever the damage, no byte outside a reported hole may differ.
#include "engine/entry_rescue.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/events.h"
#include "platform/file_handle.h"
#include "support/case_table.h"
#include "support/deflate_tools.h"
#include "support/memory_stream.h"
#include "support/repair_run.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_entries.h"

namespace kelvane {
namespace {

using test::Bytes;

enum class Damage { kBurst, kZeros, kFlips };

// The writers whose Deflate data the rescue is checked on.
enum class Writer { kPython1, kPython6, kPython9, kInfoZip, k7z };

struct RescueCase {
    std::string name;
    Damage damage;
    size_t length;  // bytes of a burst or a zeroed run; bits flipped
    Writer writer;
    friend void PrintTo(const RescueCase& c, std::ostream* os) { *os << c.name; }
};

// Text, a run of random bytes and more text: both kinds of block a writer makes.
Bytes Content() {
    Bytes content = test::Text(300000, 7);
    const Bytes noise = test::RandomBytes(40000, 8);
    content.insert(content.begin() + 150000, noise.begin(), noise.end());
    return content;
}

constexpr const char* kEntryName = "content.txt";

constexpr const char* kPythonWriter = R"(
import sys, zipfile
out, level, data = sys.argv[1], int(sys.argv[2]), open(sys.argv[3], 'rb').read()
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=level) as z:
    z.writestr('content.txt', data)
)";

// The command that archives kEntryName into `archive` in the current folder.
std::string ToolCommand(Writer writer, const std::string& archive) {
    if (writer == Writer::kInfoZip) return "zip -q -9 -X " + archive + " " + kEntryName;
    return "7z a -tzip -mm=Deflate -bd " + archive + " " + kEntryName + " >/dev/null";
}

// The entry's compressed bytes as `writer` writes them.
Bytes Deflated(const Bytes& original, Writer writer) {
    const test::TempDir dir;
    test::WriteFileBytes(dir / kEntryName, original);
    const std::string archive = dir / "packed.zip";
    if (writer == Writer::kInfoZip || writer == Writer::k7z) {
        EXPECT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) + " && " +
                                   ToolCommand(writer, test::ShellQuote(archive))),
                  0);
    } else {
        const int level = writer == Writer::kPython1 ? 1 : writer == Writer::kPython6 ? 6 : 9;
        EXPECT_EQ(test::RunPython(kPythonWriter, {archive, std::to_string(level), dir / kEntryName}), 0);
    }
    const Bytes bytes = test::ReadFileBytes(archive);
    const std::vector<test::ZipEntry> entries = test::ReadZipEntries(bytes);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().method, 8);
    return entries.front().CompressedBytes(bytes);
}

// A quarter into the data lies in the first run of text, so the damage
// falls on codes, not on the stored noise.
size_t DamageOffset(const Bytes& packed) { return packed.size() / 4; }

// What a plain decoder gives from the data before the damage.
Bytes DecodedBeforeTheDamage(const Bytes& packed, std::optional<size_t> offset = {}) {
    const auto damage = packed.begin() + static_cast<ptrdiff_t>(offset.value_or(DamageOffset(packed)));
    return test::ZlibInflate(Bytes(packed.begin(), damage)).output;
}

void Damaged(Bytes& packed, const RescueCase& c, std::optional<size_t> offset = {}) {
    std::mt19937 random(11);
    const size_t at = offset.value_or(DamageOffset(packed));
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

Rescued Rescue(const Bytes& packed, const Bytes& original, const TRescueOptions& options = {},
               std::function<bool()> keepGoing = {}) {
    test::TempDir folder;
    test::MemoryStream data(packed);
    TRescueEntry entry;
    entry.method = 8;
    entry.compressedSize = packed.size();
    entry.uncompressedSize = original.size();
    entry.crc32 = test::ZlibCrc32(original);
    entry.keepGoing = std::move(keepGoing);
    Rescued rescued;
    {
        TFileStream64 out(folder / "rescued", kCreateMode);
        rescued.result = RescueEntryData(entry, data, out, options);
    }
    std::FILE* f = std::fopen((folder / "rescued").c_str(), "rb");
    rescued.content.resize(original.size() + 1);
    rescued.content.resize(std::fread(rescued.content.data(), 1, rescued.content.size(), f));
    std::fclose(f);
    return rescued;
}

// The bytes outside the holes, and how many of them differ from the original.
struct KnownBytes {
    size_t count = 0;
    size_t wrong = 0;
};

KnownBytes CountKnown(const Rescued& r, const Bytes& original) {
    std::vector<bool> hole(original.size());
    r.result.holes.ForEach([&](const TByteRange& h) {
        for (int64_t i = h.start; i < h.end; ++i) hole[static_cast<size_t>(i)] = true;
    });
    KnownBytes known;
    for (size_t i = 0; i < original.size(); ++i) {
        if (hole[i]) continue;
        ++known.count;
        known.wrong += r.content[i] != original[i] ? 1 : 0;
    }
    return known;
}

std::vector<RescueCase> DamageTable() {
    struct Kind {
        const char* name;
        Damage damage;
        size_t length;
    };
    constexpr Kind kKinds[] = {
        {"burst_64", Damage::kBurst, 64},       {"burst_512", Damage::kBurst, 512},
        {"burst_4096", Damage::kBurst, 4096},   {"burst_32768", Damage::kBurst, 32768},
        {"zeroed_512", Damage::kZeros, 512},    {"zeroed_4096", Damage::kZeros, 4096},
        {"flipped_1", Damage::kFlips, 1},       {"flipped_8", Damage::kFlips, 8},
    };
    constexpr std::pair<const char*, Writer> kWriters[] = {
        {"python1", Writer::kPython1}, {"python6", Writer::kPython6}, {"python9", Writer::kPython9},
        {"infozip", Writer::kInfoZip}, {"sevenzip", Writer::k7z},
    };
    std::vector<RescueCase> rows;
    for (const Kind& kind : kKinds) {
        for (const auto& [writerName, writer] : kWriters) {
            rows.push_back({std::string(kind.name) + "_" + writerName, kind.damage, kind.length, writer});
        }
    }
    return rows;
}

class EntryRescueTable : public ::testing::TestWithParam<RescueCase> {};

TEST_P(EntryRescueTable, NoByteOutsideAHoleIsWrong) {
    const RescueCase& c = GetParam();
    if (c.writer == Writer::k7z && test::RunCommand("command -v 7z >/dev/null") != 0) GTEST_SKIP() << "no 7z";
    const Bytes original = Content();
    Bytes packed = Deflated(original, c.writer);
    const Bytes beforeTheDamage = DecodedBeforeTheDamage(packed);
    Damaged(packed, c);
    const Rescued r = Rescue(packed, original);
    ASSERT_EQ(r.content.size(), original.size());
    // What a plain decoder gives before the damage stands at its place, in
    // a hole or not, whatever the writer's way of choosing its matches.
    EXPECT_TRUE(std::equal(beforeTheDamage.begin(), beforeTheDamage.end(), r.content.begin()));
    const KnownBytes known = CountKnown(r, original);
    EXPECT_EQ(known.wrong, 0u);
    // One flipped bit, wherever it lies, is put right: its CRC-32 confirms it.
    if (c.damage == Damage::kFlips && c.length == 1) {
        EXPECT_EQ(r.result.kind, TRescueKind::kCorrected);
        EXPECT_TRUE(r.content == original);
    }
    std::printf("[ rescued  ] %-28s %.3f of the bytes known%s\n", c.name.c_str(),
                static_cast<double>(known.count) / static_cast<double>(original.size()),
                r.result.kind == TRescueKind::kCorrected ? " (corrected)" : "");
}

INSTANTIATE_TEST_SUITE_P(Damages, EntryRescueTable, ::testing::ValuesIn(DamageTable()), test::RowName());

// 7z weighs the cost of every match, so its matches stop short all through
// its data and betray nothing; but it copies each from the nearest place
// that holds it, and one copied from farther shows where decoding left the
// data's codes. A burst and a few flipped bits that decode to the end
// without an error are found so, and the blocks after them placed.
TEST(EntryRescue, DamageInTheDataOfAWriterThatCopiesFromTheNearestPlaceIsFound) {
    if (test::RunCommand("command -v 7z >/dev/null") != 0) GTEST_SKIP() << "no 7z";
    const Bytes original = Content();
    const Bytes intact = Deflated(original, Writer::k7z);
    for (const RescueCase& c : {RescueCase{"burst_64", Damage::kBurst, 64, Writer::k7z},
                                RescueCase{"flipped_8", Damage::kFlips, 8, Writer::k7z}}) {
        Bytes packed = intact;
        Damaged(packed, c);
        const Rescued r = Rescue(packed, original);
        ASSERT_EQ(r.content.size(), original.size()) << c.name;
        const KnownBytes known = CountKnown(r, original);
        EXPECT_EQ(known.wrong, 0u) << c.name;
        // The damage lies a quarter into the data: the blocks after it are known.
        EXPECT_GT(known.count, original.size() / 2) << c.name;
    }
}

// Text of a dozen words, each copied from close by: a few flipped bits
// change a word and the length, and the matches that copy the changed bytes
// soon lie behind those that copy the words again, so the first match that
// stopped short comes some 40 KB after the damage.
TEST(EntryRescue, DamageThatShowsItselfLateLeavesNoWrongByteOutsideAHole) {
    static const char* const words[] = {"the",       "archive", "entry", "of",     "central", "directory",
                                        "repair",    "a",       "header", "local", "data",    "is"};
    std::mt19937 random(77);
    Bytes original;
    while (original.size() < 200000) {
        const std::string word = words[random() % 12];
        original.insert(original.end(), word.begin(), word.end());
        original.push_back(' ');
    }
    original.resize(200000);
    Bytes packed = test::ZlibDeflate(original, 9, Z_DEFAULT_STRATEGY);
    std::mt19937 damage(11 * 131 + 9);
    const size_t at = packed.size() * (20 + damage() % 60) / 100;
    for (size_t i = 0; i < 8; ++i) packed[at + i * 5] ^= static_cast<uint8_t>(1u << (damage() % 8));
    const Rescued r = Rescue(packed, original);
    ASSERT_EQ(r.content.size(), original.size());
    EXPECT_EQ(CountKnown(r, original).wrong, 0u);
}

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

// The first bit from `where` (a fraction of the data) whose flip leaves
// data zlib inflates to the end, with an output `accept` takes.
template <class Accept>
uint64_t FirstFlipFrom(const Bytes& intact, double where, Accept accept) {
    uint64_t bit = static_cast<uint64_t>(static_cast<double>(intact.size()) * where) * 8;
    for (;; ++bit) {
        Bytes packed = intact;
        packed[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        const test::ZlibResult inflated = test::ZlibInflate(packed);
        if (inflated.status == Z_STREAM_END && accept(inflated.output)) return bit;
    }
}

void ExpectCorrected(const Bytes& intact, const Bytes& original, uint64_t bit) {
    SCOPED_TRACE(bit);
    Bytes packed = intact;
    packed[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    const Rescued r = Rescue(packed, original);
    EXPECT_EQ(r.result.kind, TRescueKind::kCorrected);
    EXPECT_EQ(r.result.correctedBit, bit);
    EXPECT_EQ(r.content, original);
}

// A flip after which zlib still inflates, to the wrong length: nothing
// fails, yet the one correction that gives back the stored size and CRC is
// found, near the first match that stopped short (at 0.7) or at the final
// flag it set (at 0.5).
TEST(EntryRescue, AFlippedBitThatOnlyChangesTheSizeComesBackExact) {
    const Bytes original = Content();
    const Bytes intact = test::ZlibDeflate(original, 6, Z_DEFAULT_STRATEGY);
    for (const double where : {0.5, 0.7}) {
        ExpectCorrected(intact, original, FirstFlipFrom(intact, where, [&](const Bytes& output) {
                            return output.size() != original.size();
                        }));
    }
}

// A flip that keeps the length and changes a byte that later matches copy
// on, so the bytes it changes are spread far past the flip: only the CRC-32
// tells, and the correction is still found, wherever in the data it lies.
TEST(EntryRescue, AFlippedBitWhoseChangeIsCopiedOnComesBackExact) {
    const Bytes original = test::Text(300000, 7);
    const Bytes intact = test::ZlibDeflate(original, 6, Z_DEFAULT_STRATEGY);
    for (const double where : {0.1, 0.5, 0.9}) {
        ExpectCorrected(intact, original, FirstFlipFrom(intact, where, [&](const Bytes& output) {
                            if (output.size() != original.size()) return false;
                            size_t first = output.size();
                            size_t last = 0;
                            for (size_t i = 0; i < output.size(); ++i) {
                                if (output[i] == original[i]) continue;
                                first = std::min(first, i);
                                last = i;
                            }
                            return first < last && last - first > 1000;
                        }));
    }
}

// Where the damage begins is not known to the byte, so the bytes decoded up
// to it stand in the hole that covers it, as a plain decoder gives them;
// asked for zeros, a hole holds nothing else.
TEST(EntryRescue, HolesHoldTheBytesDecodedBeforeTheDamageOrZeros) {
    const Bytes original = Content();
    Bytes packed = test::ZlibDeflate(original, 6, Z_DEFAULT_STRATEGY);
    const Bytes before = DecodedBeforeTheDamage(packed);
    Damaged(packed, RescueCase{"burst_512", Damage::kBurst, 512, Writer::kPython6});

    const Rescued guessed = Rescue(packed, original);
    ASSERT_EQ(guessed.content.size(), original.size());
    ASSERT_TRUE(guessed.result.holes.Touches(0, static_cast<int64_t>(before.size())));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), guessed.content.begin()));

    TRescueOptions zeros;
    zeros.unknownAsZeros = true;
    const Rescued zeroed = Rescue(packed, original, zeros);
    ASSERT_EQ(zeroed.content.size(), original.size());
    EXPECT_EQ(zeroed.result.holes.Bytes(), guessed.result.holes.Bytes());
    size_t differing = 0;
    zeroed.result.holes.ForEach([&](const TByteRange& h) {
        for (auto i = static_cast<size_t>(h.start); i < static_cast<size_t>(h.end); ++i) {
            EXPECT_EQ(zeroed.content[i], 0) << i;
            differing += guessed.content[i] != 0 ? 1 : 0;
        }
    });
    EXPECT_GT(differing, 0u);
}

// Lines whose fields repeat: what a zeroed sector destroyed is copied on
// into the tail, where the known lines around each copy show it.
Bytes LogLines(size_t size) {
    std::mt19937 random(3);
    std::string log;
    while (log.size() < size) {
        const unsigned host = random() % 9;
        log += "2024-01-0" + std::to_string(1 + random() % 9) + " host" + std::to_string(host) + " svc[" +
               std::to_string(100 + host * 7) + "]: request " + std::to_string(random() % 100000) + " took " +
               std::to_string(random() % 500) + " ms\n";
    }
    return Bytes(log.begin(), log.begin() + static_cast<ptrdiff_t>(size));
}

TEST(EntryRescue, LostBytesAreGuessedFromTheirCopiesInTheTail) {
    const Bytes original = LogLines(400000);
    Bytes packed = test::ZlibDeflate(original, 6, Z_DEFAULT_STRATEGY);
    Damaged(packed, RescueCase{"zeroed_512", Damage::kZeros, 512, Writer::kPython6});
    const Rescued r = Rescue(packed, original);
    ASSERT_EQ(r.content.size(), original.size());
    EXPECT_EQ(CountKnown(r, original).wrong, 0u);
    // The first decode's bytes alone put 3% of them right.
    int64_t right = 0;
    r.result.holes.ForEach([&](const TByteRange& h) {
        for (auto i = static_cast<size_t>(h.start); i < static_cast<size_t>(h.end); ++i)
            right += r.content[i] == original[i];
    });
    EXPECT_GT(right, r.result.holes.Bytes() * 3 / 4);
}

// Past a few flipped bits the hole holds the data's codes decoded again
// with the bytes before the damage at their own offsets, so that a line
// copied from one before the damage reads as written; moved as the first
// decode gave them, only three fifths of its bytes did.
TEST(EntryRescue, TheHolePastTheDamageIsDecodedWithTheBytesBeforeItAtTheirPlace) {
    const Bytes original = LogLines(300000);
    for (const int level : {1, 6, 9}) {
        Bytes packed = test::ZlibDeflate(original, level, Z_DEFAULT_STRATEGY);
        Damaged(packed, RescueCase{"flipped_8", Damage::kFlips, 8, Writer::kPython6});
        const Rescued r = Rescue(packed, original);
        ASSERT_EQ(r.content.size(), original.size());
        EXPECT_EQ(CountKnown(r, original).wrong, 0u) << level;
        int64_t right = 0;
        r.result.holes.ForEach([&](const TByteRange& h) {
            for (auto i = static_cast<size_t>(h.start); i < static_cast<size_t>(h.end); ++i)
                right += r.content[i] == original[i];
        });
        EXPECT_GT(right * 3, r.result.holes.Bytes() * 2) << level;
    }
}

// Records of a few fields, each a line of words and numbers the writer
// copies from the lines before it.
Bytes Records(size_t size) {
    static const char* const kWords[] = {"cut", "the", "def", "holes", "wrong", "as", "if", "for", "each", "in"};
    std::mt19937 random(5);
    std::string records = "[";
    for (unsigned id = 0; records.size() < size; ++id) {
        records += "{\"id\": " + std::to_string(id) + ", \"name\": \"" + kWords[random() % 10] + "\", \"v\": 0." +
                   std::to_string(100000 + random() % 900000) + "}, ";
    }
    return Bytes(records.begin(), records.begin() + static_cast<ptrdiff_t>(size));
}

// Past the damage, the bytes decoded again from the data's own codes as
// known are right: where the tail copies them, their copies' votes do not
// outweigh them. Counted as the bench counts, in whole 64-byte blocks: with
// the votes free to change them, 66-71% of the blocks came back right.
TEST(EntryRescue, TheKnownBytesDecodedPastTheDamageOutweighTheVotesOfTheirCopies) {
    const Bytes original = Records(200000);
    for (const RescueCase& c : {RescueCase{"burst_64", Damage::kBurst, 64, Writer::kPython6},
                                RescueCase{"flipped_8", Damage::kFlips, 8, Writer::kPython6}}) {
        for (const int level : {6, 9}) {
            Bytes packed = test::ZlibDeflate(original, level, Z_DEFAULT_STRATEGY);
            Damaged(packed, c, packed.size() * 55 / 100);
            const Rescued r = Rescue(packed, original);
            ASSERT_EQ(r.content.size(), original.size());
            EXPECT_EQ(CountKnown(r, original).wrong, 0u) << c.name << " " << level;
            size_t right = 0;
            for (size_t b = 0; b + 64 <= original.size(); b += 64) {
                right += std::equal(original.begin() + b, original.begin() + b + 64, r.content.begin() + b);
            }
            EXPECT_GT(right, original.size() / 64 * 3 / 4) << c.name << " " << level;
        }
    }
}

// A rescue asks whether to go on all through its work, not only between
// its stages, and ends as soon as it is told not to.
// A long burst decodes to garbage longer than the bytes it hit, so that
// the bytes past it, placed by the entry's end, would begin before the
// damage: what a plain decoder gives before the burst still stands there,
// wherever the burst lies.
TEST(EntryRescue, ALongBurstLeavesTheBytesBeforeItAsTheyWereDecoded) {
    const Bytes original = test::Text(300000, 7);
    const Bytes intact = Deflated(original, Writer::kPython6);
    for (const size_t percent : {23, 35, 59}) {
        Bytes packed = intact;
        const size_t at = packed.size() * percent / 100;
        const Bytes before = DecodedBeforeTheDamage(packed, at);
        Damaged(packed, RescueCase{"burst_4096", Damage::kBurst, 4096, Writer::kPython6}, at);
        const Rescued r = Rescue(packed, original);
        ASSERT_EQ(r.content.size(), original.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), r.content.begin())) << percent << "%";
        EXPECT_EQ(CountKnown(r, original).wrong, 0u) << percent << "%";
    }
}

// Gradients of an image, in which a writer finds few matches: a burst then
// betrays nothing, and decoding runs on to the end of the data, off by as
// many bytes as the burst added or took.
Bytes Gradients() {
    Bytes pixels;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            for (const int channel : {x * 3, y * 2, x ^ y}) pixels.push_back(static_cast<uint8_t>(channel));
        }
    }
    return pixels;
}

// Nothing tells where the damage lies: the whole entry is one hole, and
// past the middle it holds the bytes decoded there, moved to end where the
// entry ends, which puts them back at their place.
TEST(EntryRescue, WhereNothingLocatesTheDamageTheBytesPastTheMiddleEndWhereTheEntryEnds) {
    const Bytes original = Gradients();
    const Bytes intact = Deflated(original, Writer::kPython6);
    for (const size_t percent : {55, 75}) {
        Bytes packed = intact;
        Damaged(packed, RescueCase{"burst_64", Damage::kBurst, 64, Writer::kPython6}, packed.size() * percent / 100);
        const Rescued r = Rescue(packed, original);
        ASSERT_EQ(r.content.size(), original.size());
        EXPECT_EQ(r.result.holes.Bytes(), static_cast<int64_t>(original.size())) << percent << "%";
        size_t blocks = 0;
        size_t right = 0;
        for (size_t at = original.size() * 9 / 10; at + 64 <= original.size(); at += 64, ++blocks) {
            const auto block = original.begin() + static_cast<ptrdiff_t>(at);
            right += std::equal(block, block + 64, r.content.begin() + static_cast<ptrdiff_t>(at)) ? 1 : 0;
        }
        EXPECT_GT(right, blocks * 9 / 10) << percent << "%";
    }
}

TEST(EntryRescue, ARescueAsksToGoOnThroughItsWorkAndEndsWhenToldNot) {
    const Bytes original = Content();
    Bytes packed = Deflated(original, Writer::kPython6);
    Damaged(packed, RescueCase{"burst_512", Damage::kBurst, 512, Writer::kPython6});
    size_t asked = 0;
    const Rescued whole = Rescue(packed, original, {}, [&asked] {
        ++asked;
        return true;
    });
    EXPECT_EQ(whole.result.kind, TRescueKind::kPartial);
    EXPECT_GT(asked, original.size() / 65536);
    size_t askedAgain = 0;
    const size_t stopAt = asked / 2;
    EXPECT_THROW(Rescue(packed, original, {}, [&] { return ++askedAgain < stopAt; }), TRescueStopped);
    EXPECT_EQ(askedAgain, stopAt);
}

// A Stop while a damaged entry is being rescued ends the rescue at once: no
// rescued file is left, the log says so, and the pass winds up with the
// entry before it. The Stop comes at the first handling of events once the
// rescue has made its file, and every tick handles events here.
TEST(EntryRescue, AStopWhileAnEntryIsRescuedEndsTheRescue) {
    const test::TempDir dir;
    const Bytes original = Content();
    Bytes packed = Deflated(original, Writer::kPython6);
    Damaged(packed, RescueCase{"burst_512", Damage::kBurst, 512, Writer::kPython6});
    test::LocalEntry entry;
    entry.name = kEntryName;
    entry.method = 8;
    entry.data = packed;
    entry.crc = test::ZlibCrc32(original);
    entry.compressedSize = static_cast<uint32_t>(packed.size());
    entry.uncompressedSize = static_cast<uint32_t>(original.size());
    const test::LocalEntry small = test::StoredEntry("small.txt", test::ToBytes("written before the Stop"));
    test::WriteFileBytes(dir / "damaged.zip", test::Concat(test::LocalEntryBytes(small), test::LocalEntryBytes(entry)));

    const std::chrono::milliseconds usualInterval = SetEventsInterval(std::chrono::milliseconds(0));
    TSetting options = test::BareOptions();
    options.FixCRC = true;
    options.TempDir = dir.Path().string();
    options.RescueFolder = dir / "rescued";
    std::filesystem::create_directory(options.RescueFolder);
    const std::filesystem::path rescued = std::filesystem::path(options.RescueFolder) / kEntryName;
    TRepairHost* running = nullptr;
    SetProcessEventsHook([&] {
        if (running != nullptr && std::filesystem::exists(rescued)) {
            std::exchange(running, nullptr)->RepairRunning.store(false);
        }
    });
    const test::RepairRun run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", options,
                                                [&](TRepairHost& host, int, int) { running = &host; });
    SetProcessEventsHook({});
    SetEventsInterval(usualInterval);
    EXPECT_TRUE(run.result);
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), std::string("Stopped rescuing ") + kEntryName + "."),
              run.log.end());
    EXPECT_FALSE(std::filesystem::exists(rescued));
}

// Data cut short whose entry claims fewer bytes than its blocks before the
// cut give: the search for a flipped bit before the cut finds blocks that
// start past the entry's end, from which no flip gives the entry back.
TEST(EntryRescue, ASizeTheDataRunsPastLeavesTheSearchForAFlipWithinIt) {
    const Bytes text = test::Text(200000, 7);
    Bytes packed = test::ZlibDeflate(text, 1, Z_DEFAULT_STRATEGY);
    packed.resize(packed.size() * 9 / 10);
    const Bytes claimed(text.begin(), text.begin() + 1000);
    const Rescued r = Rescue(packed, claimed);
    EXPECT_EQ(r.result.kind, TRescueKind::kPartial);
    ASSERT_EQ(r.content.size(), claimed.size());
    EXPECT_EQ(CountKnown(r, claimed).wrong, 0u);
}

TEST(EntryRescue, IntactDataIsNotRescued) {
    const Bytes original = Content();
    const Rescued r = Rescue(test::ZlibDeflate(original, 9, Z_DEFAULT_STRATEGY), original);
    EXPECT_EQ(r.result.kind, TRescueKind::kIntact);
}

}  // namespace
}  // namespace kelvane
