// The built wrenlet with archives appended to it, run in console mode as a
// user would: its extraction checked against Info-ZIP unzip's of the same
// archive (bytes, times, permission bits), its exit statuses, and its
// questions on a terminal and without one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <map>

#include "support/case_table.h"
#include "support/encrypted_archives.h"
#include "support/extracted_tree.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// `archive` appended to wrenlet, its offsets then moved by Info-ZIP's zip -A
// to count from the start of the whole file, as a self-extracting file has them.
std::string SelfExtractor(const test::TempDir& dir, const std::string& archive, bool adjust = true) {
    const std::string sfx = dir / "sfx";
    test::WriteFileBytes(sfx, test::Concat(test::ReadFileBytes(WRENLET), test::ReadFileBytes(archive)));
    if (adjust) {
        EXPECT_EQ(test::RunCommand("zip -q -A " + test::ShellQuote(sfx)), 0);
    }
    fs::permissions(sfx, fs::perms::owner_all);
    return sfx;
}

struct Console {
    int status = -1;
    std::string output;
};

// Runs the self-extractor without a terminal (stdin is /dev/null) from `dir`.
Console RunSfx(const test::TempDir& dir, const std::string& arguments) {
    Console run;
    run.status = test::RunCommand("cd " + test::ShellQuote(dir.Path()) + " && ./sfx " + arguments + " </dev/null", &run.output);
    return run;
}

// A tree of files with folders, an empty file, an empty folder, a UTF-8
// name and several permission sets. Times are whole even seconds: wrenlet
// restores the DOS time (2-second steps); unzip prefers the extended
// timestamp when the archive has one, and the two agree only then.
std::string MakeTree(const test::TempDir& dir) {
    const std::string tree = dir / "tree";
    fs::create_directories(tree + "/docs/deep");
    fs::create_directories(tree + "/empty folder");
    test::WriteFileBytes(tree + "/readme.txt", test::ToBytes(std::string(5000, 'r')));
    test::WriteFileBytes(tree + "/docs/deep/data.bin", test::PatternBytes(300000));
    test::WriteFileBytes(tree + "/docs/empty", {});
    test::WriteFileBytes(tree + "/gr\xC3\xBC\xC3\x9F" "e.txt", test::ToBytes("unicode"));
    test::WriteFileBytes(tree + "/run.sh", test::ToBytes("#!/bin/sh\necho hi\n"));
    test::WriteFileBytes(tree + "/secret", test::ToBytes("private"));
    fs::permissions(tree + "/run.sh", fs::perms(0755));
    fs::permissions(tree + "/secret", fs::perms(0600));
    EXPECT_EQ(test::RunCommand("cd " + test::ShellQuote(tree) + " && find . -type f -exec touch -d '2021-03-04 05:06:08' {} +"), 0);
    return tree;
}

struct ReferenceCase {
    const char* name;
    std::function<std::string(const test::TempDir& dir)> archive;  // returns its path
    // False where unzip takes the time from an extended-timestamp field that
    // disagrees with the DOS time, the only time wrenlet reads.
    bool sameTimes = true;
    friend void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }
};

class WrenletAgainstUnzip : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(WrenletAgainstUnzip, ExtractsWhatUnzipExtracts) {
    test::TempDir dir;
    const std::string archive = GetParam().archive(dir);
    SelfExtractor(dir, archive);
    const Console run = RunSfx(dir, "-d ours");
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(test::UnzipInto(archive, dir / "theirs"), 0);
    auto theirs = test::ExtractedTree(dir / "theirs");
    auto ours = test::ExtractedTree(dir / "ours");
    EXPECT_FALSE(theirs.empty());
    if (!GetParam().sameTimes) {
        for (auto* tree : {&ours, &theirs}) {
            for (auto& [name, file] : *tree) file.mtime = 0;
        }
    }
    EXPECT_EQ(ours, theirs) << run.output;
}

std::string InfoZip(const test::TempDir& dir, const std::string& switches) {
    const std::string tree = MakeTree(dir);
    EXPECT_EQ(test::RunCommand("cd " + test::ShellQuote(tree) + " && zip -q -r " + switches + " ../a.zip ."), 0);
    return dir / "a.zip";
}

// The whole way round: an archive behind junk with its central directory
// gone, repaired by tovik-cli into a self-extracting file with our stub,
// which then extracts what unzip extracts from that file, and every file of
// the undamaged archive byte for byte. Permission bits and the code page of
// names live only in the lost directory: only the bytes are compared with the
// undamaged archive's, and a name outside ASCII, which the two readers turn
// into text each their own way, is left out of the comparison with unzip.
TEST(WrenletEndToEnd, RepairedIntoASelfExtractorThatExtractsEveryEntry) {
    test::TempDir dir;
    const std::string archive = InfoZip(dir, "-9");
    Bytes damaged = test::Concat(Bytes(3000, 'j'), test::ReadFileBytes(archive));
    const std::string directory = "PK\x01\x02";
    const auto first = std::search(damaged.begin(), damaged.end(), directory.begin(), directory.end());
    ASSERT_NE(first, damaged.end());
    std::fill(first, damaged.end(), 0);
    test::WriteFileBytes(dir / "damaged.zip", damaged);
    std::string log;
    ASSERT_EQ(test::RunCommand(test::ShellQuote(TOVIK_CLI) + " -f --own-stub " + test::ShellQuote(dir / "damaged.zip") + " " +
                                   test::ShellQuote(dir / "setup.exe"),
                               &log),
              0)
        << log;
    // Its .exe name made it executable.
    std::string output;
    EXPECT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path()) + " && ./setup.exe --console -d ours </dev/null", &output), 0) << output;
    const auto ours = test::ExtractedTree(dir / "ours");
    ASSERT_EQ(test::UnzipInto(dir / "setup.exe", dir / "theirs"), 0);
    const auto asciiNamed = [](std::map<std::string, test::ExtractedFile> tree) {
        std::erase_if(tree, [](const auto& file) {
            return std::any_of(file.first.begin(), file.first.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        });
        return tree;
    };
    EXPECT_EQ(asciiNamed(ours), asciiNamed(test::ExtractedTree(dir / "theirs"))) << output;
    ASSERT_EQ(test::UnzipInto(archive, dir / "original"), 0);
    const auto contents = [](const std::map<std::string, test::ExtractedFile>& tree) {
        std::vector<Bytes> all;
        for (const auto& [name, file] : tree) all.push_back(file.bytes);
        std::sort(all.begin(), all.end());
        return all;
    };
    EXPECT_EQ(contents(ours), contents(test::ExtractedTree(dir / "original")));
}

std::string Fixture(const char* name) { return std::string(KELVANE_FIXTURES_DIR) + "/" + name; }

INSTANTIATE_TEST_SUITE_P(
    Archives, WrenletAgainstUnzip,
    ::testing::Values(ReferenceCase{"infozip_stored", [](const test::TempDir& d) { return InfoZip(d, "-0"); }},
                      ReferenceCase{"infozip_deflated", [](const test::TempDir& d) { return InfoZip(d, "-9"); }},
                      ReferenceCase{"infozip_without_extra_fields", [](const test::TempDir& d) { return InfoZip(d, "-X"); }},
                      ReferenceCase{"python_zipfile",
                                    [](const test::TempDir& d) {
                                        const std::string tree = MakeTree(d);
                                        EXPECT_EQ(test::RunPython("import os, sys, zipfile\n"
                                                                  "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                                                  "    for root, dirs, files in os.walk(sys.argv[1]):\n"
                                                                  "        for f in files:\n"
                                                                  "            p = os.path.join(root, f)\n"
                                                                  "            z.write(p, os.path.relpath(p, sys.argv[1]))\n"
                                                                  "    z.writestr('written/by/writestr.txt', b'mode 0600')\n",
                                                                  {tree, d / "a.zip"}),
                                                  0);
                                        return d / "a.zip";
                                    }},
                      ReferenceCase{"shrunk", [](const test::TempDir&) { return Fixture("cc-SHRUNK.ZIP"); }},
                      ReferenceCase{"imploded_4k_2_trees", [](const test::TempDir&) { return Fixture("cc-imploding-4Kdict-2trees.zip"); }},
                      ReferenceCase{"imploded_8k_3_trees", [](const test::TempDir&) { return Fixture("cc-imploding-8Kdict-3trees.zip"); }},
                      ReferenceCase{"data_descriptors_with_signature", [](const test::TempDir&) { return Fixture("golang-go-with-datadesc-sig.zip"); }, false},
                      ReferenceCase{"data_descriptors_without_signature", [](const test::TempDir&) { return Fixture("golang-go-no-datadesc-sig.zip"); }, false},
                      ReferenceCase{"archive_comment", [](const test::TempDir&) { return Fixture("golang-readme.zip"); }, false}),
    test::RowName());

// unzip here is built without the reduce methods; each entry's CRC-32 is checked
// by the extraction itself, and python's listing gives the names and sizes.
TEST(WrenletFixtures, ReducedEntriesExtractWithTheirCrcChecked) {
    for (const char* fixture : {"sc-Zip.reduce1.zip", "sc-Zip.reduce2.zip", "sc-Zip.reduce3.zip", "sc-Zip.reduce4.zip"}) {
        SCOPED_TRACE(fixture);
        test::TempDir dir;
        SelfExtractor(dir, Fixture(fixture));
        const Console run = RunSfx(dir, "-d ours");
        EXPECT_EQ(run.status, 0) << run.output;
        std::string listing;
        for (const auto& [name, file] : test::ExtractedTree(dir / "ours")) listing += name + " " + std::to_string(file.bytes.size()) + "\n";
        std::string python;
        ASSERT_EQ(test::RunPython("import sys, zipfile\n"
                                  "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                  "    if not i.is_dir(): print(i.filename, i.file_size)\n",
                                  {Fixture(fixture)}, &python),
                  0);
        EXPECT_EQ(listing, python);
    }
}

TEST(WrenletConsole, FinalCountIncludesFolderEntriesAndEveryEntryGetsALine) {
    test::TempDir dir;
    const std::string tree = dir / "tree";
    fs::create_directories(tree + "/docs");
    test::WriteFileBytes(tree + "/docs/a.txt", test::ToBytes("a"));
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(tree) + " && zip -q -r ../a.zip docs"), 0);
    SelfExtractor(dir, dir / "a.zip");
    const Console run = RunSfx(dir, "--console -d 'new folder/inside'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "  folder     docs/\n  extracted  docs/a.txt\n2 file(s) unzipped successfully\n");
    EXPECT_EQ(test::ReadFileBytes(dir / "new folder/inside/docs/a.txt"), test::ToBytes("a"));
}

struct StatusCase {
    const char* name;
    std::function<void(const test::TempDir& dir)> prepare;  // writes dir/sfx and anything else
    std::string arguments;
    int status;
    std::string outputHas;
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

class WrenletExitStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(WrenletExitStatus, TellsHowTheRunWent) {
    test::TempDir dir;
    GetParam().prepare(dir);
    const Console run = RunSfx(dir, GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.output;
    EXPECT_NE(run.output.find(GetParam().outputHas), std::string::npos) << run.output;
}

// With `password`, the entries are encrypted so that the empty password,
// which a run without a terminal tries, fails their header check.
void TwoFiles(const test::TempDir& dir, const std::string& password = "", bool adjust = true) {
    test::WriteFileBytes(dir / "one.txt", test::ToBytes("one"));
    test::WriteFileBytes(dir / "two.txt", test::ToBytes("two"));
    const std::string folder = "cd " + test::ShellQuote(dir.Path()) + " && ";
    if (password.empty()) {
        EXPECT_EQ(test::RunCommand(folder + "zip -q a.zip one.txt two.txt"), 0);
    } else {
        test::MakeEncryptedArchive(folder + "zip -q -P " + test::ShellQuote(password) + " a.zip one.txt two.txt",
                                   dir / "a.zip", {""});
    }
    EXPECT_EQ(test::RunCommand(folder + "rm one.txt two.txt"), 0);
    SelfExtractor(dir, dir / "a.zip", adjust);
}

void WithBadCrc(const test::TempDir& dir) {
    test::WriteFileBytes(dir / "a.zip", test::BuildArchive({{[] {
                                                                 test::LocalEntry e = test::StoredEntry("bad.txt", test::ToBytes("payload"));
                                                                 e.crc ^= 0x100;
                                                                 return e;
                                                             }()}}));
    SelfExtractor(dir, dir / "a.zip");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WrenletExitStatus,
    ::testing::Values(
        StatusCase{"all_extracted", [](const test::TempDir& d) { TwoFiles(d); }, "", 0,
                   "2 file(s) unzipped successfully"},
        StatusCase{"usage_error", [](const test::TempDir& d) { TwoFiles(d); }, "-x", 2, "Usage: wrenlet"},
        StatusCase{"help", [](const test::TempDir& d) { TwoFiles(d); }, "-h", 0, "Usage: wrenlet"},
        StatusCase{"no_archive_appended",
                   [](const test::TempDir& d) {
                       test::WriteFileBytes(d / "sfx", test::ReadFileBytes(WRENLET));
                       fs::permissions(d / "sfx", fs::perms::owner_all);
                   },
                   // The program's own code holds the signature bytes, so what
                   // follows the last of them is read as an end record.
                   "", 1, "wrenlet: "},
        StatusCase{"offsets_not_adjusted", [](const test::TempDir& d) { TwoFiles(d, "", false); }, "", 1,
                   "wrenlet: Invalid file - not a PKZip file.\n"},
        StatusCase{"existing_file_kept_without_terminal",
                   [](const test::TempDir& d) {
                       TwoFiles(d);
                       test::WriteFileBytes(d / "one.txt", test::ToBytes("mine"));
                   },
                   "", 1, "  kept       one.txt (exists)\n"},
        StatusCase{"existing_file_replaced_with_o",
                   [](const test::TempDir& d) {
                       TwoFiles(d);
                       test::WriteFileBytes(d / "one.txt", test::ToBytes("mine"));
                   },
                   "-o", 0, "  extracted  one.txt\n"},
        StatusCase{"encrypted_without_terminal", [](const test::TempDir& d) { TwoFiles(d, "secret"); }, "", 1,
                   "  failed     one.txt: Cannot extract file - invalid password\n"},
        StatusCase{"list", [](const test::TempDir& d) { TwoFiles(d); }, "-l", 0, "6 bytes in 2 entries\n"},
        StatusCase{"test_good", [](const test::TempDir& d) { TwoFiles(d); }, "-t", 0, "2 of 2 entries tested good\n"},
        StatusCase{"test_bad_crc", WithBadCrc, "-t", 1, "  failed     bad.txt: Failed CRC Check\n"},
        StatusCase{"bad_crc", WithBadCrc, "", 1, "  failed     bad.txt: Failed CRC Check\n0 of 1 file(s) unzipped\n"},
        StatusCase{"folder_cannot_be_made",
                   [](const test::TempDir& d) {
                       TwoFiles(d);
                       test::WriteFileBytes(d / "plain", {});
                   },
                   "-d plain/sub", 1, "wrenlet: Cannot create folder plain/sub: Not a directory"},
        StatusCase{"terminal_escapes_written_out",
                   [](const test::TempDir& d) {
                       test::WriteFileBytes(d / "a.zip", test::BuildArchive({{test::StoredEntry("\x1b]0;owned\x07\r\nextracted /etc/passwd", test::ToBytes("x"))}}));
                       SelfExtractor(d, d / "a.zip");
                   },
                   "-d out", 0, "  extracted  \\x1b]0;owned\\x07\\r\\nextracted /etc/passwd\n"}),
    test::RowName());

TEST(WrenletConsole, TestModeWritesNothing) {
    test::TempDir dir;
    TwoFiles(dir);
    EXPECT_EQ(RunSfx(dir, "-t").status, 0);
    EXPECT_EQ(test::FileNames(dir.Path()), (std::vector<std::string>{"a.zip", "sfx"}));
}

// Runs ./sfx with `arguments` on a terminal from `dir` (python's pty module
// plays the user): each time a prompt's text shows, its answer is typed,
// after sending the signal when one is given. Returns the transcript and
// "status N".
struct TerminalStep {
    std::string prompt;
    std::string answer;
    int signal = 0;
};

std::string RunOnTerminal(const test::TempDir& dir, const std::vector<TerminalStep>& steps, const std::string& arguments = "") {
    std::string script = "import os, pty, sys, signal\n"
                         "os.chdir(sys.argv[1])\n"
                         "pid, fd = pty.fork()\n"
                         "if pid == 0:\n"
                         "    os.execv('./sfx', ['./sfx'] + sys.argv[2].split())\n"
                         "answers = [";
    for (const TerminalStep& step : steps) {
        script += "(b'" + step.prompt + "', b'" + step.answer + "\\n', " + std::to_string(step.signal) + "), ";
    }
    script += "]\n"
              "seen = b''\n"
              "while True:\n"
              "    try:\n"
              "        chunk = os.read(fd, 1024)\n"
              "    except OSError:\n"
              "        break\n"
              "    if not chunk:\n"
              "        break\n"
              "    seen += chunk\n"
              "    if answers and answers[0][0] in seen:\n"
              "        prompt, answer, sig = answers.pop(0)\n"
              "        if sig: os.kill(pid, sig)\n"
              "        os.write(fd, answer)\n"
              "        seen = seen.replace(prompt, prompt.upper())\n"
              "_, status = os.waitpid(pid, 0)\n"
              "sys.stdout.write(seen.decode(errors='replace'))\n"
              "print('status', os.waitstatus_to_exitcode(status))\n";
    std::string transcript;
    EXPECT_EQ(test::RunPython(script, {dir.Path().string(), arguments}, &transcript), 0);
    return transcript;
}

// On a terminal: the password is asked for (and not echoed), the overwrite
// question is answered.
TEST(WrenletConsole, AsksOnATerminal) {
    test::TempDir dir;
    TwoFiles(dir, "secret");
    test::WriteFileBytes(dir / "two.txt", test::ToBytes("mine"));
    const std::string transcript = RunOnTerminal(dir, {{"Password for one.txt: ", "secret"}, {"overwrite it?", "n"}});
    EXPECT_EQ(test::ReadFileBytes(dir / "one.txt"), test::ToBytes("one"));
    EXPECT_EQ(test::ReadFileBytes(dir / "two.txt"), test::ToBytes("mine"));
    EXPECT_EQ(transcript.find("secret"), std::string::npos) << "the password was echoed:\n" << transcript;
    EXPECT_NE(transcript.find("  kept       two.txt (exists)"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("status 1"), std::string::npos) << transcript;
}

// Words in any case; anything else asks again.
TEST(WrenletConsole, TheOverwriteQuestionTakesWordsAndAsksAgainOnAnythingElse) {
    test::TempDir dir;
    TwoFiles(dir);
    test::WriteFileBytes(dir / "one.txt", test::ToBytes("mine"));
    test::WriteFileBytes(dir / "two.txt", test::ToBytes("mine"));
    const std::string transcript = RunOnTerminal(dir, {{"overwrite it?", "maybe"}, {"overwrite it?", "YES"}, {"overwrite it?", "No"}});
    EXPECT_EQ(test::ReadFileBytes(dir / "one.txt"), test::ToBytes("one")) << transcript;
    EXPECT_EQ(test::ReadFileBytes(dir / "two.txt"), test::ToBytes("mine")) << transcript;
}

struct SignalCase {
    const char* name;
    int signal;
    int status;
    friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class WrenletSignals : public ::testing::TestWithParam<SignalCase> {};

// The signal comes while the first entry's overwrite question waits; the
// entry is then given up as it is decoded: its old file stays, no partial
// or temporary file is left, nothing behind it is extracted, and the count
// and the lines printed so far come out before the status tells the signal.
TEST_P(WrenletSignals, StopAfterCleaningUpTheEntryAndTellWhatWasDone) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "big.bin", test::PatternBytes(3 << 20));
    test::WriteFileBytes(dir / "after.txt", test::ToBytes("after"));
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path()) + " && zip -q -0 a.zip big.bin after.txt && rm after.txt"), 0);
    SelfExtractor(dir, dir / "a.zip");
    test::WriteFileBytes(dir / "big.bin", test::ToBytes("older"));
    const std::string transcript = RunOnTerminal(dir, {{"overwrite it?", "y", GetParam().signal}});
    EXPECT_NE(transcript.find("  failed     big.bin: Process aborted by user"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("0 of 2 file(s) unzipped"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("status " + std::to_string(GetParam().status)), std::string::npos) << transcript;
    EXPECT_EQ(test::ReadFileBytes(dir / "big.bin"), test::ToBytes("older"));
    EXPECT_EQ(test::FileNames(dir.Path()), (std::vector<std::string>{"a.zip", "big.bin", "sfx"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, WrenletSignals,
                         ::testing::Values(SignalCase{"interrupt", SIGINT, 130}, SignalCase{"terminate", SIGTERM, 143},
                                           SignalCase{"hang_up", SIGHUP, 129}),
                         test::RowName());

// A file system that takes no more (here a file size limit, as a full disk
// would): the entry fails naming its file and the reason, the older file of
// its name stays as it was, the next entry comes out, and the status says so.
TEST(WrenletConsole, AFullFileSystemFailsTheEntryAndKeepsTheOlderFile) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "big.bin", test::PatternBytes(300000));
    test::WriteFileBytes(dir / "small.txt", test::ToBytes("small"));
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path()) + " && zip -q -0 a.zip big.bin small.txt && mkdir out && mv small.txt out/"), 0);
    SelfExtractor(dir, dir / "a.zip");
    test::WriteFileBytes(dir / "out/big.bin", test::ToBytes("older"));
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "out/big.bin").c_str(), old, 0), 0);
    Console run;
    // 100 KiB at most per file; the signal a longer write raises is ignored,
    // so the write fails as on a full disk.
    run.status = test::RunCommand("cd " + test::ShellQuote(dir.Path()) + " && bash -c 'ulimit -f 100; trap \"\" XFSZ; exec ./sfx -o -d out' </dev/null",
                                  &run.output);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("  failed     big.bin: Cannot write file out/big.bin: File too large\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1 of 2 file(s) unzipped\n"), std::string::npos) << run.output;
    EXPECT_EQ(test::ReadFileBytes(dir / "out/big.bin"), test::ToBytes("older"));
    struct stat st;
    ASSERT_EQ(stat((dir / "out/big.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(test::FileNames(dir / "out"), (std::vector<std::string>{"big.bin", "small.txt"}));
}

// Set but unusable (no server answers): a notice, then the console.
TEST(WrenletConsole, AnUnusableDisplayFallsBackToTheConsoleWithANotice) {
    test::TempDir dir;
    TwoFiles(dir);
    Console run;
    run.status = test::RunCommand("cd " + test::ShellQuote(dir.Path()) +
                                      " && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97 ./sfx </dev/null",
                                  &run.output);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("wrenlet: cannot open display :97; running in the terminal\n"), std::string::npos) << run.output;
    EXPECT_EQ(test::ReadFileBytes(dir / "one.txt"), test::ToBytes("one"));
}

// The directory is read from the file as it is needed, not held: listing
// and testing 100,000 entries fit in 16 MiB of data (heap and private
// mappings), where holding every entry took about 21 MB. The archive is
// written by python's zipfile straight behind the program, so its offsets
// count from the start of the whole file.
TEST(WrenletMemory, ListsAndTestsAHundredThousandEntriesIn16MiBOfData) {
    test::TempDir dir;
    fs::copy_file(WRENLET, dir / "sfx");
    ASSERT_EQ(test::RunPython("import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                              "    for i in range(100000):\n"
                              "        z.writestr('d%d/f%d.txt' % (i % 100, i), str(i))\n",
                              {dir / "sfx"}),
              0);
    fs::permissions(dir / "sfx", fs::perms::owner_all);
    const struct {
        const char* action;
        const char* lastLine;
    } runs[] = {{"-l", "488890 bytes in 100000 entries"}, {"-t", "100000 of 100000 entries tested good"}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.action);
        std::string output;
        const int status = test::RunCommand("cd " + test::ShellQuote(dir.Path()) + " && ulimit -d 16384 && ./sfx " + r.action +
                                                " </dev/null >out && tail -1 out",
                                            &output);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(output, std::string(r.lastLine) + "\n");
    }
}

// tovik-cli repairs an archive into a self-extractor that extracts what
// unzip extracts from the same file, byte for byte. `archive` is made in
// `dir` by the python code given (sys.argv[1] is its path).
void RepairedSelfExtractorMatchesUnzip(const test::TempDir& dir, const std::string& makeArchive) {
    ASSERT_EQ(test::RunPython(makeArchive, {dir / "damaged.zip"}), 0);
    std::string log;
    ASSERT_EQ(test::RunCommand(test::ShellQuote(TOVIK_CLI) + " -q -f --own-stub " + test::ShellQuote(dir / "damaged.zip") + " " +
                                   test::ShellQuote(dir / "setup.exe"),
                               &log),
              0)
        << log;
    fs::remove(dir / "damaged.zip");
    std::string output;
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path()) + " && ./setup.exe -d ours </dev/null >/dev/null", &output), 0) << output;
    ASSERT_EQ(test::UnzipInto(dir / "setup.exe", dir / "theirs"), 0);
    EXPECT_EQ(test::RunCommand("diff -r " + test::ShellQuote(dir / "ours") + " " + test::ShellQuote(dir / "theirs"), &output), 0) << output;
}

// More entries than the classic end record can count: tovik-cli writes
// ZIP64 end records.
TEST(WrenletEndToEnd, SeventyThousandEntries) {
    test::TempDir dir;
    RepairedSelfExtractorMatchesUnzip(dir, "import sys, zipfile\n"
                                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                           "    for i in range(70000):\n"
                                           "        z.writestr('d%d/f%d.txt' % (i % 70, i), 'entry %d\\n' % i * (i % 5))\n");
    EXPECT_EQ(test::FileNames(dir / "ours").size(), 70u);
}

// An entry of 4 GiB and 300,000 bytes, mostly zeros, with marks at both
// ends: minutes and about 13 GiB of disk, so it runs only under the CTest
// label "large".
TEST(WrenletLarge, DISABLED_AnEntryBeyond4GiB) {
    test::TempDir dir;
    constexpr uint64_t kBigSize = (uint64_t{1} << 32) + 300'000;
    if (fs::space(dir.Path()).available < 3 * kBigSize + (uint64_t{1} << 30)) {
        GTEST_SKIP() << "too little disk in " << dir.Path();
    }
    RepairedSelfExtractorMatchesUnzip(dir, "import sys, zipfile\n"
                                           "size = (1 << 32) + 300000\n"
                                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, allowZip64=True) as z:\n"
                                           "    with z.open('big.bin', 'w', force_zip64=True) as f:\n"
                                           "        f.write(b'head' * 25000)\n"
                                           "        zeros = bytes(1 << 24)\n"
                                           "        left = size - 200000\n"
                                           "        while left > 0:\n"
                                           "            n = min(left, len(zeros))\n"
                                           "            f.write(zeros[:n])\n"
                                           "            left -= n\n"
                                           "        f.write(b'tail' * 25000)\n"
                                           "    z.writestr('after.txt', 'behind the big one\\n')\n");
}

}  // namespace
}  // namespace kelvane
