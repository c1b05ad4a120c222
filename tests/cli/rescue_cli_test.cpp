// tovik-cli --rescue as a user runs it on an archive python's zipfile wrote:
// a flipped bit is put right in the repaired archive itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/deflate_tools.h"
#include "support/extracted_tree.h"
#include "support/hostile_names.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_entries.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

constexpr const char* kPythonWriter = R"(
import sys, zipfile
out, data = sys.argv[1], open(sys.argv[2], 'rb').read()
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    z.writestr('words.txt', data)
)";

std::string Q(const std::string& s) { return test::ShellQuote(s); }

// An archive of words.txt holding `original`, as python's zipfile writes it.
Bytes PythonArchive(const TempDir& dir, const Bytes& original) {
    test::WriteFileBytes(dir / "words.txt", original);
    EXPECT_EQ(test::RunPython(kPythonWriter, {dir / "written.zip", dir / "words.txt"}), 0);
    return test::ReadFileBytes(dir / "written.zip");
}

// damaged.zip in `dir`: an archive of `original` with the first bit from 70%
// of its data flipped on whose flip zlib inflates to another length.
void WriteFlippedArchive(const TempDir& dir, const Bytes& original) {
    Bytes archive = PythonArchive(dir, original);
    const test::ZipEntry entry = test::ReadZipEntries(archive).front();
    const Bytes intact = entry.CompressedBytes(archive);
    for (uint64_t bit = intact.size() * 8 * 7 / 10;; ++bit) {
        Bytes packed = intact;
        packed[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        const test::ZlibResult inflated = test::ZlibInflate(packed);
        if (inflated.status == Z_STREAM_END && inflated.output.size() != original.size()) {
            archive[entry.dataOffset + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            break;
        }
    }
    test::WriteFileBytes(dir / "damaged.zip", archive);
}

TEST(RescueCli, AFlippedBitComesBackExactInTheRepairedArchive) {
    TempDir dir;
    const Bytes original = test::Text(200000, 3);
    WriteFlippedArchive(dir, original);
    std::string output;
    const int status = test::RunCommand(std::string(TOVIK_CLI) + " -f --rescue " + Q(dir / "rescued") + " " +
                                            Q(dir / "damaged.zip") + " " + Q(dir / "fixed.zip") + " </dev/null",
                                        &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Corrected a flipped bit of the data"), std::string::npos) << output;
    std::string unzipOutput;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip", &unzipOutput)) << unzipOutput;
    EXPECT_EQ(test::ReadFileBytes(dir / "rescued/words.txt"), original);
}

// A test writes no archive but still rescues; the bit it put right is
// damage found, so the archive is not called sound.
TEST(RescueCli, ATestRescuesAndCallsTheArchiveDamaged) {
    TempDir dir;
    const Bytes original = test::Text(200000, 3);
    WriteFlippedArchive(dir, original);
    std::string output;
    const int status = test::RunCommand(
        std::string(TOVIK_CLI) + " --test --rescue " + Q(dir / "rescued") + " " + Q(dir / "damaged.zip"), &output);
    EXPECT_EQ(status, 3) << output;
    EXPECT_NE(output.find("is damaged: a repair would salvage"), std::string::npos) << output;
    EXPECT_EQ(test::ReadFileBytes(dir / "rescued/words.txt"), original);
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir.Path())) names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"damaged.zip", "rescued", "words.txt", "written.zip"}));
}

// A rescue the file system takes no more of (here a file size limit below
// the entry's size, as a full disk would): the entry is repaired as without
// a rescue, the log says why none was made, and no part of a file is left.
TEST(RescueCli, ARescueFileThatCannotBeWrittenLeavesTheEntryRepaired) {
    TempDir dir;
    const Bytes original = test::Text(200000, 3);
    WriteFlippedArchive(dir, original);
    const Bytes damaged = test::ReadFileBytes(dir / "damaged.zip");
    ASSERT_LT(damaged.size(), 100u * 1024);
    std::string output;
    // 100 KiB at most per file; the signal a longer write raises is ignored,
    // so the write fails as on a full disk.
    const int status = test::RunCommand("bash -c 'ulimit -f 100; trap \"\" XFSZ; exec \"$0\" \"$@\"' " +
                                            std::string(TOVIK_CLI) + " -f --rescue " + Q(dir / "rescued") + " " +
                                            Q(dir / "damaged.zip") + " " + Q(dir / "fixed.zip") + " </dev/null",
                                        &output);
    EXPECT_EQ(status, 3) << output;
    EXPECT_NE(
        output.find("Cannot rescue words.txt: Cannot write file " + (dir / "rescued/words.txt") + " (File too large)."),
        std::string::npos)
        << output;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "rescued"));
    const Bytes fixed = test::ReadFileBytes(dir / "fixed.zip");
    const std::vector<test::ZipEntry> entries = test::ReadZipEntries(fixed);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "words.txt");
    EXPECT_EQ(entries[0].CompressedBytes(fixed), test::ReadZipEntries(damaged).front().CompressedBytes(damaged));
}

// An archive whose every entry is damaged (its stored CRC-32 disagrees with
// its data) and carries a name from the hostile table: the rescue writes
// each file its name may put below the folder, and nothing anywhere else.
TEST(RescueCli, HostileNamesNeverLeadOutsideTheRescueFolder) {
    TempDir dir;
    std::vector<test::ArchiveEntry> entries;
    for (const test::HostileName& c : test::HostileNames()) {
        test::LocalEntry entry = test::StoredEntry(c.stored, test::ToBytes(c.name));
        entry.crc ^= 1;
        entries.push_back({entry});
    }
    test::WriteFileBytes(dir / "damaged.zip", test::BuildArchive(entries));
    std::string output;
    const int status = test::RunCommand(std::string(TOVIK_CLI) + " -f --rescue " + Q(dir / "rescued") + " " +
                                            Q(dir / "damaged.zip") + " " + Q(dir / "fixed.zip") + " </dev/null",
                                        &output);
    EXPECT_EQ(status, 3) << output;  // all written, the entries damaged

    std::map<std::string, std::string> expected = {{"damaged.zip", ""}, {"fixed.zip", ""}};
    for (const test::HostileName& c : test::HostileNames()) {
        // Overlong names pass the rule; the file system refuses them.
        if (c.safe && c.safe->size() < 255) expected["rescued/" + *c.safe] = c.name;
    }
    const auto tree = test::ExtractedTree(dir.Path().string());
    for (const auto& [path, file] : tree) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(expected.contains(path)) << output;
        if (path.starts_with("rescued/")) {
            EXPECT_EQ(file.bytes, test::ToBytes(expected[path]));
        }
    }
    EXPECT_EQ(tree.size(), expected.size()) << output;
}

}  // namespace
}  // namespace kelvane
