// Packed records read back as they were written, whether the log kept them
// in memory or in its file, and a log that ends inside a value says so.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/exceptions.h"
#include "streams/packed_records.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

constexpr uint64_t kNumbers[] = {0, 1, 127, 128, 16383, 16384, uint64_t{1} << 32, std::numeric_limits<uint64_t>::max()};
constexpr int64_t kSigned[] = {
    0, -1, 1, -64, 64, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
const std::string kTexts[] = {"", "a", std::string("line\nbreak\0nul", 14), std::string(300, 'x')};

// Limits of one byte (each record goes to the file), of a few records, and
// of everything in memory.
class PackedRecordsTest : public ::testing::TestWithParam<size_t> {};

TEST_P(PackedRecordsTest, ValuesComeBackInOrder) {
    test::TempDir dir;
    TSpillLog log(dir.Path().string(), GetParam());
    TPackedWriter record;
    for (int round = 0; round < 50; ++round) {
        record.Clear();
        for (const uint64_t n : kNumbers) record.Number(n);
        for (const int64_t n : kSigned) record.Signed(n);
        for (const std::string& text : kTexts) record.Text(text);
        log.Append(record.Bytes());
    }
    TPackedReader in(log);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        for (const uint64_t n : kNumbers) EXPECT_EQ(in.Number(), n);
        for (const int64_t n : kSigned) EXPECT_EQ(in.Signed(), n);
        for (const std::string& text : kTexts) EXPECT_EQ(in.Text(), text);
    }
    EXPECT_TRUE(in.AtEnd());
}

INSTANTIATE_TEST_SUITE_P(MemoryLimits, PackedRecordsTest, ::testing::Values(1, 4096, 1 << 20),
                         [](const auto& info) { return "Limit" + std::to_string(info.param); });

TEST(PackedRecords, SmallValuesTakeOneByte) {
    TPackedWriter record;
    record.Number(127);
    record.Signed(-64);
    record.Signed(63);
    record.Text("");
    EXPECT_EQ(record.Bytes().size(), 4u);
}

TEST(PackedRecords, ALogEndingInsideAValueRaisesReadError) {
    test::TempDir dir;
    TSpillLog log(dir.Path().string(), 1);
    TPackedWriter record;
    record.Number(1000);  // two bytes; only the first is appended
    log.Append(record.Bytes().first(1));
    TPackedReader in(log);
    EXPECT_FALSE(in.AtEnd());
    EXPECT_THROW(in.Number(), EReadError);
}

}  // namespace
}  // namespace kelvane
