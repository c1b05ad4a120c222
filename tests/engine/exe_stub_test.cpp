// Self-extracting output: which stub goes in front of the entries, that the
// entries' offsets count it (checked with Info-ZIP and python's zipfile),
// that the output runs, and the zero padding behind the end record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "engine/repair_host.h"
#include "support/case_table.h"
#include "support/exe_images.h"
#include "support/repair_run.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

const std::vector<test::LocalEntry>& Entries() {
    static const std::vector<test::LocalEntry> entries = {
        test::StoredEntry("readme.txt", test::ToBytes("the archive behind a stub")),
        test::StoredEntry("data/pattern.bin", test::PatternBytes(5000)),
        test::StoredEntry("data/empty", {}),
    };
    return entries;
}

// `front`, then the entries with their local headers and no directory: a
// self-extracting file whose central directory is gone.
Bytes DamagedFile(const Bytes& front) {
    EXPECT_TRUE(test::FindAll(front, test::ToBytes("PK\3\4")).empty()) << "the front must not hold a header";
    Bytes bytes = front;
    for (const auto& e : Entries()) test::PutBytes(bytes, test::LocalEntryBytes(e));
    return bytes;
}

// Where the entries' local headers must sit behind a stub of `stubSize` bytes.
std::string ExpectedOffsets(size_t stubSize) {
    std::ostringstream out;
    size_t offset = stubSize;
    for (const auto& e : Entries()) {
        out << offset << '\n';
        offset += test::LocalEntryBytes(e).size();
    }
    return out.str();
}

std::string PythonOffsets(const std::string& archive) {
    std::string out;
    test::RunPython("import sys, zipfile\n"
                    "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.header_offset)\n",
                    {archive}, &out);
    return out;
}

std::string ZipinfoOffsets(const std::string& archive) {
    std::string out;
    test::RunCommand("zipinfo -v " + test::ShellQuote(archive) +
                         " | sed -n 's/.*offset of local header from start of archive: *//p'",
                     &out);
    return out;
}

bool StartsWith(const Bytes& bytes, const Bytes& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

enum class Stub { kProgram, kKept, kNone };

struct StubCase {
    const char* name;
    const char* source;
    const char* target;
    bool ownStubOption;
    size_t headerAt;  // where the first local header starts in the damaged file
    Stub stub;
    friend void PrintTo(const StubCase& c, std::ostream* os) { *os << c.name; }
};

class ExeStub : public ::testing::TestWithParam<StubCase> {};

TEST_P(ExeStub, GoesInFrontAndTheOffsetsCountIt) {
    const StubCase& c = GetParam();
    TempDir dir;
    const Bytes front = test::PatternBytes(c.headerAt);
    test::WriteFileBytes(dir / c.source, DamagedFile(front));
    TSetting options = test::BareOptions();
    options.TovikStub = c.ownStubOption;

    const auto run = test::RunRepair(dir / c.source, dir / c.target, options);
    ASSERT_TRUE(run.result) << (run.errors.empty() ? "" : run.errors.front());

    const Bytes stub = c.stub == Stub::kProgram ? test::ReadFileBytes(STAND_IN_STUB)
                       : c.stub == Stub::kKept  ? front
                                                : Bytes{};
    const Bytes output = test::ReadFileBytes(dir / c.target);
    EXPECT_TRUE(StartsWith(output, stub));
    EXPECT_TRUE(StartsWith({output.begin() + static_cast<std::ptrdiff_t>(stub.size()), output.end()},
                           test::LocalEntryBytes(Entries().front())));
    std::string unzip;
    EXPECT_TRUE(test::UnzipTestPasses(dir / c.target, &unzip)) << unzip;
    EXPECT_EQ(unzip.find("extra bytes"), std::string::npos) << unzip;
    EXPECT_EQ(PythonOffsets(dir / c.target), ExpectedOffsets(stub.size()));
    EXPECT_EQ(ZipinfoOffsets(dir / c.target), ExpectedOffsets(stub.size()));

    // A stub of the program's own also says which system it is for.
    const std::vector<std::string> expected =
        c.stub == Stub::kNone   ? std::vector<std::string>{"Start processing file (No.1) ...."}
        : c.stub == Stub::kKept ? std::vector<std::string>{"Add Exe Stub.", kLogSeparator, "Start processing file (No.1) ...."}
                                : std::vector<std::string>{"Add Exe Stub.", "Self-extractor stub: Linux (ELF).",
                                                           kLogSeparator, "Start processing file (No.1) ...."};
    EXPECT_EQ(std::vector<std::string>(run.log.begin(), run.log.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ExeStub,
    ::testing::Values(StubCase{"ZipToExeTakesTheProgramsStubWhateverTheOption", "d.zip", "x.exe", false, 300, Stub::kProgram},
                      StubCase{"ExeToExeWithTheOwnStubOption", "d.exe", "x.exe", true, 50000, Stub::kProgram},
                      StubCase{"ExeToExeWithNothingInFront", "d.exe", "x.exe", false, 0, Stub::kProgram},
                      StubCase{"ExeToExeKeepsItsStub", "d.exe", "x.exe", false, 50000, Stub::kKept},
                      StubCase{"AnyLetterCaseIsAnExe", "d.ExE", "x.EXE", false, 50000, Stub::kKept},
                      StubCase{"ExeToZipHasNoStub", "d.exe", "x.zip", false, 50000, Stub::kNone},
                      StubCase{"ZipToZipHasNoStub", "d.zip", "x.zip", true, 300, Stub::kNone}),
    test::RowName());

// The stub follows the damaged file: a damaged Windows program is given the
// Windows stub and a damaged Linux program the Linux one, so the repaired
// file runs where the damaged one did; anything else gets this system's.
struct FollowCase {
    const char* name;
    Bytes (*front)();
    const char* stubFile;
    const char* logLine;
    friend void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }
};

class StubFollowsTheDamagedFile : public ::testing::TestWithParam<FollowCase> {};

TEST_P(StubFollowsTheDamagedFile, WhenTheProgramsOwnIsWritten) {
    const FollowCase& c = GetParam();
    TempDir dir;
    test::WriteFileBytes(dir / "d.exe", DamagedFile(c.front()));
    TSetting options = test::BareOptions();
    options.TovikStub = true;
    const auto run = test::RunRepair(dir / "d.exe", dir / "x.exe", options);
    ASSERT_TRUE(run.result) << (run.errors.empty() ? "" : run.errors.front());
    EXPECT_TRUE(StartsWith(test::ReadFileBytes(dir / "x.exe"), test::ReadFileBytes(c.stubFile)));
    ASSERT_GE(run.log.size(), 2u);
    EXPECT_EQ(run.log[1], c.logLine);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, StubFollowsTheDamagedFile,
    ::testing::Values(
        FollowCase{"WindowsProgramGetsTheWindowsStub", [] { return test::PeImage({{1024, 4000}}); }, STAND_IN_PE_STUB,
                   "Self-extractor stub: Windows (PE)."},
        FollowCase{"LinuxProgramGetsTheLinuxStub", [] { return test::ReadFileBytes(STAND_IN_STUB); }, STAND_IN_STUB,
                   "Self-extractor stub: Linux (ELF)."},
        FollowCase{"NoProgramGetsThisSystemsStub", [] { return test::PatternBytes(5000); }, STAND_IN_STUB,
                   "Self-extractor stub: Linux (ELF)."}),
    test::RowName());

// The stub is a program: the output runs, and what runs reads the whole
// file, archive included.
TEST(ExeStub, RepairedOutputRuns) {
    TempDir dir;
    test::WriteFileBytes(dir / "d.zip", DamagedFile(test::ToBytes("junk in front")));
    ASSERT_TRUE(test::RunRepair(dir / "d.zip", dir / "x.exe", test::BareOptions()).result);
    ASSERT_EQ(chmod((dir / "x.exe").c_str(), 0755), 0);
    std::string said;
    EXPECT_EQ(test::RunCommand(test::ShellQuote(dir / "x.exe"), &said), 0);
    EXPECT_EQ(said, "stand-in stub: " + std::to_string(test::ReadFileBytes(dir / "x.exe").size()) + " bytes\n");
}

// A self-extracting file of our own kind (the stub, then an archive whose
// offsets count it, as `zip -A` leaves them) with its directory destroyed
// and the second local header damaged: the stub comes back in front and
// runs, and the entries that kept their headers come out again, whether the
// program's stub is written or the damaged file's own is kept.
TEST(ExeStub, DamagedSelfExtractorComesBackRunnable) {
    TempDir dir;
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) +
                               " && printf one > one.txt && printf two > two.txt && seq 1 3000 > three.txt"
                               " && zip -q -X a.zip one.txt two.txt three.txt && cat " +
                               test::ShellQuote(STAND_IN_STUB) + " a.zip > sfx.exe && zip -q -A sfx.exe"),
              0);
    Bytes damaged = test::ReadFileBytes(dir / "sfx.exe");
    test::DestroyDirectory(damaged);
    const auto headers = test::FindAll(damaged, test::ToBytes("PK\3\4"));
    ASSERT_EQ(headers.size(), 3u);
    damaged[headers[1] + 2] = 'X';
    test::WriteFileBytes(dir / "damaged.exe", damaged);

    for (const bool ownStub : {true, false}) {
        SCOPED_TRACE(ownStub ? "own stub" : "kept stub");
        TSetting options = test::DefaultOptions(dir.Path().string());
        options.TovikStub = ownStub;
        ASSERT_TRUE(test::RunRepair(dir / "damaged.exe", dir / "x.exe", options).result);
        EXPECT_EQ(test::PythonListing(dir / "x.exe"), "one.txt 3\nthree.txt 13893\n");
        std::string unzip;
        EXPECT_TRUE(test::UnzipTestPasses(dir / "x.exe", &unzip)) << unzip;
        ASSERT_EQ(chmod((dir / "x.exe").c_str(), 0755), 0);
        std::string said;
        EXPECT_EQ(test::RunCommand(test::ShellQuote(dir / "x.exe"), &said), 0);
        EXPECT_EQ(said.rfind("stand-in stub: ", 0), 0u) << said;
    }
}

// The archive ends with its end record; padding is what follows it.
size_t ArchiveEnd(const Bytes& output) {
    const auto ends = test::FindAll(output, test::ToBytes("PK\5\6"));
    return ends.empty() ? 0 : ends.back() + 22;
}

struct PaddingCase {
    const char* name;
    const char* source;
    const char* target;
    bool padding;
    uint32_t sectionsEnd;  // of the damaged file's PE image
    bool padded;
    friend void PrintTo(const PaddingCase& c, std::ostream* os) { *os << c.name; }
};

class ExtraPadding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(ExtraPadding, FillsTheOutputToTheImagesEnd) {
    const PaddingCase& c = GetParam();
    TempDir dir;
    // The PE headers, then the image's first 50000 bytes; the entries behind
    // make an output of about 55000 bytes from it, and less from a stub of
    // our own or none.
    Bytes front = test::PeImage({{1024, 4000}, {5024, c.sectionsEnd - 5024}});
    front.resize(50000, 0);
    test::WriteFileBytes(dir / c.source, DamagedFile(front));
    TSetting options = test::BareOptions();
    options.TovikStub = false;
    options.AddPadding = c.padding;

    const auto run = test::RunRepair(dir / c.source, dir / c.target, options);
    ASSERT_TRUE(run.result);
    const Bytes output = test::ReadFileBytes(dir / c.target);
    const size_t archiveEnd = ArchiveEnd(output);
    ASSERT_GT(archiveEnd, 0u);
    EXPECT_EQ(output.size(), c.padded ? c.sectionsEnd : archiveEnd);
    EXPECT_TRUE(std::all_of(output.begin() + static_cast<std::ptrdiff_t>(archiveEnd), output.end(),
                            [](uint8_t b) { return b == 0; }));
    // Readers look for the end record in the last 64 KiB only: the archive
    // is checked without the padding.
    test::WriteFileBytes(dir / "unpadded.zip", {output.begin(), output.begin() + static_cast<std::ptrdiff_t>(archiveEnd)});
    EXPECT_TRUE(test::UnzipTestPasses(dir / "unpadded.zip"));

    const auto directoryLine = std::find(run.log.begin(), run.log.end(), "Write central directory structure");
    ASSERT_NE(directoryLine, run.log.end());
    const std::vector<std::string> after(directoryLine + 1, run.log.end());
    EXPECT_EQ(after, c.padded ? std::vector<std::string>{"Add Extra Paddings."} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Names, ExtraPadding,
    ::testing::Values(PaddingCase{"SectionsEndBeyondTheOutput", "d.exe", "x.exe", true, 300000, true},
                      PaddingCase{"OutputAlreadyLonger", "d.exe", "x.exe", true, 20000, false},
                      PaddingCase{"PaddingNotAskedFor", "d.exe", "x.exe", false, 300000, false},
                      PaddingCase{"PlainArchiveOutput", "d.exe", "x.zip", true, 300000, false},
                      PaddingCase{"PlainArchiveSource", "d.zip", "x.exe", true, 300000, false}),
    test::RowName());

// Padding that meets a full disk: the archive in front is whole, and the
// log says the padding failed instead of that it was added.
TEST(ExtraPadding, FullDiskIsToldAndTheArchiveStands) {
    TempDir dir;
    Bytes front = test::PeImage({{1024, 300000 - 1024}});
    front.resize(50000, 0);
    test::WriteFileBytes(dir / "d.exe", DamagedFile(front));
    TSetting options = test::BareOptions();
    options.TovikStub = false;
    options.AddPadding = true;
    test::RepairRun run;
    {
        const test::FileSizeLimit limit(100000);
        run = test::RunRepair(dir / "d.exe", dir / "x.exe", options);
    }
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.log.back(), "Error when Adding Extra Paddings, Ignore.");
    const Bytes output = test::ReadFileBytes(dir / "x.exe");
    EXPECT_EQ(output.size(), 100000u);
    const size_t archiveEnd = ArchiveEnd(output);
    test::WriteFileBytes(dir / "unpadded.zip", {output.begin(), output.begin() + static_cast<std::ptrdiff_t>(archiveEnd)});
    EXPECT_TRUE(test::UnzipTestPasses(dir / "unpadded.zip"));
}

}  // namespace
}  // namespace kelvane
