// The sliding-window stream against a recording underlying stream, and the
// bit-bucket stream's ring.
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "support/memory_stream.h"
#include "zipcore/archive_exceptions.h"
#include "zipcore/bit_bucket_stream.h"
#include "zipcore/sliding_window_stream.h"

namespace kelvane {
namespace {

using test::Bytes;
using Transfer = test::MemoryStream::Transfer;

std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "no error";
}

TEST(SlidingWindowStreamTest, WritesReachTheUnderlyingStreamOnceInBlocks) {
    struct Case {
        const char* name;
        size_t total;
        std::vector<Transfer> writes;
    };
    const Case cases[] = {
        {"100 bytes: chunks below 0 are skipped", 100, {{0, 100}}},
        {"exactly 8192 shifts at once", 8192, {{0, 8192}, {8192, 0}}},
        {"100000 in pieces of 32768",
         100000,
         {{0, 8192}, {8192, 8192}, {16384, 8192}, {24576, 8192}, {32768, 8192}, {40960, 8192}, {49152, 8192},
          {57344, 8192}, {65536, 8192}, {73728, 8192}, {81920, 8192}, {90112, 8192}, {98304, 1696}}},
    };
    for (const Case& c : cases) {
        const Bytes data = test::PatternBytes(c.total);
        test::MemoryStream underlying(Bytes(5, 0xEE));
        underlying.Seek(3, soFromBeginning);
        {
            TKzSlidingWindowStream window(underlying);
            EXPECT_EQ(underlying.Position(), 0) << "construction moves the underlying stream to 0";
            for (size_t at = 0; at < data.size(); at += 32768) {
                const auto n = static_cast<int32_t>(std::min<size_t>(32768, data.size() - at));
                EXPECT_EQ(window.Write(data.data() + at, n), n);
            }
        }
        EXPECT_EQ(underlying.Writes(), c.writes) << c.name;
        EXPECT_EQ(Bytes(underlying.Data().begin(), underlying.Data().begin() + static_cast<std::ptrdiff_t>(c.total)), data)
            << c.name;
    }
}

TEST(SlidingWindowStreamTest, SeekLimitsAndReadBack) {
    const Bytes data = test::PatternBytes(100000);
    test::MemoryStream underlying;
    TKzSlidingWindowStream window(underlying);
    for (size_t at = 0; at < data.size(); at += 32768) {
        window.Write(data.data() + at, static_cast<int32_t>(std::min<size_t>(32768, data.size() - at)));
    }
    EXPECT_EQ(MessageOf([&] { window.Seek(65535, soFromBeginning); }), "TKzSlidingWindowStream.Seek: invalid new position");
    EXPECT_EQ(MessageOf([&] { window.Seek(1, soFromEnd); }), "TKzSlidingWindowStream.Seek: invalid new position");
    EXPECT_EQ(MessageOf([&] { window.Seek(0, 3); }), "TKzSlidingWindowStream.Seek: invalid origin");
    EXPECT_EQ(window.Seek(65536, soFromBeginning), 65536);
    Bytes back(40000);
    EXPECT_EQ(window.Read(back.data(), 40000), 32768) << "at most 32768 a call";
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 32768, data.begin() + 65536));
    EXPECT_EQ(window.Read(back.data(), 40000), 100000 - 98304) << "never past the end";
    EXPECT_EQ(window.Read(back.data(), 10), 0);
    EXPECT_EQ(window.Seek(-3, soFromCurrent), 99997);
    EXPECT_EQ(MessageOf([&] { window.Write(data.data(), 1); }), "TKzSlidingWindowStream.Write: Not at end of stream");
    EXPECT_EQ(window.Seek(0, soFromEnd), 100000);
    EXPECT_EQ(window.Write(data.data(), 1), 1);
}

TEST(SlidingWindowStreamTest, WriteTakesAtMost32768) {
    const Bytes data = test::PatternBytes(40000);
    test::MemoryStream underlying;
    {
        TKzSlidingWindowStream window(underlying);
        EXPECT_EQ(window.Write(data.data(), 40000), 32768);
        EXPECT_EQ(window.Seek(0, soFromEnd), 32768);
    }
    EXPECT_EQ(underlying.Data(), Bytes(data.begin(), data.begin() + 32768));
}

TEST(SlidingWindowStreamTest, PositionsBeforeZeroReadAsZeros) {
    test::MemoryStream underlying;
    TKzSlidingWindowStream window(underlying);
    window.Write("abc", 3);
    EXPECT_EQ(window.Seek(-10, soFromBeginning), -10);
    Bytes back(13);
    EXPECT_EQ(window.Read(back.data(), 13), 13);
    Bytes expected(10, 0);
    expected.insert(expected.end(), {'a', 'b', 'c'});
    EXPECT_EQ(back, expected);
}

TEST(BitBucketStreamTest, Ring) {
    TKzBitBucketStream bucket(0);  // 32768 + 1024
    const Bytes data = test::PatternBytes(33792);
    EXPECT_EQ(bucket.Write(data.data(), 32768), 32768);
    EXPECT_EQ(MessageOf([&] { bucket.Write(data.data(), 33793); }), "BBS: request to write too many bytes [33793]");
    EXPECT_EQ(bucket.Write(data.data(), 33792), 33792);  // wraps
    EXPECT_EQ(bucket.Seek(-100, soFromEnd), 32768 + 33792 - 100);
    Bytes back(100);
    EXPECT_EQ(bucket.Read(back.data(), 100), 100);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.end() - 100));
    EXPECT_EQ(MessageOf([&] { bucket.Read(back.data(), 1); }), "BBS: request to read too many bytes [1]");
    EXPECT_EQ(MessageOf([&] { bucket.Seek(32768, soFromBeginning); }), "BBS: New position is outside the buffer");
    EXPECT_EQ(MessageOf([&] { bucket.Seek(1, soFromEnd); }), "BBS: New position is outside the buffer");
    EXPECT_EQ(MessageOf([&] { bucket.Seek(0, 7); }), "BBS: Invalid Origin value");
    EXPECT_EQ(bucket.Seek(32769, soFromBeginning), 32769) << "the oldest byte still held";
    EXPECT_EQ(bucket.Read(back.data(), 1), 1);
    EXPECT_EQ(back[0], data[1]);
}

}  // namespace
}  // namespace kelvane
