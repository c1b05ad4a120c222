// tovik-cli --batch as a user runs it on a folder: outputs into a folder of
// their own (the sources may be read-only), a second run over the same glob,
// a line per file on standard output, problems on standard error, the
// counts last, and a report that tells of every file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

std::string Q(const std::string& s) { return test::ShellQuote(s); }

void WriteSmallArchive(const std::string& name) {
    Bytes bytes = test::LocalEntryBytes(test::StoredEntry("a.txt", test::ToBytes("alpha")));
    test::PutBytes(bytes, test::LocalEntryBytes(test::StoredEntry("b.txt", test::ToBytes("beta"))));
    test::WriteFileBytes(name, bytes);
}

struct Streams {
    int status;
    std::string out;
    std::string err;
};

// Runs tovik-cli in `dir` with `args` (a shell's words: globs expand there).
Streams RunIn(const TempDir& dir, const std::string& args) {
    Streams s;
    const std::string err = dir / ".stderr";
    s.status = test::RunCommand("(cd " + Q(dir.Path().string()) + " && " + TOVIK_CLI + " -q " + args + " 2>" + Q(err) +
                                    " </dev/null)",
                                &s.out);
    const Bytes printed = test::ReadFileBytes(err);
    s.err = std::string(printed.begin(), printed.end());
    std::remove(err.c_str());
    return s;
}

// Makes `folder` read-only for this user: a read-only bind mount for root,
// whom permissions do not stop. False when that cannot be done here.
bool MakeReadOnly(const std::string& folder) {
    if (geteuid() != 0) return test::RunCommand("chmod 0555 " + Q(folder)) == 0;
    return test::RunCommand("mount --bind " + Q(folder) + " " + Q(folder) + " && mount -o remount,bind,ro " +
                            Q(folder) + " " + Q(folder)) == 0;
}

void Unmount(const std::string& folder) {
    if (geteuid() == 0) test::RunCommand("umount " + Q(folder));
}

TEST(BatchFolder, ReadOnlySourcesIntoAnOutputFolder) {
    TempDir dir;
    const std::string sources = dir / "cdrom";
    std::filesystem::create_directory(sources);
    WriteSmallArchive(sources + "/a.zip");
    WriteSmallArchive(sources + "/b.exe");
    test::WriteFileBytes(sources + "/c.zip", test::ToBytes("no archive at all"));
    if (!MakeReadOnly(sources)) GTEST_SKIP() << "cannot make a read-only folder here";
    const Streams r = RunIn(dir, "--report found.json --batch -d fixed cdrom/*");
    Unmount(sources);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "cdrom/a.zip -> fixed/a_fixed.zip: repaired (2 entries: 2 intact)\n"
              "cdrom/b.exe -> fixed/b_fixed.exe: repaired (2 entries: 2 intact)\n"
              "cdrom/c.zip -> fixed/c_fixed.zip: failed: No local header found in the 17 bytes of cdrom/c.zip\n"
              "2 repaired, 0 damaged, 1 failed\n");
    EXPECT_EQ(r.err, "tovik-cli: No local header found in the 17 bytes of cdrom/c.zip\n");
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed/a_fixed.zip"));
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed/b_fixed.exe"));
    std::string outcomes;
    ASSERT_EQ(test::RunPython("import json, sys\n"
                              "for f in json.load(open(sys.argv[1]))['files']:\n"
                              "    print(f['source'], f['outcome'], f['reason'])\n",
                              {dir / "found.json"}, &outcomes),
              0);
    EXPECT_EQ(outcomes,
              "cdrom/a.zip repaired None\n"
              "cdrom/b.exe repaired None\n"
              "cdrom/c.zip failed No local header found in the 17 bytes of cdrom/c.zip\n");
}

// The same glob twice: the second run skips the first run's outputs and
// replaces none of them, since they were named; a refused file is in the
// report with its reason.
TEST(BatchFolder, SecondRunOverTheSameGlobSkipsTheOutputs) {
    TempDir dir;
    WriteSmallArchive(dir / "a.zip");
    WriteSmallArchive(dir / "b.zip");
    ASSERT_EQ(RunIn(dir, "--batch *.zip").status, 0);
    const Streams again = RunIn(dir, "-f --report r.json --batch *.zip");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err,
              "tovik-cli: skipping 'a_fixed.zip': its name already ends in _fixed; name it alone to repair it\n"
              "tovik-cli: skipping 'b_fixed.zip': its name already ends in _fixed; name it alone to repair it\n"
              "tovik-cli: cannot repair 'a.zip' into 'a_fixed.zip': it is also a damaged file of this batch\n"
              "tovik-cli: cannot repair 'b.zip' into 'b_fixed.zip': it is also a damaged file of this batch\n");
    EXPECT_EQ(again.out,
              "a.zip -> a_fixed.zip: refused: cannot repair 'a.zip' into 'a_fixed.zip': it is also a damaged file of "
              "this batch\n"
              "b.zip -> b_fixed.zip: refused: cannot repair 'b.zip' into 'b_fixed.zip': it is also a damaged file of "
              "this batch\n"
              "0 repaired, 0 damaged, 2 failed\n");
    EXPECT_EQ(test::FileNames(dir.Path()), (std::vector<std::string>{"a.zip", "a_fixed.zip", "b.zip", "b_fixed.zip", "r.json"}));
    std::string outcomes;
    ASSERT_EQ(test::RunPython("import json, sys\n"
                              "print(sorted((f['source'], f['outcome']) for f in json.load(open(sys.argv[1]))['files']))\n",
                              {dir / "r.json"}, &outcomes),
              0);
    EXPECT_EQ(outcomes,
              "[('a.zip', 'refused'), ('a_fixed.zip', 'skipped'), ('b.zip', 'refused'), ('b_fixed.zip', 'skipped')]\n");
}

TEST(BatchFolder, CheckOfABatchCountsSoundRepairableAndHopeless) {
    TempDir dir;
    WriteSmallArchive(dir / "nodir.zip");
    test::WriteFileBytes(dir / "text.zip", test::ToBytes("no archive at all"));
    ASSERT_EQ(test::RunCommand("cd " + Q(dir.Path().string()) + " && echo hello >h.txt && zip -q -X sound.zip h.txt"), 0);
    std::filesystem::create_directory(dir / "sound_fixed.zip");  // a test writes no output: never in the way
    const Streams r = RunIn(dir, "--test --batch nodir.zip sound.zip text.zip");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "nodir.zip: repairable (2 entries: 2 intact)\n"
              "sound.zip: sound (1 entry: 1 intact)\n"
              "text.zip: hopeless: No local header found in the 17 bytes of text.zip\n"
              "1 sound, 1 repairable, 1 hopeless\n");
    EXPECT_EQ(test::FileNames(dir.Path()),
              (std::vector<std::string>{"h.txt", "nodir.zip", "sound.zip", "sound_fixed.zip", "text.zip"}));
}

// The progress line tells the bytes done of the file's size and which file
// of the batch is under way, on a terminal (a pseudo-terminal made by
// script(1)) only.
TEST(BatchFolder, ProgressOnlyOnATerminal) {
    TempDir dir;
    WriteSmallArchive(dir / "a.zip");
    WriteSmallArchive(dir / "b.zip");
    const std::string run = std::string(TOVIK_CLI) + " -q -f --batch -d " + Q(dir / "out") + " " + Q(dir / "a.zip") +
                            " " + Q(dir / "b.zip");
    std::string onTerminal;
    ASSERT_EQ(test::RunCommand("script -qec " + Q(run) + " /dev/null </dev/null", &onTerminal), 0) << onTerminal;
    const std::string size = std::to_string(std::filesystem::file_size(dir / "b.zip")) + " bytes";
    EXPECT_NE(onTerminal.find(" of " + size + "  file 1 of 2"), std::string::npos) << onTerminal;
    EXPECT_NE(onTerminal.find("] 100%  " + size + " of " + size + "  file 2 of 2"), std::string::npos) << onTerminal;
    const Streams piped = RunIn(dir, "-f --batch a.zip b.zip");
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace kelvane
