// The central-directory scan over hand-made files and the cross-check rules,
// row by row.
#include <gtest/gtest.h>

#include "engine/central_scan.h"
#include "streams/buffered_stream64.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::LocalEntry;

struct Scanned {
    TSignatureList signatures;
    TCentralList centrals;
    std::vector<std::pair<int, int>> progress;
};

std::unique_ptr<Scanned> Scan(const Bytes& bytes) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "f.zip", bytes);
    TFileBufferedStream64 source(dir / "f.zip", 1 << 20);
    auto scanned = std::make_unique<Scanned>();
    const std::atomic<bool> running{true};
    const TProgressProc progress = [&](uint8_t v, uint8_t k) { scanned->progress.emplace_back(v, k); };
    ScanCentralHeaders(source, scanned->signatures, scanned->centrals, progress, running);
    return scanned;
}

TEST(CentralScan, IntactArchiveGivesEveryRecordAndSignature) {
    LocalEntry a = test::StoredEntry("a.txt", test::ToBytes("alpha"));
    LocalEntry b = test::StoredEntry("b.txt", test::ToBytes("bravo!"));
    b.flag = 0x0008;
    Bytes file = test::LocalEntryBytes(a);
    const auto bOffset = static_cast<uint32_t>(file.size());
    test::PutBytes(file, test::LocalEntryBytes(b));
    const size_t descriptorAt = file.size();
    test::PutLe32(file, 0x08074B50);
    test::PutLe32(file, b.crc);
    test::PutLe32(file, b.compressedSize);
    test::PutLe32(file, b.uncompressedSize);
    const size_t directoryAt = file.size();
    test::PutBytes(file, test::CentralHeader(a, 0, {.comment = "first"}));
    test::PutBytes(file, test::CentralHeader(b, bOffset));
    const size_t endAt = file.size();
    test::PutLe32(file, 0x06054B50);
    test::PutBytes(file, Bytes(18, 0));

    const auto s = Scan(file);
    ASSERT_EQ(s->centrals.Count(), 2u);
    EXPECT_EQ(s->centrals.Records()[0].fileComment, test::ToBytes("first"));
    EXPECT_EQ(s->centrals.Records()[1].fixed.localHeaderOffset, bOffset);

    const auto& r = s->signatures.Records();
    ASSERT_EQ(r.size(), 7u);
    const std::vector<std::pair<uint32_t, size_t>> expected = {
        {0x04034B50, 0}, {0x04034B50, bOffset}, {0x08074B50, descriptorAt}, {0x02014B50, directoryAt},
        {0x02014B50, directoryAt + 46 + 5 + 5}, {0x06054B50, endAt}, {0, file.size()}};
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].signature, expected[i].first) << i;
        EXPECT_EQ(r[i].offset, static_cast<int64_t>(expected[i].second)) << i;
    }
    // A local header at offset 0 has nothing in front of it.
    EXPECT_EQ(r[0].crc32 | r[0].compressedSize | r[0].uncompressedSize, 0u);
    // The descriptor carries its values; the header behind it sees the same
    // 12 bytes in front of itself.
    for (const size_t i : {size_t{2}, size_t{3}}) {
        EXPECT_EQ(r[i].crc32, b.crc);
        EXPECT_EQ(r[i].compressedSize, 6u);
        EXPECT_EQ(r[i].uncompressedSize, 6u);
    }
    EXPECT_EQ(s->progress.back(), std::make_pair(100, 3));
}

TEST(CentralScan, CutShortHeadersAreNoError) {
    const LocalEntry e = test::StoredEntry("name.txt", {});
    const Bytes header = test::CentralHeader(e, 0, {.comment = "comment"});
    struct Case {
        const char* name;
        size_t keep;  // bytes of the header left in the file
        size_t records;
        bool extra;
        bool comment;
    };
    const Case cases[] = {
        {"FixedPartCut", 30, 0, false, false},
        {"NameCut", 50, 0, false, false},
        {"CommentCut", 46 + 8 + 3, 1, true, false},
        {"Whole", header.size(), 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = Scan(Bytes(header.begin(), header.begin() + c.keep));
        ASSERT_EQ(s->centrals.Count(), c.records);
        if (c.records == 1) {
            EXPECT_EQ(s->centrals.Records()[0].extraField.has_value(), c.extra);
            EXPECT_EQ(s->centrals.Records()[0].fileComment.has_value(), c.comment);
        }
        EXPECT_EQ(s->signatures.Records().back().signature, 0u);
        EXPECT_EQ(s->progress.back(), std::make_pair(100, 3));
    }
}

// One row per rule: what the entry had, what the lists hold, what it gets.
TEST(CrossCheck, FillsOnlyZeroValuesCentralFirst) {
    struct Values {
        uint32_t crc, compressed, uncompressed;
    };
    struct Case {
        const char* name;
        uint16_t flag;
        Values local;
        const char* entryName;
        bool central;                // a central record "a.txt" with {0xC, 10, 20}
        uint32_t nextSignature;      // at data start + 40, with values {0xD, 30, 40}
        Values want;
    };
    const Case cases[] = {
        {"CentralWinsOverDescriptor", 8, {0, 0, 0}, "a.txt", true, 0x08074B50, {0xC, 10, 20}},
        {"DescriptorWithoutCentral", 8, {0, 0, 0}, "a.txt", false, 0x08074B50, {0xD, 30, 40}},
        {"LocalValuesStay", 8, {7, 0, 9}, "a.txt", true, 0x08074B50, {7, 10, 9}},
        {"CaseDiffersNoMatch", 8, {0, 0, 0}, "A.TXT", true, 0x08074B50, {0xD, 30, 40}},
        {"DescriptorIgnoredWithoutBit3", 0, {0, 0, 0}, "x", false, 0x08074B50, {0, 40, 0}},
        {"Bit3BeforeLocalHeader", 8, {0, 0, 0}, "x", false, 0x04034B50, {0xD, 30, 40}},
        {"NoBit3BeforeLocalHeader", 0, {0, 0, 0}, "x", false, 0x04034B50, {0, 40, 0}},
        {"NoBit3BeforeEndRecord", 0, {0, 0, 0}, "x", false, 0x06054B50, {0, 40, 0}},
        {"NoBit3BeforeEndOfFile", 0, {0, 0, 0}, "x", false, 0, {0, 40, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCentralList centrals;
        if (c.central) {
            TCentralRecord r;
            r.fixed.header.crc32 = 0xC, r.fixed.header.compressedSize = 10, r.fixed.header.uncompressedSize = 20;
            r.fileName = test::ToBytes("a.txt");
            centrals.Add(r);
            r.fixed.header.crc32 = 0xBAD;  // a second record of the same name is never used
            centrals.Add(r);
        }
        TSignatureList signatures;
        const bool isEnd = c.nextSignature == 0;
        if (!isEnd) signatures.Add({c.nextSignature, 140, 0xD, 30, 40});
        signatures.Finish(isEnd ? 140 : 1000);

        TEntryRecord entry;
        entry.header.flag = c.flag;
        entry.header.crc32 = c.local.crc;
        entry.header.compressedSize = c.local.compressed;
        entry.header.uncompressedSize = c.local.uncompressed;
        entry.fileName = test::ToBytes(c.entryName);
        CrossCheckEntry(entry, &centrals, &signatures, 100);
        const Values got{entry.header.crc32, entry.header.compressedSize, entry.header.uncompressedSize};
        EXPECT_EQ(got.crc, c.want.crc);
        EXPECT_EQ(got.compressed, c.want.compressed);
        EXPECT_EQ(got.uncompressed, c.want.uncompressed);
    }
}

TEST(CrossCheck, DescriptorWithoutSignatureAndZeroSizeTakesDistanceLess12) {
    TSignatureList signatures;
    signatures.Add({0x04034B50, 150, 0xD, 0, 0});
    signatures.Finish(1000);
    TEntryRecord entry;
    entry.header.flag = 8;
    CrossCheckEntry(entry, nullptr, &signatures, 100);
    EXPECT_EQ(entry.header.compressedSize, 38u);
    EXPECT_EQ(entry.header.crc32, 0xDu);
}

}  // namespace
}  // namespace kelvane
