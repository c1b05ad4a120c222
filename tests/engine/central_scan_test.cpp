// The central-directory scan over hand-made files and the cross-check rules,
// row by row.
#include <gtest/gtest.h>

#include "engine/central_scan.h"
#include "streams/buffered_stream64.h"
#include "streams/chunked_copy.h"
#include "support/faulty_reader.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::LocalEntry;

// The list reads its records again from the scanned file, which therefore
// stays as long as the list.
struct Scanned {
    explicit Scanned(const Bytes& bytes) : source(Written(dir, bytes), 1 << 20), centrals(CentralRecordsIn(source)) {}
    static std::string Written(const test::TempDir& dir, const Bytes& bytes) {
        test::WriteFileBytes(dir / "f.zip", bytes);
        return dir / "f.zip";
    }

    test::TempDir dir;
    TFileBufferedStream64 source;
    TCentralList centrals;
    std::vector<std::pair<int, int>> progress;
};

std::unique_ptr<Scanned> Scan(const Bytes& bytes) {
    auto scanned = std::make_unique<Scanned>(bytes);
    const std::atomic<bool> running{true};
    const TProgressProc progress = [&](uint8_t v, uint8_t k) { scanned->progress.emplace_back(v, k); };
    ScanCentralHeaders(scanned->source, scanned->centrals, progress, running);
    return scanned;
}

TEST(CentralScan, IntactArchiveGivesEveryRecord) {
    LocalEntry a = test::StoredEntry("a.txt", test::ToBytes("alpha"));
    LocalEntry b = test::StoredEntry("b.txt", test::ToBytes("bravo!"));
    b.flag = 0x0008;
    Bytes file = test::LocalEntryBytes(a);
    const auto bOffset = static_cast<uint32_t>(file.size());
    test::PutBytes(file, test::LocalEntryBytes(b));
    test::PutLe32(file, 0x08074B50);
    test::PutLe32(file, b.crc);
    test::PutLe32(file, b.compressedSize);
    test::PutLe32(file, b.uncompressedSize);
    test::PutBytes(file, test::CentralHeader(a, 0, {.comment = "first"}));
    test::PutBytes(file, test::CentralHeader(b, bOffset));
    test::PutLe32(file, 0x06054B50);
    test::PutBytes(file, Bytes(18, 0));

    const auto s = Scan(file);
    ASSERT_EQ(s->centrals.Count(), 2u);
    EXPECT_EQ(s->centrals[0].fileComment, test::ToBytes("first"));
    EXPECT_EQ(s->centrals[1].fixed.localHeaderOffset, bOffset);
    EXPECT_EQ(s->progress.back(), std::make_pair(100, 3));
}

// A record whose name runs past the end of the file is no record, but the
// bytes right behind its signature may start one that is.
TEST(CentralScan, NameCutShortResumesBehindTheSignature) {
    const LocalEntry inner = test::StoredEntry("inner.txt", test::ToBytes("x"));
    Bytes file;
    test::PutLe32(file, 0x02014B50);
    test::PutBytes(file, Bytes(6, 0));
    test::PutBytes(file, test::CentralHeader(inner, 77));  // starts inside the first record's fixed part
    file[4 + 24] = 0xFF;  // the first record's name length: far past the end
    file[4 + 25] = 0xFF;
    ASSERT_LT(file.size(), 4u + 42 + 0xFFFF);

    const auto s = Scan(file);
    ASSERT_EQ(s->centrals.Count(), 1u);
    EXPECT_EQ(s->centrals[0].fileName, test::ToBytes("inner.txt"));
    EXPECT_EQ(s->centrals[0].fixed.localHeaderOffset, 77u);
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
            EXPECT_EQ(s->centrals[0].extraField.has_value(), c.extra);
            EXPECT_EQ(s->centrals[0].fileComment.has_value(), c.comment);
        }
        EXPECT_EQ(s->progress.back(), std::make_pair(100, 3));
    }
}

// A damaged file of 1000 bytes without "PK" in it, an entry's data starting at
// offset 100, and the bytes placed behind it by each case.
struct Placed {
    size_t at;
    Bytes bytes;
};

Bytes Le32(uint32_t v) {
    Bytes b;
    test::PutLe32(b, v);
    return b;
}
Bytes Le64(uint64_t v) { return test::Concat(Le32(static_cast<uint32_t>(v)), Le32(static_cast<uint32_t>(v >> 32))); }
Bytes Descriptor32(uint32_t crc, uint32_t compressed, uint32_t uncompressed) {
    return test::Concat(test::Concat(Le32(crc), Le32(compressed)), Le32(uncompressed));
}
const Bytes kLocalSignature = Le32(0x04034B50);
const Bytes kDescriptorSignature = Le32(0x08074B50);

// One row per rule: what the entry had, its central record, the bytes behind
// its data, what it gets and where its size came from.
TEST(CrossCheck, FillsOnlyZeroValuesFromRecordThenBytes) {
    struct Values {
        uint32_t crc;
        uint64_t compressed, uncompressed;
    };
    struct Case {
        const char* name;
        uint16_t flag;
        Values local;
        bool central;  // a central record with {0xC, 10, 20}
        std::vector<Placed> placed;
        size_t fileSize;
        Values want;
        TSizeSource from;
        bool zip64 = false;
    };
    const Case cases[] = {
        {"CentralWinsOverDescriptor", 8, {0, 0, 0}, true, {{140, test::Concat(kDescriptorSignature, Descriptor32(0xD, 40, 50))}}, 1000,
         {0xC, 10, 20}, TSizeSource::kCentralRecord},
        {"LocalValuesStay", 8, {7, 0, 9}, true, {}, 1000, {7, 10, 9}, TSizeSource::kCentralRecord},
        {"DescriptorWithSignature", 8, {0, 0, 0}, false, {{140, test::Concat(kDescriptorSignature, Descriptor32(0xD, 40, 50))}}, 1000,
         {0xD, 40, 50}, TSizeSource::kDescriptor},
        {"DescriptorWithoutSignature", 8, {0, 0, 0}, false, {{128, Descriptor32(0xD, 28, 50)}, {140, kLocalSignature}}, 1000,
         {0xD, 28, 50}, TSizeSource::kDescriptor},
        {"DescriptorAtEndOfFile", 8, {0, 0, 0}, false, {{128, Descriptor32(0xD, 28, 50)}}, 140, {0xD, 28, 50},
         TSizeSource::kDescriptor},
        {"EmptyWithDescriptorWithoutSignature", 8, {0, 0, 0}, false, {{100, Descriptor32(0, 0, 0)}, {112, kLocalSignature}}, 1000,
         {0, 0, 0}, TSizeSource::kDistance},
        {"EmptyWithDescriptorWithSignature", 8, {0, 0, 0}, false, {{100, test::Concat(kDescriptorSignature, Descriptor32(0, 0, 0))}}, 1000,
         {0, 0, 0}, TSizeSource::kDistance},
        {"SignatureInsideDataIsPassedOver", 8, {0, 0, 0}, false,
         {{120, kLocalSignature}, {140, test::Concat(kDescriptorSignature, Descriptor32(0xD, 40, 50))}}, 1000, {0xD, 40, 50},
         TSizeSource::kDescriptor},
        {"Zip64DescriptorWithSignature", 8, {0, 0, 0}, false,
         {{140, test::Concat(test::Concat(kDescriptorSignature, Le32(0xD)), test::Concat(Le64(40), Le64(5'000'000'000)))}}, 1000,
         {0xD, 40, 5'000'000'000}, TSizeSource::kDescriptor, true},
        {"DamagedDescriptorBeforeHeader", 8, {0, 0, 0}, false, {{128, Descriptor32(0xD, 0, 0)}, {140, kLocalSignature}}, 1000,
         {0xD, 28, 0}, TSizeSource::kDescriptor},
        {"CutOffWithoutDescriptor", 8, {0, 0, 0}, false, {}, 140, {0, 40, 0}, TSizeSource::kDistance},
        {"DescriptorIgnoredWithoutBit3", 0, {0, 0, 9}, false, {{140, test::Concat(kDescriptorSignature, Descriptor32(0xD, 40, 50))}}, 1000,
         {0, 40, 9}, TSizeSource::kDistance},
        {"NoBit3BeforeLocalHeader", 0, {5, 0, 0}, false, {{140, kLocalSignature}}, 1000, {5, 40, 0}, TSizeSource::kDistance},
        {"NoBit3BeforeEndOfFile", 0, {5, 0, 0}, false, {}, 140, {5, 40, 0}, TSizeSource::kDistance},
        {"EmptyFileStaysEmpty", 0, {0, 0, 0}, false, {{140, kLocalSignature}}, 1000, {0, 0, 0}, TSizeSource::kLocalHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file(c.fileSize, ' ');
        for (const auto& p : c.placed) std::copy(p.bytes.begin(), p.bytes.end(), file.begin() + static_cast<ptrdiff_t>(p.at));
        test::TempDir dir;
        test::WriteFileBytes(dir / "f.zip", file);
        TFileBufferedStream64 source(dir / "f.zip", 1 << 20);
        source.SetPosition(100);

        TCentralRecord central;
        central.fixed.header.crc32 = 0xC, central.fixed.header.compressedSize = 10, central.fixed.header.uncompressedSize = 20;
        TEntryRecord entry;
        entry.header.flag = c.flag;
        entry.header.crc32 = c.local.crc;
        entry.header.compressedSize = c.local.compressed;
        entry.header.uncompressedSize = c.local.uncompressed;
        entry.zip64 = c.zip64;
        const TSizeSource from = CrossCheckEntry(entry, c.central ? &central : nullptr, &source, 100, {});
        EXPECT_EQ(entry.header.crc32, c.want.crc);
        EXPECT_EQ(entry.header.compressedSize, c.want.compressed);
        EXPECT_EQ(entry.header.uncompressedSize, c.want.uncompressed);
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(source.Position(), 100);
    }
}

// The list keeps only where each record stands and reads the rest again
// from the damaged file. A sector that could not be read gave the scan
// zeros; reading the record again gives the same zeros, however the disk
// fails. The reference is a plain scan of the file with those bytes zeroed.
TEST(CentralList, RecordsReadAgainSeeUnreadableSectorsAsTheScanDid) {
    const TByteRange bad{1024, 1536};
    Bytes file(100, 0);
    for (int i = 0; i < 3; ++i) {
        const LocalEntry e = test::StoredEntry("entry" + std::to_string(i) + ".txt", {});
        test::PutBytes(file, test::CentralHeader(e, static_cast<uint32_t>(i * 10), {.comment = std::string(700, 'c')}));
    }
    Bytes zeroed = file;
    std::fill(zeroed.begin() + bad.start, zeroed.begin() + bad.end, 0);
    const auto reference = Scan(zeroed);
    ASSERT_EQ(reference->centrals.Count(), 3u);

    for (const test::TFailure failure : {test::TFailure::kShortThenError, test::TFailure::kWholeRead}) {
        SCOPED_TRACE(failure == test::TFailure::kWholeRead ? "whole read fails" : "short read, then the error");
        test::TempDir dir;
        test::WriteFileBytes(dir / "f.zip", file);
        const test::TFaultyReader disk({bad}, failure);
        TFileBufferedStream64 source(dir / "f.zip", 1 << 20, disk);
        TCentralList centrals(CentralRecordsIn(source));
        const std::atomic<bool> running{true};
        ScanCentralHeaders(source, centrals, [](uint8_t, uint8_t) {}, running);
        ASSERT_EQ(centrals.Count(), 3u);
        for (size_t i = 0; i < centrals.Count(); ++i) {
            const TCentralRecord read = centrals[i];
            const TCentralRecord want = reference->centrals[i];
            EXPECT_EQ(read.fixed.Serialize(), want.fixed.Serialize()) << i;
            EXPECT_EQ(read.fileName, want.fileName) << i;
            EXPECT_EQ(read.fileComment, want.fileComment) << i;
        }
        EXPECT_GT(disk.FailedReads(), 0);
    }
}

// Two entries of one name: each gets the record that points at it, after a
// stub moved every place by the same amount; the first of the name when none does.
TEST(CentralList, RecordOfTheSameNameAtTheEntrysPlace) {
    std::vector<TCentralRecord> records;
    TCentralList centrals([&records](int64_t position) { return records[static_cast<size_t>(position)]; });
    for (const uint32_t offset : {0u, 500u}) {
        TCentralRecord r;
        r.fileName = test::ToBytes("same.txt");
        r.fixed.localHeaderOffset = offset;
        centrals.Add(static_cast<int64_t>(records.size()), offset);
        records.push_back(r);
    }
    EXPECT_EQ(centrals.FindByNameAt(test::ToBytes("same.txt"), 1500, 1000), 1);
    EXPECT_EQ(centrals.FindByNameAt(test::ToBytes("same.txt"), 1000, 1000), 0);
    EXPECT_EQ(centrals.FindByNameAt(test::ToBytes("same.txt"), 7, 0), 0);
    EXPECT_EQ(centrals.FindByNameAt(test::ToBytes("SAME.TXT"), 0, 0), -1);
    const TCentralList::TRankRange at500 = centrals.FindByOffset(1, 501);
    ASSERT_EQ(at500.last - at500.first, 1u);
    EXPECT_EQ(centrals.IndexOfRank(at500.first), 1u);
}

}  // namespace
}  // namespace kelvane
