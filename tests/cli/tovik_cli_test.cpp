// tovik-cli as a user runs it: exit statuses, messages, the overwrite rules,
// the saved log, batches, the files it refuses, what reaches the terminal,
// and the signals that stop it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "support/temp_dir.h"
#include "support/zip_builder.h"

extern char** environ;

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

struct CliResult {
    int status;
    std::string output;  // stdout and stderr
};

// Runs tovik-cli with stdin from /dev/null, as CI does.
CliResult RunCli(const std::string& args) {
    CliResult result;
    result.status = test::RunCommand(std::string(TOVIK_CLI) + " " + args + " </dev/null", &result.output);
    return result;
}

std::string Q(const std::string& s) { return test::ShellQuote(s); }

// `text` with each "%D" replaced by the test's folder.
std::string InFolder(const TempDir& dir, std::string text) {
    for (auto at = text.find("%D"); at != std::string::npos; at = text.find("%D", at)) {
        text.replace(at, 2, dir.Path().string());
    }
    return text;
}

std::set<std::string> FolderListing(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.insert(entry.path().string());
    return names;
}

std::string TextOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

void WriteSmallArchive(const std::string& name) {
    Bytes bytes = test::ToBytes("junk in front");
    test::PutBytes(bytes, test::LocalEntryBytes(test::StoredEntry("a.txt", test::ToBytes("alpha"))));
    test::PutBytes(bytes, test::LocalEntryBytes(test::StoredEntry("b.txt", test::ToBytes("beta"))));
    test::WriteFileBytes(name, bytes);
}

TEST(TovikCli, UsageErrorsExitWithTwo) {
    for (const char* args : {"", "--bogus x.zip", "--repair-gap --no-cross-ref x.zip", "a.zip b.zip c.zip",
                             "x.zip --temp-dir"}) {
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.output.find("\nTry 'tovik-cli --help' for more information.\n"), std::string::npos) << args;
        EXPECT_EQ(r.output.find("Usage: tovik-cli"), std::string::npos) << args;
    }
    const auto help = RunCli("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--repair-gap"), std::string::npos);
}

TEST(TovikCli, RepairsToTheFixedNameAndSavesTheLog) {
    TempDir dir;
    WriteSmallArchive(dir / "backup.zip");
    const auto r = RunCli(Q(dir / "backup.zip") + " --log " + Q(dir / "repair.log"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "backup_fixed.zip"));
    EXPECT_NE(r.output.find("Now you can open the fixed file '" + (dir / "backup_fixed.zip") + "'."),
              std::string::npos);
    const std::string log = TextOf(test::ReadFileBytes(dir / "repair.log"));
    EXPECT_EQ(log.rfind("Start repairing file '" + (dir / "backup.zip") + "'\r\n", 0), 0u);
    EXPECT_NE(log.find("\r\nFile Name: b.txt\r\n"), std::string::npos);
    EXPECT_EQ(log.find("\n\n"), std::string::npos);
}

TEST(TovikCli, FailuresNameTheFileAndExitWithOne) {
    TempDir dir;
    auto r = RunCli(Q(dir / "missing.zip") + " " + Q(dir / "out.zip"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("tovik-cli: Cannot open file " + (dir / "missing.zip") + " (No such file or directory)"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Fail to repair file '" + (dir / "missing.zip") + "'"), std::string::npos);

    // A file-size limit of 0 makes every write of the output fail.
    WriteSmallArchive(dir / "a.zip");
    r.status = test::RunCommand("trap '' XFSZ; ulimit -f 0; " + std::string(TOVIK_CLI) + " -q " + Q(dir / "a.zip") +
                                    " " + Q(dir / "out.zip") + " </dev/null",
                                &r.output);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "tovik-cli: Cannot write file " + (dir / "out.zip") + " (File too large)\n");
    EXPECT_EQ(test::FileNames(dir.Path()), std::vector<std::string>{"a.zip"});
}

TEST(TovikCli, ExistingOutputIsKeptUnlessForced) {
    TempDir dir;
    WriteSmallArchive(dir / "a.zip");
    test::WriteFileBytes(dir / "out.zip", test::ToBytes("precious"));
    for (const char* flags : {"", "-n"}) {
        const auto r = RunCli(std::string(flags) + " " + Q(dir / "a.zip") + " " + Q(dir / "out.zip"));
        EXPECT_EQ(r.status, 1) << flags;
        EXPECT_NE(r.output.find("Repair process is aborted."), std::string::npos);
        EXPECT_EQ(test::ReadFileBytes(dir / "out.zip"), test::ToBytes("precious"));
    }
    const auto r = RunCli("-f -q " + Q(dir / "a.zip") + " " + Q(dir / "out.zip"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(test::UnzipTestPasses(dir / "out.zip"));
}

TEST(TovikCli, BatchRepairsEachToItsFixedName) {
    TempDir dir;
    WriteSmallArchive(dir / "one.zip");
    WriteSmallArchive(dir / "two.bin");
    const auto r = RunCli("-q --batch " + Q(dir / "one.zip") + " " + Q(dir / "two.bin") + " " + Q(dir / "gone.zip"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(test::UnzipTestPasses(dir / "one_fixed.zip"));
    EXPECT_TRUE(test::UnzipTestPasses(dir / "two_fixed.ZIP"));
    EXPECT_NE(r.output.find(dir / "gone.zip" + " -> " + (dir / "gone_fixed.zip") + ": failed: Cannot open file "),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\n2 repaired, 0 damaged, 1 failed\n"), std::string::npos);
}

// A --log name that reaches a file of the run is refused before anything is
// written: the folder and the damaged file stay as they were.
TEST(TovikCli, LogNamingAFileOfTheRunIsRefused) {
    enum class Make { kNothing, kHardLink, kSymbolicLink };
    struct Case {
        const char* name;
        const char* log;
        Make make;  // what the log's name is made as, pointing at the damaged file
        const char* message;
    };
    const Case cases[] = {
        {"TheDamagedFile", "%D/a.zip", Make::kNothing,
         "cannot save the log to '%D/a.zip': it is the damaged file '%D/a.zip'"},
        {"TheOutputByAnotherSpelling", "%D/./out.zip", Make::kNothing,
         "cannot save the log to '%D/./out.zip': it is the output '%D/out.zip'"},
        {"AHardLinkOfTheDamagedFile", "%D/repair.log", Make::kHardLink,
         "cannot save the log to '%D/repair.log': it is the damaged file '%D/a.zip'"},
        {"ASymbolicLinkToTheDamagedFile", "%D/repair.log", Make::kSymbolicLink,
         "cannot save the log to '%D/repair.log': it is the damaged file '%D/a.zip'"},
        {"AFolder", "%D", Make::kNothing,
         "cannot save the log to '%D': it is a folder, not a regular file, a character device or a pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteSmallArchive(dir / "a.zip");
        const Bytes damaged = test::ReadFileBytes(dir / "a.zip");
        const std::string log = InFolder(dir, c.log);
        if (c.make == Make::kHardLink) {
            ASSERT_EQ(link((dir / "a.zip").c_str(), log.c_str()), 0);
        } else if (c.make == Make::kSymbolicLink) {
            ASSERT_EQ(symlink("a.zip", log.c_str()), 0);
        }
        const auto before = FolderListing(dir);

        const auto r = RunCli("-f --log " + Q(log) + " " + Q(dir / "a.zip") + " " + Q(dir / "out.zip"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "tovik-cli: " + InFolder(dir, c.message) + "\n");
        EXPECT_EQ(test::ReadFileBytes(dir / "a.zip"), damaged);
        EXPECT_EQ(FolderListing(dir), before);
    }
}

// After the log, a line per entry and the totals; --report saves the same as
// JSON, and refuses to take the log's place.
TEST(TovikCli, SummaryAndReportTellWhatWasFound) {
    TempDir dir;
    Bytes bytes = test::LocalEntryBytes(test::StoredEntry("a.txt", test::ToBytes("alpha")));
    test::LocalEntry wrong = test::StoredEntry("b.txt", test::ToBytes("beta"));
    wrong.crc ^= 1;
    test::PutBytes(bytes, test::LocalEntryBytes(wrong));
    const Bytes cut = test::LocalEntryBytes(test::StoredEntry("c.txt", test::ToBytes("charlie, cut off")));
    test::PutBytes(bytes, Bytes(cut.begin(), cut.end() - 6));
    test::WriteFileBytes(dir / "d.zip", bytes);

    const auto r = RunCli("-f --report " + Q(dir / "r.json") + " " + Q(dir / "d.zip") + " " + Q(dir / "out.zip"));
    EXPECT_EQ(r.status, 3);  // written, but c.txt is cut off
    EXPECT_NE(r.output.find("Summary of the entries:\n  a.txt at 0 -> 0, 5/5 bytes, sizes from the local header: "
                            "intact, verified\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("3 entries: 1 intact, 1 CRC fixed, 1 cut off (6 bytes zero-filled)\n"), std::string::npos)
        << r.output;
    std::string json;
    ASSERT_EQ(test::RunPython("import json, sys\n"
                              "f = json.load(open(sys.argv[1]))['files'][0]\n"
                              "print(f['repaired'], f['totals']['entries'], [e['name'] for e in f['entries'] if "
                              "e['crcRewritten']], [e['zeroFilled'] for e in f['entries']])",
                              {dir / "r.json"}, &json),
              0);
    EXPECT_EQ(json, "True 3 ['b.txt', 'c.txt'] [0, 0, 6]\n");  // a stored tail of zeros is what the output holds

    const auto same = RunCli("-f --log " + Q(dir / "r.json") + " --report " + Q(dir / "r.json") + " " + Q(dir / "d.zip") +
                             " " + Q(dir / "out.zip"));
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.output, "tovik-cli: cannot save the report to '" + (dir / "r.json") + "': it is the log\n");
}

// A bit flipped inside an entry's data where header and directory agree on
// its CRC: the data changed, not the header. The stored CRC stays so that
// every reader sees the damage, one log line names the entry, the summary
// and the report mark it, and the exit status says not everything came
// through. A deflated entry made of stored blocks still decodes when hit.
TEST(TovikCli, DamagedDataKeepsTheCrcItsCopiesAgreeOn) {
    const char* const writer = R"(
import sys, zipfile
out, method = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(out, 'w', method, compresslevel=0 if method else None) as z:
    z.writestr('good.txt', 'nothing happens to this one\n' * 40)
    z.writestr('hit.txt', 'a bit of this one flips\n' * 40)
with zipfile.ZipFile(out) as z:
    hit = z.getinfo('hit.txt')
data = bytearray(open(out, 'rb').read())
start = hit.header_offset + 30 + len(hit.filename) + len(hit.extra)
data[start + hit.compress_size // 2] ^= 0x04
open(out, 'wb').write(data)
print('%08X' % hit.CRC)
)";
    const char* const reader = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print('%08X' % z.getinfo('hit.txt').CRC, z.testzip())
)";
    struct Case {
        const char* name;
        const char* method;
    };
    for (const Case& c : {Case{"Stored", "0"}, Case{"DeflatedStillDecoding", "8"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string crc;
        ASSERT_EQ(test::RunPython(writer, {dir / "d.zip", c.method}, &crc), 0);
        crc.pop_back();
        const auto r = RunCli("-f --report " + Q(dir / "r.json") + " " + Q(dir / "d.zip") + " " + Q(dir / "out.zip"));
        EXPECT_EQ(r.status, 3) << r.output;
        EXPECT_NE(r.output.find("Keep the stored CRC " + crc + " of the damaged file 'hit.txt': its data decodes to "),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("Fix the incorrect CRC"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("hit.txt at "), std::string::npos);
        EXPECT_NE(r.output.find("sizes from the local header: data damaged, its stored CRC kept\n"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("2 entries: 1 intact, 1 with damaged data\n"), std::string::npos) << r.output;

        std::string unzip;
        EXPECT_FALSE(test::UnzipTestPasses(dir / "out.zip", &unzip));
        EXPECT_NE(unzip.find("hit.txt"), std::string::npos) << unzip;
        std::string python;
        ASSERT_EQ(test::RunPython(reader, {dir / "out.zip"}, &python), 0);
        EXPECT_EQ(python, crc + " hit.txt\n");
        std::string json;
        ASSERT_EQ(test::RunPython("import json, sys\n"
                                  "f = json.load(open(sys.argv[1]))['files'][0]\n"
                                  "print([(e['name'], e['crcCheck'], e['storedCrcsAgreed'], e['cameThrough']) "
                                  "for e in f['entries']], f['totals']['damaged'])",
                                  {dir / "r.json"}, &json),
                  0);
        EXPECT_EQ(json, "[('good.txt', 'matched', True, True), ('hit.txt', 'damaged', True, False)] 1\n");
    }
}

// The repaired archive replaces the damaged one: it is as private as that
// was, masked by the umask as a new file is; an existing output's own
// permissions do not count. The saved log keeps the new-file rule.
TEST(TovikCli, OutputTakesTheSourcePermissionsLessTheUmask) {
    struct Case {
        const char* name;
        mode_t source;
        const char* umask;
        bool outputExists;
        mode_t output;
    };
    const Case cases[] = {
        {"PrivateStaysPrivate", 0600, "022", false, 0600},
        {"PrivateOverAnOpenOutput", 0600, "022", true, 0600},
        {"GroupReadable", 0640, "022", false, 0640},
        {"UmaskStillCounts", 0666, "077", false, 0600},
        {"NoExecuteBitsAdded", 0644, "000", false, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteSmallArchive(dir / "a.zip");
        ASSERT_EQ(chmod((dir / "a.zip").c_str(), c.source), 0);
        if (c.outputExists) {
            test::WriteFileBytes(dir / "out.zip", test::ToBytes("an older output"));
            ASSERT_EQ(chmod((dir / "out.zip").c_str(), 0644), 0);
        }
        std::string output;
        const int status = test::RunCommand("umask " + std::string(c.umask) + "; " + Q(TOVIK_CLI) + " -q -f --log " +
                                                Q(dir / "a.log") + " " + Q(dir / "a.zip") + " " + Q(dir / "out.zip") +
                                                " </dev/null",
                                            &output);
        EXPECT_EQ(status, 0) << output;
        struct stat st {};
        ASSERT_EQ(stat((dir / "out.zip").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.output);
        ASSERT_EQ(stat((dir / "a.log").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~std::stoi(c.umask, nullptr, 8));
    }
}

// An output that is another damaged file of the batch would be overwritten
// before that file is read: it is refused, and the other files go on.
TEST(TovikCli, BatchRefusesAnOutputThatIsAnotherDamagedFile) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        bool linkFirstOutputToSecond;  // as a hard link, made before the run
        const char* message;
        const char* secondOutput;  // empty: the second is skipped, its name being a fixed one
    };
    const Case cases[] = {
        {"ByName", "x.zip", "x_fixed.zip", false,
         "cannot repair '%D/x.zip' into '%D/x_fixed.zip': it is also a damaged file of this batch", ""},
        {"ByHardLink", "y.zip", "other.zip", true,
         "cannot repair '%D/y.zip' into '%D/y_fixed.zip': it is also a damaged file of this batch", "other_fixed.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteSmallArchive(dir / c.first);
        test::WriteFileBytes(dir / c.second, test::LocalEntryBytes(test::StoredEntry("c.txt", test::ToBytes("gamma"))));
        const Bytes second = test::ReadFileBytes(dir / c.second);
        if (c.linkFirstOutputToSecond) {
            ASSERT_EQ(link((dir / c.second).c_str(), (dir / "y_fixed.zip").c_str()), 0);
        }

        const auto r = RunCli("-q -f --batch " + Q(dir / c.first) + " " + Q(dir / c.second));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("tovik-cli: " + InFolder(dir, c.message) + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(test::ReadFileBytes(dir / c.second), second);
        if (*c.secondOutput == '\0') {
            EXPECT_NE(r.output.find("tovik-cli: skipping '" + (dir / c.second) + "'"), std::string::npos) << r.output;
        } else {
            EXPECT_TRUE(test::UnzipTestPasses(dir / c.secondOutput));
        }
    }
}

// Only regular files are read (block devices too) and written; anything
// else is refused by its kind before it is opened. The named pipe has a
// reader, so that a program that wrote into it would not block but lose the
// output.
TEST(TovikCli, DamagedFileAndOutputMustBeRegularFiles) {
    struct Case {
        const char* name;
        const char* source;
        const char* target;
        const char* message;
    };
    const Case cases[] = {
        {"DamagedFileIsACharacterDevice", "/dev/zero", "%D/out.zip",
         "cannot repair '/dev/zero': it is a character device, not a regular file or a block device"},
        {"DamagedFileIsAFolder", "%D", "%D/out.zip",
         "cannot repair '%D': it is a folder, not a regular file or a block device"},
        {"OutputIsANamedPipe", "%D/a.zip", "%D/pipe",
         "cannot write to '%D/pipe': it is a named pipe, not a regular file"},
        {"OutputIsACharacterDevice", "%D/a.zip", "/dev/null",
         "cannot write to '/dev/null': it is a character device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteSmallArchive(dir / "a.zip");
        ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
        const int reader = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);

        const auto r = RunCli("-f " + Q(InFolder(dir, c.source)) + " " + Q(InFolder(dir, c.target)));
        close(reader);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "tovik-cli: " + InFolder(dir, c.message) + "\n");
    }
}

// Names from the archive and from the command line cannot break a line or
// steer the terminal; the saved log keeps them as they are.
TEST(TovikCli, ControlCharactersReachTheTerminalWrittenOut) {
    TempDir dir;
    const std::string evil = "evil\n\x1b[31mThe file 'x' has been repaired successfully.\xc2\x9b.txt";
    const std::string source = dir / "a\x1b]0;title\a.zip";
    test::WriteFileBytes(source, test::LocalEntryBytes(test::StoredEntry(evil, test::ToBytes("alpha"))));

    const auto r = RunCli("--log " + Q(dir / "repair.log") + " " + Q(source) + " " + Q(dir / "out.zip"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nFile Name: evil\\n\\x1b[31mThe file 'x' has been repaired successfully.\\u009b.txt\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Start repairing file '" + (dir / "a\\x1b]0;title\\x07.zip'\n")), std::string::npos);
    for (const char c : r.output) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int{c};
    EXPECT_EQ(r.output.find("\x7f"), std::string::npos);
    EXPECT_EQ(r.output.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(TextOf(test::ReadFileBytes(dir / "repair.log")).find("\r\nFile Name: " + evil + "\r\n"),
              std::string::npos);
}

// A name holding a line break and the text of a summary line stays one
// line of the summary: the forged line never stands on its own.
TEST(TovikCli, NameCannotForgeASummaryLine) {
    TempDir dir;
    const std::string forged = "  backdoor.sh at 0 -> 0, 1/1 bytes, sizes from the local header: intact, verified";
    test::WriteFileBytes(dir / "a.zip",
                         test::LocalEntryBytes(test::StoredEntry("real.txt\n" + forged, test::ToBytes("x"))));
    const auto r = RunCli("-f " + Q(dir / "a.zip") + " " + Q(dir / "out.zip"));
    EXPECT_EQ(r.status, 0) << r.output;
    const auto summary = r.output.substr(r.output.find("Summary of the entries:\n"));
    EXPECT_EQ(summary, "Summary of the entries:\n  real.txt\\n" + forged + " at 0 -> 0, 1/1 bytes, sizes from the local "
                       "header: intact, verified\n1 entry: 1 intact\n");
}

// tovik-cli started in the background, its standard output read as it comes.
class RunningCli {
public:
    explicit RunningCli(std::vector<std::string> args) : args_(std::move(args)) {
        args_.insert(args_.begin(), TOVIK_CLI);
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (auto& a : args_) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, TOVIK_CLI, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    ~RunningCli() { close(out_); }

    // Reads until `text` has been printed, or the output ends.
    void ReadUntil(const std::string& text) {
        while (printed_.find(text) == std::string::npos && ReadSome()) {
        }
    }
    // Sends `signal`, reads the rest and waits: the wait status.
    int Signal(int signal) {
        kill(pid_, signal);
        while (ReadSome()) {
        }
        int waited = 0;
        waitpid(pid_, &waited, 0);
        return waited;
    }
    const std::string& Printed() const { return printed_; }

private:
    bool ReadSome() {
        char chunk[256];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n > 0) printed_.append(chunk, static_cast<size_t>(n));
        return n > 0;
    }

    std::vector<std::string> args_;
    pid_t pid_ = 0;
    int out_ = -1;
    std::string printed_;
};

// A damaged file whose one entry is found at once, then a sparse tail far
// too long to scan to its end.
std::string WriteLongDamagedFile(const TempDir& dir) {
    const std::string source = dir / "long.zip";
    test::WriteFileBytes(source, test::LocalEntryBytes(test::StoredEntry("first.txt", test::ToBytes("found early"))));
    EXPECT_EQ(truncate(source.c_str(), off_t{64} << 30), 0);
    return source;
}

// A stop signal during a long scan: the pass winds up, writes the directory
// of what it found, and the program exits with 128 + the signal's number.
TEST(TovikCli, StopSignalsKeepWhatWasFound) {
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& [signal, status] : cases) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const std::string target = dir / "out.zip";
        RunningCli cli({"--no-cross-ref", WriteLongDamagedFile(dir), target});
        cli.ReadUntil("Finish processing file (No.1).");
        const int waited = cli.Signal(signal);
        ASSERT_TRUE(WIFEXITED(waited)) << cli.Printed();
        EXPECT_EQ(WEXITSTATUS(waited), status);
        EXPECT_NE(cli.Printed().find("User aborts the repair process"), std::string::npos) << cli.Printed();
        EXPECT_TRUE(test::UnzipTestPasses(target));
    }
}

// A run killed outright leaves nothing behind: no output, no log or report,
// no temporary file, and an older file of the output's name as it was.
// Without cross-reference, so that the scan still reads the long file after
// the first entry (the central-directory scan would have noted every local
// header already).
TEST(TovikCli, KilledRunLeavesNothingBehind) {
    TempDir dir, temp;
    const std::string source = WriteLongDamagedFile(dir);
    test::WriteFileBytes(dir / "out.zip", test::ToBytes("an older output"));
    RunningCli cli({"-f", "--no-cross-ref", "--temp-dir", temp.Path().string(), "--log", dir / "run.log", "--report",
                    dir / "found.json", source, dir / "out.zip"});
    cli.ReadUntil("Finish processing file (No.1).");
    const int waited = cli.Signal(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(waited));
    EXPECT_EQ(test::FileNames(dir.Path()), (std::vector<std::string>{"long.zip", "out.zip"}));
    EXPECT_EQ(test::ReadFileBytes(dir / "out.zip"), test::ToBytes("an older output"));
    EXPECT_TRUE(test::FileNames(temp.Path()).empty());
}

// A file that takes the output's name while the pass runs is kept when the
// user never agreed to replace it (-n, or no file there when asked): the
// repair goes in beside it under a free name, and the run says where.
TEST(TovikCli, OutputNameTakenDuringThePassIsKept) {
    for (const bool noClobber : {true, false}) {
        SCOPED_TRACE(noClobber ? "-n" : "no question asked");
        TempDir dir;
        const std::string source = WriteLongDamagedFile(dir);
        std::vector<std::string> args = {"--no-cross-ref", source, dir / "out.zip", "--log", dir / "run.log"};
        if (noClobber) args.insert(args.begin(), "-n");
        RunningCli cli(args);
        cli.ReadUntil("Finish processing file (No.1).");
        test::WriteFileBytes(dir / "out.zip", test::ToBytes("arrived meanwhile"));
        cli.Signal(SIGINT);
        EXPECT_EQ(test::ReadFileBytes(dir / "out.zip"), test::ToBytes("arrived meanwhile"));
        const auto names = test::FileNames(dir.Path());
        ASSERT_EQ(names.size(), 4u);  // long.zip, out.zip, run.log and the kept repair
        const std::string kept = dir / names[0];
        EXPECT_EQ(names[0].rfind(".out.zip.", 0), 0u) << names[0];
        EXPECT_TRUE(test::UnzipTestPasses(kept));
    }
}

// Mounts a 16 KiB memory file system at `folder` and fills it; false where
// the test run may not mount (only a privileged one can).
bool MountFullFolder(const std::string& folder) {
    std::filesystem::create_directory(folder);
    if (test::RunCommand("mount -t tmpfs -o size=16k tmpfs " + Q(folder) + " 2>/dev/null") != 0) return false;
    test::RunCommand("head -c 1M /dev/zero > " + Q(folder + "/filler") + " 2>/dev/null");
    return true;
}

// A full temporary folder: the CRC check writes nothing there, so every
// entry is still verified. Needs a small memory file system, which only a
// privileged test run can mount.
TEST(TovikCli, FullTemporaryFolderChangesNothing) {
    TempDir dir;
    const std::string full = dir / "full";
    if (!MountFullFolder(full)) GTEST_SKIP() << "cannot mount a small file system here";
    Bytes bytes = test::LocalEntryBytes(test::StoredEntry("a.txt", test::ToBytes("alpha")));
    test::LocalEntry wrong = test::StoredEntry("b.txt", test::ToBytes("beta"));
    wrong.crc ^= 1;
    test::PutBytes(bytes, test::LocalEntryBytes(wrong));
    test::WriteFileBytes(dir / "d.zip", bytes);
    const auto r = RunCli("-f --temp-dir " + Q(full) + " " + Q(dir / "d.zip") + " " + Q(dir / "out.zip"));
    test::RunCommand("umount " + Q(full));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Fix the incorrect CRC"), std::string::npos) << r.output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "out.zip"));
}

// A summary too long to wait in memory (names of over 100 bytes: its
// entries' reports outgrow the limit) goes to the temporary folder; when
// that is full, the run fails and says so instead of printing a summary
// without its lines. The repair itself is done.
TEST(TovikCli, SummaryWithoutRoomFailsTheRun) {
    TempDir dir;
    const std::string full = dir / "full";
    if (!MountFullFolder(full)) GTEST_SKIP() << "cannot mount a small file system here";
    ASSERT_EQ(test::RunPython("import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                              "    for i in range(40000): z.writestr('%s/entry%05d.txt' % ('long' * 24, i), '')\n",
                              {dir / "many.zip"}),
              0);
    const auto r = RunCli("-f --no-cross-ref --temp-dir " + Q(full) + " " + Q(dir / "many.zip") + " " + Q(dir / "out.zip"));
    test::RunCommand("umount " + Q(full));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("tovik-cli: Cannot write file " + full), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("(No space left on device)"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Summary of the entries:"), std::string::npos) << r.output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "out.zip"));
}

// A self-extracting file made of this very program and an archive: the
// header bytes in its code are passed over, and every entry comes back.
TEST(TovikCli, ProgramWithAnArchiveBehindIt) {
    TempDir dir;
    WriteSmallArchive(dir / "a.zip");
    ASSERT_EQ(test::RunCommand("cd " + Q(dir.Path().string()) + " && zip -q -X b.zip a.zip && cat " +
                               Q(TOVIK_CLI) + " b.zip > setup.exe"),
              0);
    const auto r = RunCli("-f " + Q(dir / "setup.exe") + " " + Q(dir / "out.zip"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Skip the implausible local header at offset"), std::string::npos);
    EXPECT_EQ(test::PythonListing(dir / "out.zip"), test::PythonListing(dir / "b.zip"));
}

// A damaged self-extracting file (a stub of 50000 bytes, entries, no
// directory) to an .exe with --keep-stub: the stub stays in front, the
// offsets count it, and the output may be run.
TEST(TovikCli, KeepsTheDamagedFilesStub) {
    TempDir dir;
    const Bytes stub(50000, 's');
    const Bytes entry = test::LocalEntryBytes(test::StoredEntry("a.txt", test::ToBytes("alpha")));
    test::WriteFileBytes(dir / "setup.exe", test::Concat(stub, entry));
    const auto r = RunCli("-f --keep-stub " + Q(dir / "setup.exe") + " " + Q(dir / "x.exe"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Add Exe Stub."), std::string::npos) << r.output;
    const Bytes output = test::ReadFileBytes(dir / "x.exe");
    EXPECT_EQ(Bytes(output.begin(), output.begin() + 50000), stub);
    std::string offsets;
    test::RunCommand("zipinfo -v " + Q(dir / "x.exe") + " | grep 'offset of local header'", &offsets);
    EXPECT_NE(offsets.find("offset of local header from start of archive:   50000"), std::string::npos) << offsets;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "x.exe"));
    struct stat st {};
    ASSERT_EQ(stat((dir / "x.exe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// The program's own stub in front: an output that says it can be run is
// one, and a program built without a stub refuses the repair instead.
TEST(TovikCli, SelfExtractingOutputThatSaysItRunsHasAStub) {
    TempDir dir;
    WriteSmallArchive(dir / "d.zip");
    const auto r = RunCli("-f --own-stub " + Q(dir / "d.zip") + " " + Q(dir / "x.exe"));
    if (r.status == 0) {
        EXPECT_NE(r.output.find("Now you can run the fixed self-extracting file"), std::string::npos) << r.output;
        const Bytes output = test::ReadFileBytes(dir / "x.exe");
        EXPECT_EQ(Bytes(output.begin(), output.begin() + 4), (Bytes{0x7F, 'E', 'L', 'F'}));
        EXPECT_TRUE(test::UnzipTestPasses(dir / "x.exe"));
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("tovik-cli: Resource SFX 102 not found"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Fail to repair file"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Now you can run"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "x.exe"));
    }
}

}  // namespace
}  // namespace kelvane
