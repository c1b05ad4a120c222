// Archives made by Info-ZIP zip and python3's zipfile, damaged in the ways
// real files are, repaired with the bare salvage pass: every entry whose
// local header and data survived must pass `unzip -t`, and python3 must list
// exactly the entries expected, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "support/repair_run.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

// Builds two archives of the same four sample files, damages a copy of each in one of six ways,
// repairs it and compares what is left with lists written down beforehand. Each Damage row carries
// the function that does the harm and the two expectations, so the parameterized test is the same
// for every row. Python reads the names back from the repaired archive, while unzip checks the
// data of the entries that should have survived. A last test runs the same two checks on fixture
// files that arrive already broken.
const Bytes kLocalSig = {'P', 'K', 3, 4};
const Bytes kCentralSig = {'P', 'K', 1, 2};

// Text that compresses, bytes that do not (so zip stores them), an empty
// file and a name in a folder.
void WriteSampleFiles(const TempDir& dir) {
    // The numbers repeat only after 1001 lines, yet the fixed words around them leave plenty for
    // deflate to shrink.
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i * 37 % 1001) + " of the notes\n";
    test::WriteFileBytes(dir / "notes.txt", test::ToBytes(text));
    Bytes noise(12000);
    // A fixed seed and wrapping 32-bit arithmetic give the same noise on every run.
    uint32_t x = 12345;
    for (auto& b : noise) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>(x >> 24);
    }
    test::WriteFileBytes(dir / "data.bin", noise);
    test::WriteFileBytes(dir / "empty.txt", {});
    std::filesystem::create_directories(dir.Path() / "sub");
    test::WriteFileBytes(dir / "sub/readme.md", test::ToBytes("# read me\n"));
}

// Order matters: the archives store the files in this order, so the damage cases can count on
// data.bin being second and sub/readme.md last.
const std::vector<std::string> kSampleNames = {"notes.txt", "data.bin", "empty.txt", "sub/readme.md"};

std::string MakeWithInfoZip(const TempDir& dir) {
    const std::string archive = dir / "infozip.zip";
    std::string names;
    for (const auto& n : kSampleNames) names += " " + n;
    // Changing into the folder first keeps the stored names relative. The names go to the shell
    // unquoted, so none may hold a space. With -X the headers carry no extra file attributes.
    EXPECT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) + " && zip -q -X infozip.zip" + names), 0);
    return archive;
}

std::string MakeWithPython(const TempDir& dir) {
    const std::string archive = dir / "python.zip";
    const std::string code = R"(
import sys, zipfile, os
out, base = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w') as z:
    for name in sys.argv[3:]:
        method = zipfile.ZIP_STORED if name.endswith('.bin') else zipfile.ZIP_DEFLATED
        z.write(os.path.join(base, name), name, compress_type=method)
)";
    // The script takes the output path and the base folder first and treats every further argument
    // as a name to add.
    std::vector<std::string> args = {archive, dir.Path().string()};
    args.insert(args.end(), kSampleNames.begin(), kSampleNames.end());
    EXPECT_EQ(test::RunPython(code, args), 0);
    return archive;
}

std::vector<std::string> PythonNameList(const std::string& archive) {
    std::string out;
    EXPECT_EQ(test::RunPython("import sys, zipfile\nprint('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))",
                              {archive}, &out),
              0)
        << out;
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // An archive without entries prints one blank line; dropping it gives an empty list
        // instead of one empty name.
        if (!line.empty()) names.push_back(line);
    }
    return names;
}

// Needs an archive whose directory is still there, since front() on an empty list of hits is
// undefined. The first hit counts as the start, so entry data must not contain these four bytes.
size_t CentralStart(const Bytes& zip) { return test::FindAll(zip, kCentralSig).front(); }

// One way to break an archive and what must be left of it. The two lists differ when an entry is
// still listed although its data is incomplete.
struct Damage {
    const char* name;
    std::function<Bytes(const Bytes&)> apply;
    std::vector<std::string> listed;     // names in the repaired archive, in order
    std::vector<std::string> intact;     // those that must pass unzip -t
};

// Cases print by name in test listings, not as raw bytes.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

// Copied from kSampleNames, which is defined above in the same file and therefore initialised
// first.
const std::vector<std::string> kAll = kSampleNames;

std::vector<Damage> Damages() {
    return {
        {"TruncatedInsideTheDirectory",
         [](const Bytes& z) { return Bytes(z.begin(), z.begin() + CentralStart(z) + 30); }, kAll, kAll},
        {"DirectoryZeroed",
         [](const Bytes& z) {
             Bytes d = z;
             // The length stays the same, but the directory and the end record behind it both turn
             // to zeros.
             std::fill(d.begin() + CentralStart(z), d.end(), 0);
             return d;
         },
         kAll, kAll},
        {"JunkInFront",
         [](const Bytes& z) {
             // The directory is left as it was, so every offset it records is now too small by the
             // length of this text.
             Bytes d = test::ToBytes("MZ junk that is not an archive at all, 1234567890");
             test::PutBytes(d, z);
             return d;
         },
         kAll, kAll},
        {"SecondLocalHeaderDestroyed",
         [](const Bytes& z) {
             Bytes d = z;
             // Index 1 is data.bin. Only its 30 fixed header bytes are overwritten; its name, its
             // data and its directory record remain, yet the bare pass is expected to leave it
             // out.
             const size_t second = test::FindAll(z, kLocalSig)[1];
             std::fill(d.begin() + second, d.begin() + second + 30, 'X');
             return d;
         },
         {"notes.txt", "empty.txt", "sub/readme.md"}, {"notes.txt", "empty.txt", "sub/readme.md"}},
        {"LastEntryCutByTheEnd",
         [](const Bytes& z) {
             const size_t last = test::FindAll(z, kLocalSig).back();
             // 30 fixed header bytes, 13 for the name "sub/readme.md" and 4 of data. The entry is
             // still listed after the repair but is missing from the intact list.
             return Bytes(z.begin(), z.begin() + last + 30 + 13 + 4);  // inside sub/readme.md's data
         },
         kAll, {"notes.txt", "data.bin", "empty.txt"}},
        {"EntriesTwice",
         [](const Bytes& z) {
             // Cutting at the directory leaves just local headers and data, which are then
             // repeated.
             Bytes d(z.begin(), z.begin() + CentralStart(z));
             test::PutBytes(d, d);
             return d;
         },
         [] {
             // Eight names are expected: the four in order, then the same four again, with no
             // merging of equal names.
             auto twice = kAll;
             twice.insert(twice.end(), kAll.begin(), kAll.end());
             return twice;
         }(),
         kAll},
    };
}

class SalvageReferenceTest : public ::testing::TestWithParam<Damage> {};

TEST_P(SalvageReferenceTest, SurvivingEntriesPassUnzipTest) {
    TempDir dir;
    WriteSampleFiles(dir);
    // The list is evaluated as a whole, so both archives exist before the first round. The damaged
    // and repaired paths are the same in both rounds.
    for (const std::string& original : {MakeWithInfoZip(dir), MakeWithPython(dir)}) {
        SCOPED_TRACE(original);
        const std::string damaged = dir / "damaged.zip";
        const std::string repaired = dir / "repaired.zip";
        test::WriteFileBytes(damaged, GetParam().apply(test::ReadFileBytes(original)));

        const test::RepairRun run = test::RunRepair(damaged, repaired, test::BareOptions());
        EXPECT_TRUE(run.result);
        // No case may report an error, not even the one whose last entry is cut short.
        EXPECT_TRUE(run.errors.empty());
        EXPECT_EQ(PythonNameList(repaired), GetParam().listed);

        std::string command = "unzip -t " + test::ShellQuote(repaired);
        // Naming the entries keeps unzip away from one that is listed but known to be incomplete,
        // which would otherwise fail the command.
        for (const auto& name : GetParam().intact) command += " " + test::ShellQuote(name);
        std::string output;
        EXPECT_EQ(test::RunCommand(command, &output), 0) << output;
    }
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Damaged, SalvageReferenceTest, ::testing::ValuesIn(Damages()),
                         [](const auto& info) { return std::string(info.param.name); });

// Outside samples with no usable end record or central directory.
TEST(SalvageFixtures, RepairsWhatOtherReadersRefuse) {
    struct Case {
        const char* file;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"golang-readme.notzip", {"README"}},
        {"lz-testfile-truncated.zip", {"testfile.txt"}},
        {"lz-incons-cdoffset.zip", {"a"}},
        {"cpython-exe_with_zip", {"testdata_module_inside_zip.py"}},
        {"la-test_read_format_zip_sfx", {"file0", "build.sh"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string repaired = dir / "repaired.zip";
        const auto run = test::RunRepair(std::string(KELVANE_FIXTURES_DIR) + "/" + c.file, repaired, test::BareOptions());
        EXPECT_TRUE(run.result);
        // The whole list is compared, so an extra entry found in the bytes around the archive
        // fails as surely as a missing one.
        EXPECT_EQ(PythonNameList(repaired), c.names);
        std::string output;
        // No names are passed here: everything recovered from a fixture has to pass.
        EXPECT_TRUE(test::UnzipTestPasses(repaired, &output)) << output;
    }
}

}  // namespace
}  // namespace kelvane
