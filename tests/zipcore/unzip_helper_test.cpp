// The decompressor frame: method dispatch, input blocks, output flush
// points, progress and abort, the stored copy and the progress rule.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "support/deflate_tools.h"
#include "zipcore/unzip_helper.h"

namespace kelvane {
namespace {

using test::Bytes;
using Transfer = test::MemoryStream::Transfer;

TEST(PercentOfTest, Rule) {
    struct Case {
        int64_t done, total;
        uint8_t percent;
    };
    const Case cases[] = {{0, 0, 0},     {5, 10, 50},  {10, 10, 100}, {11, 10, 100}, {1, 3, 33},
                          {5, -1, 0},    {0, 1, 0},    {99, 100, 99}, {20000000, 80000000, 25},
                          // 256-byte units: (16384128 + 128) >> 8 = 64001 of 64001 is 100
                          {16383900, 16384100, 100}};
    for (const Case& c : cases) EXPECT_EQ(PercentOf(c.done, c.total), c.percent) << c.done << "/" << c.total;
    EXPECT_EQ(PercentOf(16383000, 16384000), 99) << "a total of 16,384,000 is still counted in bytes";
}

TEST(UnzipHelperTest, UnsupportedMethodsWriteNothing) {
    for (int method : {7, 10, 11, 98, 99, 255}) {
        int calls = 0;
        const test::DecodeResult r = test::Decode(test::ZlibDeflate(test::PatternBytes(1000), 6, Z_DEFAULT_STRATEGY),
                                                  {.method = static_cast<uint8_t>(method),
                                                   .unpackedSize = 1000,
                                                   .progress = [&](uint8_t, bool&) { ++calls; }});
        EXPECT_EQ(r.error, "Cannot extract file - unsupported compression method") << method;
        EXPECT_TRUE(r.sink.Writes().empty()) << method;
        EXPECT_EQ(calls, 0) << method;
    }
}

TEST(UnzipHelperTest, StoredCopiesPackedSizeBytesInBlocks) {
    const Bytes data = test::PatternBytes(10000);
    Bytes source = data;
    source.insert(source.end(), 50, 0xEE);  // the next entry, not to be touched
    const test::DecodeResult r = test::Decode(source, {.method = 0, .unpackedSize = 5, .packedSize = 10000});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.output, data) << "UnpackedSize plays no part in what is copied";
    EXPECT_EQ(r.crc, test::ZlibCrc32(data));
    EXPECT_EQ(r.sink.Writes(), (std::vector<Transfer>{{0, 4096}, {4096, 4096}, {8192, 1808}}));
    EXPECT_EQ(r.source.Reads(), (std::vector<Transfer>{{0, 4096}, {4096, 4096}, {8192, 1808}}));
}

TEST(UnzipHelperTest, StoredEntryOfNoBytes) {
    const test::DecodeResult r = test::Decode(test::ToBytes("abc"), {.method = 0, .packedSize = 0});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.crc, 0u);
    EXPECT_TRUE(r.output.empty());
    EXPECT_TRUE(r.source.Reads().empty());
}

TEST(UnzipHelperTest, StoredSourceEndingEarlyWritesWhatItHad) {
    const Bytes data = test::PatternBytes(10000);
    const test::DecodeResult r = test::Decode(data, {.method = 0, .packedSize = 20000});
    EXPECT_EQ(r.error, "Error reading archive");
    EXPECT_EQ(r.output, data);
}

// A deflated entry whose real output is longer than declared is decoded in
// full; flushes fall at the declared size and then at every full buffer.
TEST(UnzipHelperTest, FlushPointsFollowTheDeclaredSize) {
    const Bytes data = test::PatternBytes(100000);
    const Bytes packed = test::ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    struct Case {
        int64_t unpackedSize;
        std::vector<int32_t> writes;
    };
    const Case cases[] = {
        {0, {32768, 32768, 32768, 1696}},
        {1000, {1000, 32768, 32768, 32768, 696}},
        {40000, {32768, 7232, 32768, 27232}},
        {65536, {32768, 32768, 32768, 1696}},
        {100000, {32768, 32768, 32768, 1696}},
        {200000, {32768, 32768, 32768, 1696}},
    };
    for (const Case& c : cases) {
        const test::DecodeResult r = test::Decode(packed, {.unpackedSize = c.unpackedSize});
        EXPECT_EQ(r.output, data);
        EXPECT_EQ(r.crc, test::ZlibCrc32(data));
        std::vector<int32_t> writes;
        int64_t position = 0;
        for (const Transfer& w : r.sink.Writes()) {
            EXPECT_EQ(w.position, position);
            position += w.count;
            writes.push_back(w.count);
        }
        EXPECT_EQ(writes, c.writes) << "UnpackedSize " << c.unpackedSize;
    }
}

TEST(UnzipHelperTest, ProgressRisesOnceForEachNewPercentage) {
    const Bytes data = test::PatternBytes(3'000'000);
    for (uint8_t method : {0, 8}) {
        const Bytes packed = method == 0 ? data : test::ZlibDeflate(data, 1, Z_DEFAULT_STRATEGY);
        std::vector<int> seen;
        const test::DecodeResult r = test::Decode(
            packed, {.method = method, .unpackedSize = 3'000'000, .progress = [&](uint8_t p, bool&) { seen.push_back(p); }});
        EXPECT_EQ(r.error, "");
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end(), std::greater_equal<>()) == seen.end())
            << "strictly increasing";
        EXPECT_EQ(seen.back(), 100);
        EXPECT_EQ(seen.front(), 1);
    }
}

TEST(UnzipHelperTest, AbortStopsAfterThePendingOutputIsWritten) {
    const Bytes data = test::PatternBytes(100000);
    for (uint8_t method : {0, 8}) {
        const Bytes packed = method == 0 ? data : test::ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
        int calls = 0;
        const test::DecodeResult r = test::Decode(packed, {.method = method,
                                                           .unpackedSize = 100000,
                                                           .progress = [&](uint8_t p, bool& abort) {
                                                               ++calls;
                                                               abort = p >= 60;
                                                           }});
        EXPECT_EQ(r.error, "Process aborted by user");
        const size_t expected = method == 0 ? 61440 : 65536;  // the first block or buffer at 60 % or more
        EXPECT_EQ(r.output.size(), expected) << int(method);
        EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), data.begin()));
    }
}

// Compressed bytes are read in blocks of at most 4096 and never beyond
// PackedSize, even when the stream would need more.
TEST(UnzipHelperTest, InflateReadsWithinPackedSize) {
    const Bytes data = test::PatternBytes(200000);
    Bytes packed = test::ZlibDeflate(data, 9, Z_DEFAULT_STRATEGY);
    const auto packedSize = static_cast<int64_t>(packed.size());
    packed.insert(packed.end(), 10000, 0xAA);
    for (int64_t limit : {packedSize, packedSize / 2}) {
        const test::DecodeResult r = test::Decode(packed, {.unpackedSize = 200000, .packedSize = limit});
        EXPECT_EQ(r.error, "");
        int64_t read = 0;
        for (const Transfer& t : r.source.Reads()) {
            EXPECT_LE(t.count, 4096);
            EXPECT_EQ(t.position, read);
            read += t.count;
        }
        EXPECT_EQ(read, limit);
        EXPECT_EQ(r.output.size() == data.size(), limit == packedSize);
    }
}

// A source shorter than PackedSize fails when a bit beyond it is needed;
// everything decoded before is written, exactly what zlib gets from the
// bytes that are there.
TEST(UnzipHelperTest, InflateSourceEndingEarly) {
    Bytes data;
    for (int i = 0; data.size() < 100000; ++i) {
        const std::string line = std::to_string(i * 2654435761u) + " ";
        data.insert(data.end(), line.begin(), line.end());
    }
    const Bytes packed = test::ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    ASSERT_GT(packed.size(), 20000u);
    for (size_t cut : {size_t{1}, size_t{4096}, size_t{5000}, packed.size() - 3}) {
        const Bytes head(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
        const test::DecodeResult r = test::Decode(head, {.packedSize = static_cast<int64_t>(packed.size())});
        EXPECT_EQ(r.error, "Error reading archive") << cut;
        EXPECT_TRUE(r.output == test::ZlibInflate(head).output) << cut;
    }
}

TEST(UnzipHelperTest, ReadsTheSourceThroughTheCallersVariable) {
    const Bytes data = test::PatternBytes(5000);
    test::MemoryStream first(test::ToBytes("wrong"));
    test::MemoryStream second(test::ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY));
    test::MemoryStream sink;
    TStream* source = &first;
    TKzUnzipHelper helper(&source, nullptr, &sink);
    EXPECT_EQ(helper.PackedSize, 5);
    source = &second;
    helper.PackedSize = second.Size();
    EXPECT_EQ(helper.Decompress(), test::ZlibCrc32(data));
    EXPECT_EQ(sink.Data(), data);
    EXPECT_TRUE(first.Reads().empty());
}

}  // namespace
}  // namespace kelvane
