// Repairs that must lose nothing of archives other tools made: executable
// stubs in front, empty files and folders, streamed entries with
// descriptors, two entries of one name; and hostile files that must not make
// the output grow beyond what the source can justify.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "support/repair_run.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

// The files every archive of these tests holds, with an empty file and a folder among them.
void WriteSampleFiles(const TempDir& dir) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i * 7 % 1000) + "\n";
    test::WriteFileBytes(dir / "notes.txt", test::ToBytes(text));
    test::WriteFileBytes(dir / "f0162.txt", {});
    std::filesystem::create_directory(dir.Path() / "docs");
    test::WriteFileBytes(dir / "docs/readme.txt", test::ToBytes("read me\n"));
}

const char* const kSampleListing = "notes.txt 17780\nf0162.txt 0\ndocs/ 0\ndocs/readme.txt 8\n";

struct Writer {
    const char* name;
    const char* command;  // run in the folder of the sample files; writes sample.zip
    bool destroyDirectory;
};

// Cases print by name in test listings, not as raw bytes.
void PrintTo(const Writer& c, std::ostream* os) { *os << c.name; }

class WrittenByOthersTest : public ::testing::TestWithParam<Writer> {};

// Streamed entries carry zeros in their local headers; their sizes come from
// descriptors, and empty files and folders must stay empty.
TEST_P(WrittenByOthersTest, RepairsToTheSameEntries) {
    TempDir dir, temp;
    WriteSampleFiles(dir);
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) + " && " + GetParam().command), 0);
    Bytes archive = test::ReadFileBytes(dir / "sample.zip");
    if (GetParam().destroyDirectory) test::DestroyDirectory(archive);
    test::WriteFileBytes(dir / "damaged.zip", archive);

    const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", test::DefaultOptions(temp.Path()));
    ASSERT_TRUE(run.result);
    std::string output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip", &output)) << output;
    EXPECT_EQ(test::PythonListing(dir / "fixed.zip"), kSampleListing);
    for (const auto& line : run.log) EXPECT_EQ(line.rfind("Fix the incorrect CRC", 0), std::string::npos) << line;
}

const char* const kPythonStreaming = R"(python3 -c "
import zipfile
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): pass
with open('sample.zip', 'wb') as out, zipfile.ZipFile(Unseekable(out), 'w', zipfile.ZIP_DEFLATED) as z:
    for name in ('notes.txt', 'f0162.txt', 'docs/', 'docs/readme.txt'): z.write(name)
")";

INSTANTIATE_TEST_SUITE_P(
    Writers, WrittenByOthersTest,
    ::testing::Values(
        Writer{"InfoZipToAPipe", "zip -q -X - notes.txt f0162.txt docs docs/readme.txt | cat > sample.zip", false},
        Writer{"InfoZipToAPipeDirectoryLost", "zip -q -X - notes.txt f0162.txt docs docs/readme.txt | cat > sample.zip",
               true},
        Writer{"InfoZipDirectoryLost", "zip -q -X sample.zip notes.txt f0162.txt docs docs/readme.txt", true},
        Writer{"PythonStreaming", kPythonStreaming, false},
        Writer{"PythonStreamingDirectoryLost", kPythonStreaming, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A stub whose code holds "PK\3\4" followed by fields no writer would write,
// as real executables do, then an ordinary archive.
TEST(SoundRecovery, SelfExtractingFileKeepsEveryEntry) {
    TempDir dir, temp;
    WriteSampleFiles(dir);
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) +
                               " && zip -q -X sample.zip notes.txt f0162.txt docs docs/readme.txt"),
              0);
    Bytes stub = test::PatternBytes(5000);
    const Bytes garbage = {'P', 'K', 3, 4, 0xC1, 0x6A, 0, 0, 0xBE, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0,
                           0x4F, 0x39, 0x41, 0xAD, 0, 0, 0, 0, 0x52, 0x8C, 0, 0};
    std::copy(garbage.begin(), garbage.end(), stub.begin() + 1000);
    const Bytes empty = {'P', 'K', 3, 4, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(empty.begin(), empty.end(), stub.begin() + 3000);  // all zeros but the version: no name
    test::WriteFileBytes(dir / "setup.exe", test::Concat(stub, test::ReadFileBytes(dir / "sample.zip")));

    const auto run = test::RunRepair(dir / "setup.exe", dir / "fixed.zip", test::DefaultOptions(temp.Path()));
    ASSERT_TRUE(run.result);
    EXPECT_EQ(test::PythonListing(dir / "fixed.zip"), kSampleListing);
    const std::vector<std::string> skipped(std::count_if(run.log.begin(), run.log.end(), [](const std::string& line) {
        return line.rfind("Skip the implausible local header at offset ", 0) == 0;
    }), "");
    EXPECT_EQ(skipped.size(), 2u);
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), "Skip the implausible local header at offset 1000."),
              run.log.end());
    EXPECT_LE(std::filesystem::file_size(dir / "fixed.zip"), std::filesystem::file_size(dir / "sample.zip"));
}

// Signatures back to back in front of an archive: each one's header image
// claims a name of 1027 bytes and an extra field of 19280, which would reach
// into the archive, and a method of "PK" (or, for the last ones, of the "xx"
// that keeps the archive's own header out of their images). Every one is
// refused where it stands, one log line each, and the archive behind them
// comes out whole.
TEST(SoundRecovery, RunOfSignaturesIsRefusedOneByOne) {
    TempDir dir, temp;
    WriteSampleFiles(dir);
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) +
                               " && zip -q -X sample.zip notes.txt f0162.txt docs docs/readme.txt"),
              0);
    constexpr size_t kSignatures = 64;
    Bytes run;
    for (size_t i = 0; i < kSignatures; ++i) run = test::Concat(std::move(run), test::ToBytes("PK\3\4"));
    const Bytes filler(32, 'x');
    test::WriteFileBytes(dir / "flooded.zip",
                         test::Concat(test::Concat(run, filler), test::ReadFileBytes(dir / "sample.zip")));

    const auto repair = test::RunRepair(dir / "flooded.zip", dir / "fixed.zip", test::DefaultOptions(temp.Path()));
    ASSERT_TRUE(repair.result);
    EXPECT_EQ(test::PythonListing(dir / "fixed.zip"), kSampleListing);
    std::vector<std::string> skipped;
    std::copy_if(repair.log.begin(), repair.log.end(), std::back_inserter(skipped), [](const std::string& line) {
        return line.rfind("Skip the implausible local header at offset ", 0) == 0;
    });
    ASSERT_EQ(skipped.size(), kSignatures);
    for (size_t i = 0; i < kSignatures; ++i) {
        EXPECT_EQ(skipped[i], "Skip the implausible local header at offset " + std::to_string(4 * i) + ".");
    }
}

// An empty file and a folder in front of an entry whose header is damaged:
// they stay empty, and the damaged one comes back from the directory.
TEST(SoundRecovery, EmptyEntriesDoNotSwallowTheNext) {
    TempDir dir, temp;
    WriteSampleFiles(dir);
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) +
                               " && zip -q -X sample.zip f0162.txt docs notes.txt docs/readme.txt"),
              0);
    Bytes archive = test::ReadFileBytes(dir / "sample.zip");
    const size_t notes = test::FindAll(archive, test::ToBytes("PK\3\4"))[2];
    std::fill(archive.begin() + static_cast<ptrdiff_t>(notes), archive.begin() + static_cast<ptrdiff_t>(notes) + 8, 'X');
    test::WriteFileBytes(dir / "damaged.zip", archive);

    TSetting options = test::DefaultOptions(temp.Path());
    options.RepairGap = true;
    const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", options);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(test::PythonListing(dir / "fixed.zip"), "f0162.txt 0\ndocs/ 0\ndocs/readme.txt 8\nnotes.txt 17780\n");
    std::string output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip", &output)) << output;
}

// Two entries of one name, both streamed: each keeps its own sizes.
TEST(SoundRecovery, TwoEntriesOfOneNameKeepTheirOwnSizes) {
    TempDir dir, temp;
    ASSERT_EQ(test::RunPython(R"(
import sys, zipfile, warnings
warnings.simplefilter('ignore')
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): pass
with open(sys.argv[1], 'wb') as out, zipfile.ZipFile(Unseekable(out), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('same.txt', 'short')
    z.writestr('same.txt', 'a much longer second version ' * 50)
)",
                              {dir / "twice.zip"}),
              0);
    const auto run = test::RunRepair(dir / "twice.zip", dir / "fixed.zip", test::DefaultOptions(temp.Path()));
    ASSERT_TRUE(run.result);
    EXPECT_EQ(test::PythonListing(dir / "fixed.zip"), "same.txt 5\nsame.txt 1450\n");
    for (const auto& line : run.log) EXPECT_EQ(line.rfind("Fix the incorrect CRC", 0), std::string::npos) << line;
}

// Tiny hostile files whose fields claim gigabytes: the output stays within a
// small bound of the source, whatever the options.
TEST(SoundRecovery, OutputStaysNearTheSourceSize) {
    Bytes header = test::LocalHeaderBytes(test::StoredEntry("big.bin", {}));
    const auto claim = [](Bytes bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    Bytes streamed = header;
    streamed[6] = 8;  // bit 3
    Bytes descriptorClaim = test::Concat(streamed, test::PatternBytes(20));
    test::PutBytes(descriptorClaim, {0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xB8, 0xF0, 0xFF, 0xFF, 0xB8});
    test::PutBytes(descriptorClaim, test::ToBytes("PK\3\4"));
    struct Case {
        const char* name;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"HeaderClaims4GiB", test::Concat(claim(claim(header, 18, 0xFFFFFFF0), 22, 0xFFFFFFF0), test::PatternBytes(40))},
        {"HeaderClaims3GB", test::Concat(claim(header, 18, 3'100'000'000u), test::PatternBytes(60))},
        {"DescriptorClaims3GB", descriptorClaim},
        {"Zip64MarkerWithoutField", test::Concat(claim(header, 18, 0xFFFFFFFF), test::PatternBytes(40))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, temp;
        test::WriteFileBytes(dir / "hostile.zip", c.file);
        for (const bool crossRef : {false, true}) {
            TSetting options = test::DefaultOptions(temp.Path());
            options.CrossRef = crossRef;
            options.RepairGap = crossRef;
            test::RunRepair(dir / "hostile.zip", dir / "fixed.zip", options);
            if (std::filesystem::exists(dir / "fixed.zip")) {
                EXPECT_LE(std::filesystem::file_size(dir / "fixed.zip"), c.file.size() + (2u << 20));
            }
        }
    }
}

}  // namespace
}  // namespace kelvane
