// A batch run on several threads prints, saves and writes exactly what a
// run on one thread does, in the order of the command line: a long repair
// first and quick ones, refusals and failures after it change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/case_table.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

// The batch's files: a long one first (its thousands of entries keep one
// thread busy while the others finish), a CRC written wrong, a file with no
// entry at all, a name that does not exist, and one whose output exists.
const char* const kBatchWriter = R"(
import os, sys, zipfile
folder = sys.argv[1]
def archive(name, count, size):
    with zipfile.ZipFile(os.path.join(folder, name), 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(count):
            z.writestr(zipfile.ZipInfo('%05d.txt' % i, (2024, 1, 1, 0, 0, 0)), b'line %d\n' % i * size)
archive('long.zip', 3000, 40)
archive('crc.zip', 3, 100)
data = bytearray(open(os.path.join(folder, 'crc.zip'), 'rb').read())
data[14] ^= 0xFF  # the first local header's CRC-32
open(os.path.join(folder, 'crc.zip'), 'wb').write(data)
archive('small.zip', 2, 10)
archive('kept.zip', 2, 10)
open(os.path.join(folder, 'kept_fixed.zip'), 'wb').write(b'an earlier repair')
open(os.path.join(folder, 'junk.bin'), 'wb').write(b'no archive here ' * 100)
)";

const char* const kBatchFiles[] = {"long.zip", "crc.zip", "junk.bin", "gone.zip", "small.zip", "kept.zip"};

// Everything a run leaves: what it printed, and each file in its folder,
// with the folder's name replaced by "%D".
std::map<std::string, std::string> RunBatch(const std::string& options, const std::string& jobs) {
    TempDir dir;
    EXPECT_EQ(test::RunPython(kBatchWriter, {dir.Path().string()}), 0);
    std::string names;
    for (const char* name : kBatchFiles) names += " " + test::ShellQuote(dir / name);
    const std::string command = std::string(TOVIK_CLI) + " --jobs " + jobs + " " + options + " --log " +
                                test::ShellQuote(dir / "run.log") + " --report " + test::ShellQuote(dir / "run.json") +
                                " --batch" + names + " </dev/null";
    std::map<std::string, std::string> left;
    std::string printed;
    left["(status)"] = std::to_string(test::RunCommand(command, &printed));
    left["(printed)"] = printed;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const Bytes bytes = test::ReadFileBytes(entry.path().string());
        left[entry.path().filename().string()] = std::string(bytes.begin(), bytes.end());
    }
    for (auto& [name, text] : left) {
        for (auto at = text.find(dir.Path().string()); at != std::string::npos; at = text.find(dir.Path().string())) {
            text.replace(at, dir.Path().string().size(), "%D");
        }
    }
    return left;
}

struct BatchCase {
    const char* name;
    const char* options;
    friend void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }
};

class ParallelBatch : public ::testing::TestWithParam<BatchCase> {};

TEST_P(ParallelBatch, EveryThreadCountLeavesTheSame) {
    const auto one = RunBatch(GetParam().options, "1");
    ASSERT_NE(one.at("(printed)").find("long.zip"), std::string::npos);
    for (const char* jobs : {"2", "4"}) {
        SCOPED_TRACE(jobs);
        const auto many = RunBatch(GetParam().options, jobs);
        ASSERT_EQ(one.size(), many.size());
        for (const auto& [name, content] : one) {
            ASSERT_TRUE(many.contains(name)) << name;
            EXPECT_TRUE(content == many.at(name)) << name << " differs:\n" << content << "\n---\n" << many.at(name);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Batches, ParallelBatch,
                         ::testing::Values(BatchCase{"Printed", "-f"}, BatchCase{"NoClobber", "-n"},
                                           BatchCase{"Quiet", "-q -f"}, BatchCase{"Test", "--test"}),
                         test::RowName());

}  // namespace
}  // namespace kelvane
