// Reading a damaged file with bad sectors: a reader that fails with EIO on
// chosen ranges stands in for the disk. Every readable byte must arrive as
// it is in the file, every unreadable one as zero, and each bad range must be
// reported once, sector-aligned and cut at the file's end.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_handle.h"
#include "streams/buffered_stream64.h"
#include "streams/range_set.h"
#include "streams/stream_view.h"
#include "support/case_table.h"
#include "support/faulty_reader.h"
#include "support/temp_dir.h"

namespace kelvane {

void PrintTo(const TByteRange& r, std::ostream* os) { *os << "[" << r.start << ", " << r.end << ")"; }

namespace {

using test::Bytes;
using test::TempDir;
using test::TFailure;
using test::TFaultyReader;
using Ranges = std::vector<TByteRange>;

constexpr int64_t KiB = 1024;
constexpr int64_t kFileSize = 1024 * KiB + 300;  // ends inside a sector
constexpr uint32_t kWindow = 512 * KiB;           // filled in steps of 256 KiB
constexpr uint32_t kWholeFile = 2048 * KiB;       // read whole while the stream opens

struct UnreadableCase {
    const char* name;
    Ranges bad;
    Ranges reported;
    friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }
};

class UnreadableSectorsTest : public ::testing::TestWithParam<UnreadableCase> {
protected:
    void SetUp() override { test::WriteFileBytes(name_, content_); }

    // The file as a reader should see it: bad bytes as zeros.
    Bytes Expected() const {
        Bytes bytes = content_;
        for (const TByteRange& r : GetParam().bad) {
            std::fill(bytes.begin() + r.start, bytes.begin() + std::min(r.end, kFileSize), 0);
        }
        return bytes;
    }

    // Runs `check(stream, reader, reported)` on a new stream over the file
    // for each way a disk fails a read and each buffer capacity; `reported`
    // collects the ranges the stream's handler hears.
    template <typename Check>
    void ForEachStream(std::initializer_list<uint32_t> capacities, Check check) {
        for (const TFailure failure : {TFailure::kShortThenError, TFailure::kWholeRead}) {
            for (const uint32_t capacity : capacities) {
                SCOPED_TRACE(::testing::Message() << "whole-read failure " << (failure == TFailure::kWholeRead)
                                                  << ", capacity " << capacity);
                const TFaultyReader reader(GetParam().bad, failure);
                TFileBufferedStream64 stream(name_, capacity, reader);
                Ranges reported;
                stream.SetUnreadableHandler([&](int64_t start, int64_t end) { reported.push_back({start, end}); });
                check(stream, reader, reported);
            }
        }
    }

    const Bytes content_ = test::PatternBytes(kFileSize);
    TempDir dir_;
    const std::string name_ = dir_ / "setup.zip";
};

// Reads the whole stream in odd-sized pieces.
Bytes ReadAll(TFileBufferedStream64& stream) {
    Bytes all;
    Bytes piece(100000);
    stream.SetPosition(0);
    while (const int32_t n = stream.Read(piece.data(), static_cast<int32_t>(piece.size()))) {
        all.insert(all.end(), piece.begin(), piece.begin() + n);
    }
    return all;
}

TEST_P(UnreadableSectorsTest, ReadableBytesArriveBadOnesReadAsZerosReportedOnce) {
    const UnreadableCase& c = GetParam();
    // The whole-file buffer finds the ranges before any handler is set.
    ForEachStream({kWindow, kWholeFile}, [&](TFileBufferedStream64& stream, const TFaultyReader& reader,
                                             const Ranges& reported) {
        EXPECT_EQ(ReadAll(stream), Expected());
        EXPECT_EQ(reported, c.reported);
        int64_t bytes = 0;
        for (const TByteRange& r : c.reported) {
            bytes += r.end - r.start;
            EXPECT_TRUE(stream.TouchesUnreadable(r.end - 1, r.end + 1));
            EXPECT_FALSE(stream.TouchesUnreadable(r.end, r.end + 1));
            EXPECT_FALSE(stream.TouchesUnreadable(r.start - 1, r.start));
        }
        EXPECT_EQ(stream.UnreadableBytes(), bytes);

        // Known bad sectors are served as zeros without asking the disk again.
        const int failedReads = reader.FailedReads();
        EXPECT_EQ(ReadAll(stream), Expected());
        EXPECT_EQ(reader.FailedReads(), failedReads);
        EXPECT_EQ(reported.size(), c.reported.size());
    });
}

// A copy to a file goes file to file up to the first bad sector and
// through the buffer from there: the copy holds what reads would give, and
// the same ranges are reported.
TEST_P(UnreadableSectorsTest, CopiesHoldWhatReadsGive) {
    // A copy takes a chunk at a time, so the buffer holds at least one.
    ForEachStream({static_cast<uint32_t>(kCopyChunkSize), kWholeFile},
                  [&](TFileBufferedStream64& stream, const TFaultyReader&, const Ranges& reported) {
                      const std::string copy = dir_ / "copy";
                      {
                          TFileStream64 out(copy, kCreateMode);
                          TStreamView view(stream, 0, kFileSize);
                          EXPECT_TRUE(view.CopyToFile(out));
                      }
                      EXPECT_EQ(test::ReadFileBytes(copy), Expected());
                      EXPECT_EQ(reported, GetParam().reported);
                  });
}

INSTANTIATE_TEST_SUITE_P(
    BadRanges, UnreadableSectorsTest,
    ::testing::Values(
        UnreadableCase{"SingleSector", {{5 * KiB, 5 * KiB + 512}}, {{5 * KiB, 5 * KiB + 512}}},
        UnreadableCase{"FirstSectorOfTheFile", {{0, 512}}, {{0, 512}}},
        UnreadableCase{"SectorAtAWindowStart", {{512 * KiB, 512 * KiB + 512}}, {{512 * KiB, 512 * KiB + 512}}},
        // Found while the first window fills; the second window starts inside it.
        UnreadableCase{"RunAcrossAWindowEdge", {{511 * KiB, 514 * KiB}}, {{511 * KiB, 514 * KiB}}},
        UnreadableCase{"RunAcrossAFillStep", {{254 * KiB + 512, 258 * KiB + 512}}, {{254 * KiB + 512, 258 * KiB + 512}}},
        UnreadableCase{"LastSectorCutByTheEnd", {{1024 * KiB, 1024 * KiB + 512}}, {{1024 * KiB, kFileSize}}},
        // Two runs inside one 4 KiB block, one over three blocks, one far on.
        UnreadableCase{"SeveralRuns",
                       {{8 * KiB, 8 * KiB + 512}, {9 * KiB, 10 * KiB}, {11 * KiB + 512, 19 * KiB}, {700 * KiB, 701 * KiB}},
                       {{8 * KiB, 8 * KiB + 512}, {9 * KiB, 10 * KiB}, {11 * KiB + 512, 19 * KiB}, {700 * KiB, 701 * KiB}}}),
    test::RowName());

// Met in its middle first (a read that starts inside it), a run grows when
// its front is found: the handler hears the merged range.
TEST(UnreadableSectors, RunMetInItsMiddleIsReportedMergedWhenItsFrontIsFound) {
    TempDir dir;
    test::WriteFileBytes(dir / "f", test::PatternBytes(64 * KiB));
    const TFaultyReader reader({{16 * KiB, 20 * KiB}}, TFailure::kWholeRead);
    TFileBufferedStream64 stream(dir / "f", 8 * KiB, reader);
    Ranges reported;
    stream.SetUnreadableHandler([&](int64_t start, int64_t end) { reported.push_back({start, end}); });
    uint8_t byte = 0xFF;
    stream.SetPosition(18 * KiB + 100);
    ASSERT_EQ(stream.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 0);
    stream.SetPosition(15 * KiB);
    const auto front = stream.Peek(2 * KiB);
    ASSERT_GE(front.size(), 2 * size_t{KiB});
    EXPECT_EQ(front[KiB], 0);
    EXPECT_EQ(reported, (Ranges{{18 * KiB, 20 * KiB}, {16 * KiB, 20 * KiB}}));
    EXPECT_EQ(stream.UnreadableBytes(), 4 * KiB);
}

TEST(UnreadableSectors, FailuresOtherThanIoErrorsStillEndTheReading) {
    TempDir dir;
    test::WriteFileBytes(dir / "f", test::PatternBytes(8 * KiB));
    const TFaultyReader reader({{4 * KiB, 5 * KiB}}, TFailure::kWholeRead, ENXIO);
    EXPECT_THROW(TFileBufferedStream64(dir / "f", 16 * KiB, reader), EReadError);
}

struct RangeSetCase {
    const char* name;
    Ranges added;
    Ranges held;
    friend void PrintTo(const RangeSetCase& c, std::ostream* os) { *os << c.name; }
};

class RangeSetTest : public ::testing::TestWithParam<RangeSetCase> {};

TEST_P(RangeSetTest, MergesWhatOverlapsOrTouches) {
    TRangeSet set;
    for (const TByteRange& r : GetParam().added) set.Add(r.start, r.end);
    Ranges held;
    int64_t bytes = 0;
    set.ForEach([&](TByteRange r) {
        held.push_back(r);
        bytes += r.end - r.start;
    });
    EXPECT_EQ(held, GetParam().held);
    EXPECT_EQ(set.Bytes(), bytes);
    for (const TByteRange& r : GetParam().held) {
        EXPECT_TRUE(set.Touches(r.start, r.start + 1));
        EXPECT_FALSE(set.Touches(r.end, r.end + 1));
        EXPECT_FALSE(set.Touches(r.start - 1, r.start));
        EXPECT_EQ(set.After(r.start - 1), r);
        EXPECT_EQ(set.After(r.end - 1), r);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adds, RangeSetTest,
    ::testing::Values(RangeSetCase{"Apart", {{10, 20}, {30, 40}}, {{10, 20}, {30, 40}}},
                      RangeSetCase{"TouchingFromBelow", {{20, 30}, {10, 20}}, {{10, 30}}},
                      RangeSetCase{"TouchingFromAbove", {{10, 20}, {20, 30}}, {{10, 30}}},
                      RangeSetCase{"BridgingTwo", {{10, 20}, {30, 40}, {15, 35}}, {{10, 40}}},
                      RangeSetCase{"SwallowingSeveral", {{12, 14}, {16, 18}, {30, 31}, {10, 20}}, {{10, 20}, {30, 31}}},
                      RangeSetCase{"InsideAnother", {{10, 40}, {20, 30}}, {{10, 40}}}),
    test::RowName());

TEST(RangeSet, EmptySetAndEmptyQueries) {
    TRangeSet set;
    EXPECT_FALSE(set.Touches(0, 100));
    EXPECT_EQ(set.After(0).start, INT64_MAX);
    set.Add(10, 20);
    EXPECT_FALSE(set.Touches(15, 15));
    EXPECT_EQ(set.After(20).start, INT64_MAX);
}

}  // namespace
}  // namespace kelvane
