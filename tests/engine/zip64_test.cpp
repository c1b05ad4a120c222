// ZIP64 from end to end: the records that read and write 64-bit sizes and
// offsets, archives other writers made with ZIP64 fields, an archive of more
// entries than the classic end record can count, and an entry of more than
// 4 GiB. References are python's zipfile, Info-ZIP unzip and 7z.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "support/case_table.h"
#include "support/deflate_tools.h"
#include "support/repair_run.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "zipformat/zip_records.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

constexpr uint64_t k4GiB = uint64_t{1} << 32;

// One extra-field block: tag, length, data.
Bytes Block(uint16_t tag, const Bytes& data) {
    Bytes out;
    test::PutLe16(out, tag);
    test::PutLe16(out, static_cast<uint16_t>(data.size()));
    test::PutBytes(out, data);
    return out;
}

Bytes Le64s(std::initializer_list<uint64_t> values) {
    Bytes out;
    for (const uint64_t v : values) test::PutLe64(out, v);
    return out;
}

Bytes Zip64Block(std::initializer_list<uint64_t> values) { return Block(0x0001, Le64s(values)); }

// Blocks other writers put beside the ZIP64 one: a timestamp and Unix owners.
const Bytes kTimeBlock = Block(0x5455, {1, 0x10, 0x20, 0x30, 0x40});
const Bytes kOwnerBlock = Block(0x7875, {1, 4, 0xE8, 3, 0, 0, 4, 0xE8, 3, 0, 0});
// A block whose length runs past the end of the extra field, as damage leaves it.
const Bytes kCutOffBlock = {0x99, 0x99, 0x10, 0x00, 1, 2};

bool HasFixCrcLine(const std::vector<std::string>& log) {
    return std::any_of(log.begin(), log.end(),
                       [](const std::string& line) { return line.rfind("Fix the incorrect CRC", 0) == 0; });
}

// Runs 7z; true when it neither failed nor warned (its exit status stays 0
// after a header error). `output` receives what it printed.
bool SevenZipPasses(const std::string& command, const std::string& archive, std::string* output) {
    return test::RunCommand("7z " + command + " " + test::ShellQuote(archive), output) == 0 &&
           output->find("WARNINGS") == std::string::npos;
}

// zlib's CRC-32 of `crc`'s bytes followed by `count` zeros, by doubling runs
// of zeros rather than reading gigabytes of them.
uint32_t CrcWithZeros(uint32_t crc, uint64_t count) {
    uLong run = crc32(0, Bytes(1).data(), 1);  // one zero byte, then runs of 2, 4, ...
    for (uint64_t length = 1; count > 0; length *= 2, count /= 2) {
        if (count & 1) crc = static_cast<uint32_t>(crc32_combine(crc, run, static_cast<z_off_t>(length)));
        run = crc32_combine(run, run, static_cast<z_off_t>(length));
    }
    return crc;
}

// ---------------------------------------------------------------------------
// Records

// A 32-bit field that holds 0xFFFFFFFF takes the next value of the ZIP64
// block; one with no value there is unknown (0) for the cross-check to fill.
TEST(Zip64Records, ApplyZip64FieldReadsTheDeferredValues) {
    struct Case {
        const char* name;
        Bytes extra;
        uint32_t compressed32, uncompressed32;
        std::optional<uint32_t> offset32;  // a central record's; none for a local header
        bool wantField;
        uint64_t compressed, uncompressed, offset;
    };
    const Case cases[] = {
        {"LocalHeaderBothSizesDeferred", test::Concat(kTimeBlock, Zip64Block({5'000'000'000, 4'500'000'000})),
         0xFFFFFFFF, 0xFFFFFFFF, std::nullopt, true, 4'500'000'000, 5'000'000'000, 0},
        {"CentralRecordOnlyOffsetDeferred", test::Concat(Zip64Block({6'000'000'000}), kOwnerBlock), 100, 300,
         0xFFFFFFFF, true, 100, 300, 6'000'000'000},
        {"CentralRecordFieldWithoutTheOffset", Zip64Block({5'000'000'000, 4'500'000'000}), 0xFFFFFFFF, 0xFFFFFFFF,
         0xFFFFFFFF, true, 4'500'000'000, 5'000'000'000, 0},
        {"DeferredWithoutFieldIsUnknown", kTimeBlock, 0xFFFFFFFF, 0xFFFFFFFF, std::nullopt, false, 0, 0, 0},
        {"BlockLongerThanTheExtraIsIgnored",
         test::Concat({0x01, 0x00, 0x18, 0x00}, Le64s({5'000'000'000, 4'500'000'000})), 0xFFFFFFFF, 0xFFFFFFFF,
         std::nullopt, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THeaderImage header;
        header.compressedSize = c.compressed32;
        header.uncompressedSize = c.uncompressed32;
        uint64_t offset = c.offset32.value_or(0);
        EXPECT_EQ(ApplyZip64Field(c.extra, header, c.offset32 ? &offset : nullptr), c.wantField);
        EXPECT_EQ(header.compressedSize, c.compressed);
        EXPECT_EQ(header.uncompressedSize, c.uncompressed);
        EXPECT_EQ(offset, c.offset);
    }
}

// The damaged file's ZIP64 block never survives beside the new one, every
// other block is kept in its order, and bytes that form no block go: readers
// refuse them, and they would hide the new block.
TEST(Zip64Records, WithZip64FieldReplacesOnlyTheOldBlock) {
    struct Case {
        const char* name;
        Bytes extra;
        std::vector<uint64_t> values;
        Bytes want;
    };
    const Bytes oldInTheMiddle = test::Concat(test::Concat(kTimeBlock, Zip64Block({1, 2})), kOwnerBlock);
    const Case cases[] = {
        {"OldBlockStripped", oldInTheMiddle, {}, test::Concat(kTimeBlock, kOwnerBlock)},
        {"OldBlockReplaced", oldInTheMiddle, {7'000'000'000, 8}, test::Concat(test::Concat(kTimeBlock, kOwnerBlock),
                                                                             Zip64Block({7'000'000'000, 8}))},
        {"BlockAddedToNone", {}, {9'000'000'000}, Zip64Block({9'000'000'000})},
        {"CutOffBlockDropped", test::Concat(kTimeBlock, kCutOffBlock), {}, kTimeBlock},
        {"PaddingDropped", test::Concat(kTimeBlock, {0, 0}), {5'000'000'000},
         test::Concat(kTimeBlock, Zip64Block({5'000'000'000}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WithZip64Field(c.extra, c.values), c.want);
    }
}

TEST(Zip64Records, DataDescriptorWidthFollowsTheHeader) {
    THeaderImage header;
    header.crc32 = 0x89ABCDEF;
    header.compressedSize = 0x1234;
    header.uncompressedSize = 0x56789;
    Bytes narrow, wide;
    test::PutLe32(narrow, 0x89ABCDEF);
    test::PutLe32(narrow, 0x1234);
    test::PutLe32(narrow, 0x56789);
    test::PutLe32(wide, 0x89ABCDEF);
    test::PutBytes(wide, Le64s({0x1234, 0x56789}));
    EXPECT_EQ(SerializeDataDescriptor(header, false), narrow);
    EXPECT_EQ(SerializeDataDescriptor(header, true), wide);
}

// The end records are placed where they would stand (a sparse file reaches
// past 4 GiB), and python's zipfile reads them back with its own reader of
// the end records: there is no directory in front of them to read.
TEST(Zip64Records, EndRecordReadByPython) {
    struct Case {
        const char* name;
        uint64_t count, size, offset;
        const char* python;  // what python reads: the record it used, count, size, offset
    };
    const Case cases[] = {
        {"ClassicFor65534Entries", 65534, 65534 * 60, 1'000'000, "classic 65534 3932040 1000000\n"},
        {"Zip64For65535Entries", 65535, 65535 * 60, 1'000'000, "zip64 65535 3932100 1000000\n"},
        {"Zip64For70000Entries", 70000, 70000 * 60, 1'000'000, "zip64 70000 4200000 1000000\n"},
        {"Zip64ForOffsetBeyond4GiB", 2, 120, 5 * (uint64_t{1} << 30), "zip64 2 120 5368709120\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const TEndOfCentralDir end{c.count, c.size, c.offset, {}};
        test::WriteFileBytesAt(dir / "end.zip", c.offset + c.size, end.Serialize());
        std::string out;
        EXPECT_EQ(test::RunPython("import sys, zipfile as z\n"
                                  "e = z._EndRecData(open(sys.argv[1], 'rb'))\n"
                                  "print('zip64' if e[0] == z.stringEndArchive64 else 'classic', "
                                  "e[z._ECD_ENTRIES_TOTAL], e[z._ECD_SIZE], e[z._ECD_OFFSET])",
                                  {dir / "end.zip"}, &out),
                  0)
            << out;
        EXPECT_EQ(out, c.python);
    }
}

// ---------------------------------------------------------------------------
// Archives other writers made with ZIP64 fields

struct Writer {
    const char* name;
    std::string command;  // run in an empty folder; writes sample.zip
    friend void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }
};

class Zip64WriterTest : public ::testing::TestWithParam<Writer> {};

// Intact and with the directory zeroed: the same entries come back, no CRC
// needs fixing (sizes were read right), and the output is not inflated by a
// size taken for gigabytes.
TEST_P(Zip64WriterTest, RepairsToTheSameEntries) {
    TempDir dir;
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) + " && " + GetParam().command), 0);
    const Bytes original = test::ReadFileBytes(dir / "sample.zip");
    const std::string listing = test::PythonListing(dir / "sample.zip");
    for (const bool zeroed : {false, true}) {
        SCOPED_TRACE(zeroed ? "DirectoryZeroed" : "Intact");
        Bytes damaged = original;
        if (zeroed) test::DestroyDirectory(damaged);
        test::WriteFileBytes(dir / "damaged.zip", damaged);

        const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", test::DefaultOptions(dir.Path()));
        ASSERT_TRUE(run.result);
        std::string output;
        EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip", &output)) << output;
        EXPECT_EQ(test::PythonListing(dir / "fixed.zip"), listing);
        EXPECT_FALSE(HasFixCrcLine(run.log));
        EXPECT_LE(std::filesystem::file_size(dir / "fixed.zip"), original.size() + 1024);
    }
}

// python writes ZIP64 blocks only when told to; one entry is empty. With
// "pipe" it writes to a stream it cannot seek: descriptors behind the data.
const std::string kPythonForceZip64 = R"(python3 -c "
import sys, zipfile
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): pass
with open('sample.zip', 'wb') as out:
    sink = Unseekable(out) if sys.argv[1] == 'pipe' else out
    with zipfile.ZipFile(sink, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in (('lines.txt', b'line\n' * 4000), ('empty.txt', b''), ('bytes.bin', bytes(range(256)) * 40)):
            with z.open(name, 'w', force_zip64=True) as f: f.write(data)
")";

INSTANTIATE_TEST_SUITE_P(
    Writers, Zip64WriterTest,
    ::testing::Values(
        // stdin of unknown length: 0xFFFFFFFF sizes and a ZIP64 block in the
        // local header; to a file zip goes back and fills them in...
        Writer{"InfoZipFromPipeToFile", "seq 1 5000 | zip -q - - > sample.zip"},
        // ...to a pipe it cannot: zeros there, and 24-byte descriptors.
        Writer{"InfoZipFromPipeToPipe", "seq 1 5000 | zip -q - - | cat > sample.zip"},
        Writer{"PythonForceZip64", kPythonForceZip64 + " file"},
        Writer{"PythonForceZip64ToPipe", kPythonForceZip64 + " pipe"}),
    test::RowName());

// ---------------------------------------------------------------------------
// More entries than the classic end record counts

// 70,000 stored entries whose directory is zeroed: the rebuilt one needs
// the ZIP64 end record, and every reader must count every entry. Long names
// make the new directory outgrow the memory it is kept in before writing.
TEST(Zip64Archive, SeventyThousandEntriesWithTheDirectoryLost) {
    TempDir dir;
    ASSERT_EQ(test::RunPython("import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                              "    for i in range(70000): z.writestr('d%02d/%s%05d' % (i // 1000, 'n' * 100, i), str(i))",
                              {dir / "many.zip"}),
              0);
    Bytes damaged = test::ReadFileBytes(dir / "many.zip");
    test::DestroyDirectory(damaged);
    test::WriteFileBytes(dir / "damaged.zip", damaged);

    // Every header has its sizes and CRC: the bare salvage is enough.
    const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", test::BareOptions());
    ASSERT_TRUE(run.result);
    std::string output;
    EXPECT_EQ(test::RunCommand("unzip -tq " + test::ShellQuote(dir / "fixed.zip"), &output), 0) << output;
    ASSERT_EQ(test::RunCommand("unzip -l " + test::ShellQuote(dir / "fixed.zip") + " | tail -1", &output), 0);
    EXPECT_NE(output.find(" 70000 files"), std::string::npos) << output;
    EXPECT_TRUE(SevenZipPasses("l", dir / "fixed.zip", &output)) << output.substr(0, 2000);
    EXPECT_NE(output.find(" 70000 files"), std::string::npos) << output.substr(output.size() - 500);
    // Names, CRCs and sizes in the order of the original.
    ASSERT_EQ(test::RunPython("import sys, zipfile\n"
                              "entries = lambda f: [(i.filename, i.CRC, i.file_size) for i in zipfile.ZipFile(f).infolist()]\n"
                              "fixed = entries(sys.argv[2])\n"
                              "print(len(fixed), 'same' if fixed == entries(sys.argv[1]) else 'differ')",
                              {dir / "many.zip", dir / "fixed.zip"}, &output),
              0);
    EXPECT_EQ(output, "70000 same\n");
}

// Zeros deflated into a 27 MB stream that unpacks to just over 4 GiB,
// streamed as Info-ZIP does into a pipe, the directory lost: only the
// uncompressed size needs ZIP64. The local header must still defer both
// sizes to its ZIP64 field, or 7z finds it at odds with the directory; and
// no damaged block may hide the new ZIP64 block from readers.
TEST(Zip64Archive, OnlyTheUncompressedSizeBeyond4GiB) {
    // Fixed Huffman codes: a literal zero, then matches of 258 at distance 1.
    constexpr uint64_t kMatches = 16'650'000;
    constexpr uint64_t kSize = 1 + 258 * kMatches;
    static_assert(kSize > k4GiB);
    test::BitWriter deflate;
    deflate.Bits(1, 1);       // last block
    deflate.Bits(1, 2);       // fixed codes
    deflate.Code(0x30, 8);    // literal 0
    for (uint64_t i = 0; i < kMatches; ++i) {
        deflate.Code(0xC5, 8);  // length 258
        deflate.Code(0, 5);     // distance 1
    }
    deflate.Code(0, 7);       // end of block
    const Bytes& data = deflate.Finish();
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", CrcWithZeros(0, kSize));

    struct Case {
        const char* name;
        Bytes extra;
    };
    const Case cases[] = {
        {"Zip64BlockOnly", Zip64Block({0, 0})},
        {"CutOffBlockBehind", test::Concat(Zip64Block({0, 0}), kCutOffBlock)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LocalEntry local;
        local.name = "zeros.bin";
        local.method = 8;
        local.flag = 0x0008;
        local.version = 45;
        local.compressedSize = local.uncompressedSize = 0xFFFFFFFF;
        local.extra = c.extra;
        Bytes archive = test::Concat(test::LocalHeaderBytes(local), data);
        test::PutLe32(archive, 0x08074B50);
        test::PutLe32(archive, CrcWithZeros(0, kSize));
        test::PutBytes(archive, Le64s({data.size(), kSize}));
        TempDir dir;
        test::WriteFileBytes(dir / "zeros.zip", archive);

        // Unpacking 4 GiB takes each reader half a minute: listings only.
        TSetting options = test::BareOptions();
        options.CrossRef = true;
        ASSERT_TRUE(test::RunRepair(dir / "zeros.zip", dir / "fixed.zip", options).result);
        std::string output;
        EXPECT_TRUE(SevenZipPasses("l", dir / "fixed.zip", &output)) << output;
        EXPECT_NE(output.find(" " + std::to_string(kSize) + " "), std::string::npos) << output;
        test::RunPython("import sys, zipfile\n"
                        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                        "    print(i.filename, i.file_size, i.compress_size, '%08X' % i.CRC)",
                        {dir / "fixed.zip"}, &output);
        EXPECT_EQ(output, "zeros.bin " + std::to_string(kSize) + " " + std::to_string(data.size()) + " " + crc + "\n");
    }
}

// ---------------------------------------------------------------------------
// 64-bit descriptors in the cross-check

// Entries streamed the way Info-ZIP does into a pipe: bit 3, 0xFFFFFFFF
// sizes with a ZIP64 block of zeros in the local header, a 64-bit
// descriptor with or without its signature behind the data. No directory:
// the file ends behind the last descriptor.
TEST(Zip64CrossCheck, SizesFromSixtyFourBitDescriptors) {
    struct Entry {
        const char* name;
        Bytes content;
        uint16_t method;
        bool signature;
    };
    const Bytes markers = test::Concat(test::ToBytes("PK\3\4PK\7\x08PK\1\2"), test::PatternBytes(3000));
    const Entry entries[] = {
        {"signed.txt", test::PatternBytes(20000), 8, true},
        {"unsigned.txt", test::PatternBytes(15000), 8, false},
        {"empty-signed.txt", {}, 0, true},
        {"empty-unsigned.txt", {}, 0, false},
        {"stored-signatures.bin", markers, 0, true},
        {"last-unsigned.txt", test::PatternBytes(9000), 8, false},
    };
    Bytes archive;
    std::string listing;
    for (const auto& e : entries) {
        test::LocalEntry local;
        local.name = e.name;
        local.method = e.method;
        local.flag = 0x0008;
        local.version = 45;
        local.compressedSize = local.uncompressedSize = 0xFFFFFFFF;
        local.extra = Zip64Block({0, 0});
        const Bytes data = e.method == 8 ? test::ZlibDeflate(e.content, 6, Z_DEFAULT_STRATEGY) : e.content;
        test::PutBytes(archive, test::LocalHeaderBytes(local));
        test::PutBytes(archive, data);
        if (e.signature) test::PutLe32(archive, 0x08074B50);
        test::PutLe32(archive, test::ZlibCrc32(e.content));
        test::PutBytes(archive, Le64s({data.size(), e.content.size()}));
        listing += std::string(e.name) + " " + std::to_string(e.content.size()) + "\n";
    }
    TempDir dir;
    test::WriteFileBytes(dir / "streamed.zip", archive);

    const auto run = test::RunRepair(dir / "streamed.zip", dir / "fixed.zip", test::DefaultOptions(dir.Path()));
    ASSERT_TRUE(run.result);
    EXPECT_EQ(test::PythonListing(dir / "fixed.zip"), listing);
    std::string output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip", &output)) << output;
    EXPECT_FALSE(HasFixCrcLine(run.log));
}

// ---------------------------------------------------------------------------
// An entry beyond 4 GiB: minutes and about 5 GiB of disk, so it is disabled
// here and run under the CTest label "large".

// A stored entry of 4 GiB and a little more, mostly a hole in a sparse file,
// with a small entry behind it and the directory lost.
TEST(Zip64Large, DISABLED_StoredEntryBeyond4GiB) {
    TempDir dir;
    constexpr uint64_t kBigSize = k4GiB + 300'000;
    if (std::filesystem::space(dir.Path()).available < kBigSize + (1ull << 30)) {
        GTEST_SKIP() << "too little disk in " << dir.Path() << " for the repaired copy";
    }
    // Marks at both ends: a size or an offset cut to 32 bits moves or loses them.
    const Bytes head = test::PatternBytes(100'000);
    const Bytes tail = test::PatternBytes(200'000);
    uLong crc = CrcWithZeros(test::ZlibCrc32(head), kBigSize - head.size() - tail.size());
    crc = crc32(crc, tail.data(), static_cast<uInt>(tail.size()));

    test::LocalEntry big;
    big.name = "big.bin";
    big.version = 45;
    big.crc = static_cast<uint32_t>(crc);
    big.compressedSize = big.uncompressedSize = 0xFFFFFFFF;
    big.extra = Zip64Block({kBigSize, kBigSize});
    const Bytes header = test::LocalHeaderBytes(big);
    const std::string damaged = dir / "damaged.zip";
    test::WriteFileBytesAt(damaged, 0, test::Concat(header, head));
    test::WriteFileBytesAt(damaged, header.size() + kBigSize - tail.size(), tail);
    const Bytes small = test::LocalEntryBytes(test::StoredEntry("after.txt", test::ToBytes("behind the big one\n")));
    test::WriteFileBytesAt(damaged, header.size() + kBigSize, test::Concat(small, Bytes(1000, 0)));

    const auto run = test::RunRepair(damaged, dir / "fixed.zip", test::DefaultOptions(dir.Path()));
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(HasFixCrcLine(run.log));
    std::string output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip", &output)) << output;
    EXPECT_TRUE(SevenZipPasses("t", dir / "fixed.zip", &output)) << output;
    // The big entry against the damaged file's bytes, both hashed as they stream by.
    ASSERT_EQ(test::RunPython(R"(
import sys, zipfile, hashlib
fixed, damaged, start, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def digest(f, n):
    h = hashlib.sha256()
    while n > 0:
        chunk = f.read(min(n, 1 << 20))
        if not chunk: break
        h.update(chunk)
        n -= len(chunk)
    return h.hexdigest()
z = zipfile.ZipFile(fixed)
for i in z.infolist(): print(i.filename, i.file_size)
with open(damaged, 'rb') as f:
    f.seek(start)
    want = digest(f, size)
print('same' if digest(z.open('big.bin'), size + 1) == want else 'differ')
print(z.read('after.txt').decode(), end='')
)",
                              {dir / "fixed.zip", damaged, std::to_string(header.size()), std::to_string(kBigSize)},
                              &output),
              0)
        << output;
    EXPECT_EQ(output, "big.bin " + std::to_string(kBigSize) + "\nafter.txt 19\nsame\nbehind the big one\n");
}

}  // namespace
}  // namespace kelvane
