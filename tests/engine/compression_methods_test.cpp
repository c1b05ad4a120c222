// The repair's CRC check over every method in use today, on entries the
// formats' own writers made: python's zipfile (bzip2, LZMA), the libraries'
// encoders wrapped in ZIP records as the archivers write them (Zstandard,
// xz), and 7z. An intact entry is verified, a CRC its copies disagree on is
// fixed, a flipped byte is caught, a cut-off stream is never counted as
// verified; entries nobody here decodes are reported as not verified, and
// why.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "engine/damage_report.h"
#include "support/case_table.h"
#include "support/deflate_tools.h"
#include "support/library_encoders.h"
#include "support/repair_run.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_entries.h"
#include "zipcore/zip_methods.h"
#include "zipformat/zip_records.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

const char* const kEntryName = "words.txt";

const Bytes& Original() {
    static const Bytes data = test::Text(200'000, 11);
    return data;
}

const char* const kPythonWriter = R"(
import sys, zipfile
out, method, data = sys.argv[1], int(sys.argv[2]), open(sys.argv[3], 'rb').read()
with zipfile.ZipFile(out, 'w') as z:
    z.writestr('words.txt', data, method)
)";

// Archives of one entry holding Original(), written into `dir`.
Bytes ByPython(const TempDir& dir, uint16_t method) {
    test::WriteFileBytes(dir / kEntryName, Original());
    EXPECT_EQ(test::RunPython(kPythonWriter, {dir / "p.zip", std::to_string(method), dir / kEntryName}), 0);
    return test::ReadFileBytes(dir / "p.zip");
}

Bytes By7z(const TempDir& dir, const std::string& method) {
    test::WriteFileBytes(dir / kEntryName, Original());
    const std::string archive = dir / ("7z-" + method + ".zip");
    EXPECT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) + " && 7z a -tzip -mm=" + method + " " +
                               test::ShellQuote(archive) + " " + kEntryName + " >/dev/null"),
              0);
    return test::ReadFileBytes(archive);
}

Bytes ByLibrary(uint16_t method, Bytes (*compress)(const Bytes&)) {
    return test::MakeZipArchive(kEntryName, method, 0, test::ZlibCrc32(Original()),
                                static_cast<uint32_t>(Original().size()), compress(Original()));
}

struct WriterRow {
    const char* name;
    Bytes (*archive)(const TempDir& dir);
    friend void PrintTo(const WriterRow& row, std::ostream* os) { *os << row.name; }
};

const WriterRow kWriters[] = {
    {"Bzip2ByPython", [](const TempDir& d) { return ByPython(d, kMethodBzip2); }},
    {"LzmaByPython", [](const TempDir& d) { return ByPython(d, kMethodLzma); }},
    {"ZstandardByLibrary", [](const TempDir&) { return ByLibrary(kMethodZstandard, test::ZstandardCompress); }},
    {"XzByLibrary", [](const TempDir&) { return ByLibrary(kMethodXz, test::XzCompress); }},
    {"Bzip2By7z", [](const TempDir& d) { return By7z(d, "BZip2"); }},
    {"LzmaBy7z", [](const TempDir& d) { return By7z(d, "LZMA"); }},
    {"XzBy7z", [](const TempDir& d) { return By7z(d, "XZ"); }},
};

class MethodCheck : public ::testing::TestWithParam<WriterRow> {
protected:
    void SetUp() override {
        archive_ = GetParam().archive(dir_);
        const std::vector<test::ZipEntry> entries = test::ReadZipEntries(archive_);
        ASSERT_EQ(entries.size(), 1u);
        entry_ = entries[0];
        ASSERT_EQ(entry_.crc, test::ZlibCrc32(Original()));
    }

    // Repairs `damaged`; the one entry's report and the output.
    TEntryReport Repair(const Bytes& damaged) {
        test::WriteFileBytes(dir_ / "damaged.zip", damaged);
        const test::RepairRun run =
            test::RunRepair(dir_ / "damaged.zip", dir_ / "fixed.zip", test::DefaultOptions(temp_ / ""));
        EXPECT_TRUE(run.result);
        log_ = run.log;
        EXPECT_EQ(run.entries.size(), 1u);
        output_ = test::ReadFileBytes(dir_ / "fixed.zip");
        return run.entries.empty() ? TEntryReport{} : run.entries[0];
    }

    uint32_t OutputCrc() const { return test::ReadZipEntries(output_).at(0).crc; }
    size_t DataMiddle() const { return entry_.dataOffset + entry_.compressedSize / 2; }

    TempDir dir_;
    TempDir temp_;
    Bytes archive_;
    test::ZipEntry entry_;
    std::vector<std::string> log_;
    Bytes output_;
};

// The entry is verified, and what the decompressor gives an extractor of
// the repaired archive is the original.
TEST_P(MethodCheck, IntactEntryIsVerifiedAndDecodesToTheOriginal) {
    EXPECT_EQ(Repair(archive_).crc, TCrcOutcome::kMatched);
    const test::ZipEntry repaired = test::ReadZipEntries(output_).at(0);
    const test::DecodeResult r =
        test::Decode(repaired.CompressedBytes(output_),
                     {.method = static_cast<uint8_t>(repaired.method),
                      .unpackedSize = repaired.uncompressedSize,
                      .endMarker = (repaired.flags & kFlagLzmaEndMarker) != 0});
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.output == Original());
    EXPECT_EQ(r.crc, repaired.crc);
}

TEST_P(MethodCheck, CrcItsCopiesDisagreeOnIsFixed) {
    Bytes damaged = archive_;
    const std::vector<size_t> copies = test::FindAll(damaged, test::ToBytes(std::string_view(
                                                                   reinterpret_cast<const char*>(&entry_.crc), 4)));
    // The first is the local header's (an xz stream with a CRC-32 check
    // holds the same value in its data).
    ASSERT_FALSE(copies.empty());
    ASSERT_LT(copies.front(), entry_.dataOffset);
    damaged[copies.front()] ^= 0xFF;
    EXPECT_EQ(Repair(damaged).crc, TCrcOutcome::kFixed);
    EXPECT_EQ(OutputCrc(), entry_.crc);
}

TEST_P(MethodCheck, FlippedByteInTheDataIsCaught) {
    Bytes damaged = archive_;
    damaged[DataMiddle()] ^= 0x04;
    const TEntryReport report = Repair(damaged);
    EXPECT_TRUE(report.crc == TCrcOutcome::kDamaged || report.crc == TCrcOutcome::kUndecodable);
    EXPECT_FALSE(CameThrough(report));
    EXPECT_EQ(OutputCrc(), entry_.crc) << "the stored CRC stays for every reader to see";
}

TEST_P(MethodCheck, CutOffStreamIsNotCountedAsVerified) {
    Bytes damaged = archive_;
    damaged.resize(DataMiddle());
    const TEntryReport report = Repair(damaged);
    EXPECT_NE(report.crc, TCrcOutcome::kMatched);
    EXPECT_NE(report.crc, TCrcOutcome::kFixed);
    EXPECT_FALSE(CameThrough(report));
}

INSTANTIATE_TEST_SUITE_P(Writers, MethodCheck, ::testing::ValuesIn(kWriters), test::RowName());

// Entries nobody here decodes: not verified, with the reason in the log,
// the summary line and the report, and copied as they are.
TEST(MethodCheckUnverifiable, PpmdEntryIsReportedWithItsMethod) {
    TempDir dir;
    TempDir temp;
    const std::string source = dir / "ppmd.zip";
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) + " && printf 'words words words' > " + kEntryName +
                               " && 7z a -tzip -mm=PPMd ppmd.zip " + kEntryName + " >/dev/null"),
              0);
    const Bytes archive = test::ReadFileBytes(source);
    const test::RepairRun run = test::RunRepair(source, dir / "fixed.zip", test::DefaultOptions(temp / ""));
    ASSERT_EQ(run.entries.size(), 1u);
    EXPECT_EQ(run.entries[0].crc, TCrcOutcome::kUnverifiable);
    EXPECT_NE(std::find(run.log.begin(), run.log.end(),
                        "Cannot verify the CRC of 'words.txt': method 98 (PPMd) is not decoded here."),
              run.log.end());
    EXPECT_NE(DamageLine(run.entries[0]).find("not verified (method 98 (PPMd) is not decoded here)"), std::string::npos);
    const Bytes fixed = test::ReadFileBytes(dir / "fixed.zip");
    EXPECT_TRUE(test::ReadZipEntries(fixed).at(0).CompressedBytes(fixed) ==
                test::ReadZipEntries(archive).at(0).CompressedBytes(archive));
}

// An LZMA header asking for a 4 GiB dictionary is beyond what a check may
// allocate: the entry is not taken for damaged, only left unverified.
TEST(MethodCheckUnverifiable, LzmaDictionaryBeyondTheLimitIsNotVerified) {
    TempDir dir;
    TempDir temp;
    Bytes archive = ByPython(dir, kMethodLzma);
    const test::ZipEntry entry = test::ReadZipEntries(archive).at(0);
    ASSERT_TRUE(entry.flags & kFlagLzmaEndMarker);
    std::fill_n(archive.begin() + static_cast<ptrdiff_t>(entry.dataOffset + 5), 4, 0xFF);
    test::WriteFileBytes(dir / "big.zip", archive);
    const test::RepairRun run = test::RunRepair(dir / "big.zip", dir / "fixed.zip", test::DefaultOptions(temp / ""));
    ASSERT_EQ(run.entries.size(), 1u);
    EXPECT_EQ(run.entries[0].crc, TCrcOutcome::kUnverifiable);
    EXPECT_EQ(run.entries[0].unverifiedReason, "its data needs more memory than a check may take");
}

// AES entries store a CRC of 0 (AE-2) or one the check cannot reach: it is
// never rewritten, and the repaired archive still opens with its password.
TEST(MethodCheckUnverifiable, AesEntryIsCopiedAsItIs) {
    TempDir dir;
    TempDir temp;
    const std::string source = dir / "aes.zip";
    test::WriteFileBytes(dir / kEntryName, Original());
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) + " && 7z a -tzip -mem=AES256 -pword aes.zip " +
                               kEntryName + " >/dev/null"),
              0);
    const Bytes archive = test::ReadFileBytes(source);
    const test::RepairRun run = test::RunRepair(source, dir / "fixed.zip", test::DefaultOptions(temp / ""));
    ASSERT_EQ(run.entries.size(), 1u);
    EXPECT_EQ(run.entries[0].crc, TCrcOutcome::kUnverifiable);
    EXPECT_EQ(run.entries[0].unverifiedReason, "encrypted with AES");
    const Bytes fixed = test::ReadFileBytes(dir / "fixed.zip");
    EXPECT_EQ(test::ReadZipEntries(fixed).at(0).crc, test::ReadZipEntries(archive).at(0).crc);
    EXPECT_EQ(test::RunCommand("7z t -pword " + test::ShellQuote(dir / "fixed.zip") + " >/dev/null"), 0);
}

}  // namespace
}  // namespace kelvane
