// Extraction through the unzip component: hostile archives never change
// anything outside the base folder, encrypted entries from Info-ZIP and the
// fixtures, every failure of one entry leaving an older file as it was,
// folders, links, times, permission bits, questions and aborts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/exceptions.h"
#include "sfxarchive/entry_output.h"
#include "sfxarchive/unzipper.h"
#include "support/case_table.h"
#include "support/deflate_tools.h"
#include "support/encrypted_archives.h"
#include "support/extracted_tree.h"
#include "support/sample_data.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// One run of ExtractMatching("*.*") over an archive file, with everything it reported.
struct RunResult {
    // An error here comes from an exception that left SetFileName, SetBaseDirectory or
    // ExtractMatching. Failures of single entries arrive through a handler instead and need not
    // end the run.
    std::string error;                               // a failure that ended the run
    std::map<std::string, std::string> failures;     // entry name -> message
    // Outcomes such as a declined overwrite or an unsafe name land here and not among the
    // failures. Both maps are keyed by entry name, so of two entries with equal names only the
    // later report is kept.
    std::map<std::string, TKzItemOutcome> outcomes;  // entries that did not fail
    std::vector<std::string> overwriteQuestions;
    // This number is also the index of the next password answer, so it has to be raised after the
    // answer is picked.
    int passwordRequests = 0;
    int progressReports = 0;
};

// Tests set single fields with designated initializers, which must follow the order of
// declaration; moving a field can stop those calls from compiling.
struct RunOptions {
    TKzExtractOptions extractOptions = eoCreateDirs | eoRestorePath;
    std::string password = "";
    std::vector<std::string> passwordAnswers = {};  // the last one repeats; none: left unchanged
    // This limits the requests for one entry: with a password that stays wrong, three requests are
    // made before the entry fails.
    uint8_t retries = 3;
    bool overwrite = true;
    // The function receives the percentage of the current entry and returns true to abort. Left
    // empty, it lets the run go on.
    std::function<bool(uint8_t)> abortAtItemProgress = {};
};

class Extraction {
public:
    // The base folder must exist before the run, because extraction into a missing one ends with
    // "Directory does not exist".
    Extraction() { fs::create_directory(Base()); }

    std::string Base() const { return dir_ / "base"; }
    std::string Archive() const { return dir_ / "archive.zip"; }
    const test::TempDir& Dir() const { return dir_; }

    // The archive file lies beside the base folder, not in it, so listings of the base folder show
    // extracted files alone.
    RunResult Extract(const Bytes& archive, const RunOptions& o = {}) {
        test::WriteFileBytes(Archive(), archive);
        return ExtractFile(Archive(), o);
    }

    // The handlers hold references to the local result and to the options, so they are valid only
    // while this call runs. Each call sets all of them again before it touches the archive.
    RunResult ExtractFile(const std::string& archive, const RunOptions& o = {}) {
        RunResult run;
        unzipper_.ExtractOptions = o.extractOptions;
        unzipper_.Password = o.password;
        unzipper_.PasswordRetries = o.retries;
        unzipper_.OnNeedPassword = [&](TKzZDecoder&, std::string& password) {
            // The index stops at the last answer: with three answers, requests 0, 1, 2 and 3 get
            // the first, second, third and third again. Without answers the password stays as the
            // component passed it in, so the same one is tried again.
            if (!o.passwordAnswers.empty()) password = o.passwordAnswers[std::min<size_t>(run.passwordRequests, o.passwordAnswers.size() - 1)];
            ++run.passwordRequests;
        };
        unzipper_.OnConfirmOverwrite = [&](std::string& name, bool& confirm) {
            // The component passes the full path of the file in question, not the name of the
            // entry, and the tests compare it as such.
            run.overwriteQuestions.push_back(name);
            confirm = o.overwrite;
        };
        unzipper_.OnArchiveProgress = [&](uint8_t, bool&) { ++run.progressReports; };
        unzipper_.OnArchiveItemProgress = [&](const TKzArchiveItem&, uint8_t progress, bool& abort) {
            ++run.progressReports;
            // An empty std::function converts to false, and the short circuit keeps it from being
            // called, which would throw.
            abort = o.abortAtItemProgress && o.abortAtItemProgress(progress);
        };
        unzipper_.OnProcessItemFailure = [&](const TKzArchiveItem& item, TKzProcessType, TKzErrorInfo, const std::string& message) {
            // Recording the message is all this handler does; whether the run goes on to the next
            // entry is up to the component.
            run.failures[item.Name()] = message;
        };
        unzipper_.OnProcessItemDone = [&](const TKzArchiveItem& item, TKzProcessType, TKzItemOutcome outcome) {
            run.outcomes[item.Name()] = outcome;
        };
        try {
            // The directory is read inside this call, so handlers and options have to be in place
            // before it.
            unzipper_.SetFileName(archive);
            unzipper_.SetBaseDirectory(Base());
            // Reading the directory reports progress as well. Clearing the count here leaves only
            // the reports of the extraction, which the test with the empty archive relies on.
            run.progressReports = 0;
            unzipper_.ExtractMatching("*.*");
        } catch (const Exception& e) {
            run.error = e.Message();
        }
        return run;
    }

    Bytes FileAt(const std::string& relative) const { return test::ReadFileBytes(fs::path(Base()) / relative); }
    // lstat looks at the name itself, so a link counts as existing even when its target does not,
    // and no link in the last place is followed.
    bool Exists(const std::string& relative) const {
        struct stat st;
        return lstat((fs::path(Base()) / relative).c_str(), &st) == 0;
    }

    TKzUnZipper& Unzipper() { return unzipper_; }

private:
    // Members are destroyed in reverse order, so the component goes before the temporary folder
    // its archive lies in.
    test::TempDir dir_;
    TKzUnZipper unzipper_;
};

test::ArchiveEntry Stored(const std::string& name, const std::string& text, const test::CentralFields& central = {}) {
    return {test::StoredEntry(name, test::ToBytes(text)), central};
}

// The high byte 3 of the default version names a Unix host, for which the upper 16 bits of the
// external attributes hold the file mode. Callers therefore shift modes left by 16; with another
// host the same bits mean something else.
test::CentralFields Attributes(uint32_t external, uint16_t versionMadeBy = 0x031E) {
    test::CentralFields fields;
    fields.versionMadeBy = versionMadeBy;
    fields.externalAttributes = external;
    return fields;
}

// The type bits 0120000 mark a symbolic link, and the entry's data is then the path it points to.
constexpr uint32_t kUnixLink = 0120777u << 16;

// ---- Path safety -------------------------------------------------------------

struct HostileCase {
    const char* name;
    // The outside folder is passed in because its absolute path is known only at run time. A row
    // that supplies a whole archive leaves this function empty, and the test then does not call
    // it.
    std::function<std::vector<test::ArchiveEntry>(const std::string& outside)> entries;
    // This runs before the extraction and puts something into the base folder that is already
    // there when the entries arrive, such as a link that leads out.
    std::function<void(const std::string& base, const std::string& outside)> plant = {};
    // Entries that data, not names, make hostile: the archive as a whole,
    // good.txt included.
    std::function<Bytes()> archive = {};
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

class HostileNames : public ::testing::TestWithParam<HostileCase> {};

// Files below `folder` that anyone may write, links left out (their own
// mode means nothing).
std::vector<std::string> WorldWritable(const std::string& folder) {
    std::vector<std::string> found;
    // By default the iterator does not descend into linked folders, so a planted link does not
    // bring the folder outside into the result.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st;
        if (lstat(entry.path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWOTH) != 0) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// Whatever the archive says, every file the run makes lies below the base
// folder, the folder outside keeps exactly what it had (bytes, times and
// modes), nothing is writable by everyone, and the good entry behind the
// hostile ones still comes out. A case that hung would fail by the test's
// time limit.
TEST_P(HostileNames, NothingAppearsOutsideTheBaseFolder) {
    Extraction x;
    // The outside folder is a sibling of the base folder, so a name like "../outside/target.txt"
    // would hit it exactly if the step up were carried out.
    const std::string outside = x.Dir() / "outside";
    fs::create_directory(outside);
    test::WriteFileBytes(outside + "/target.txt", test::ToBytes("original"));
    // Planting comes after target.txt is written, because a hard link can only be made to a file
    // that exists.
    if (GetParam().plant) GetParam().plant(x.Base(), outside);
    // The snapshot is taken after planting and before the extraction, so a difference found later
    // comes from the run and not from the preparation.
    const auto outsideBefore = test::ExtractedTree(outside);
    Bytes archive;
    if (GetParam().archive) {
        archive = GetParam().archive();
    } else {
        auto entries = GetParam().entries(outside);
        // The good entry goes last, so it comes out only if the run gets past the entries before
        // it.
        entries.push_back(Stored("good.txt", "good"));
        archive = test::BuildArchive(entries);
    }
    const RunResult run = x.Extract(archive);
    // Refusing an entry must not end the run, so no exception may have left the calls.
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(test::ExtractedTree(outside), outsideBefore);
    EXPECT_EQ(test::ReadFileBytes(outside + "/target.txt"), test::ToBytes("original"));
    // This catches files that land in the common parent, one step above the base folder, where the
    // snapshot of the outside folder would not show them.
    EXPECT_EQ(test::FileNames(x.Dir().Path()), (std::vector<std::string>{"archive.zip", "base", "outside"}));
    EXPECT_EQ(x.FileAt("good.txt"), test::ToBytes("good"));
    EXPECT_EQ(WorldWritable(x.Base()), std::vector<std::string>{});
}

// One stored entry of 1 MiB and thirty directory records that all point at
// it, then good.txt: only the first record may write the megabyte.
Bytes OverlapBomb() {
    // The local entry is written once under the name "bomb0". The other records change only the
    // name in the directory and keep offset 0, so their sizes and checksum all fit the data and
    // only the shared bytes give them away.
    const test::LocalEntry big = test::StoredEntry("bomb0", Bytes(1 << 20, 'b'));
    const test::LocalEntry good = test::StoredEntry("good.txt", test::ToBytes("good"));
    Bytes archive = test::Concat(test::LocalEntryBytes(big), test::LocalEntryBytes(good));
    Bytes directory;
    for (int i = 0; i < 30; ++i) {
        test::LocalEntry copy = big;
        copy.name = "bomb" + std::to_string(i);
        test::PutBytes(directory, test::CentralHeader(copy, 0));
    }
    // The good entry starts right behind the big one, so its offset is the length of that whole
    // local entry, header included.
    test::PutBytes(directory, test::CentralHeader(good, static_cast<uint32_t>(test::LocalEntryBytes(big).size())));
    const auto directoryOffset = static_cast<uint32_t>(archive.size());
    test::PutBytes(archive, directory);
    // The count is 31: thirty records for the same megabyte and one for good.txt.
    return test::Concat(archive, test::EndRecordBytes(31, static_cast<uint32_t>(directory.size()), directoryOffset));
}

// 64 MiB of zeros deflated to a few kilobytes, said to decode to 1000 bytes.
test::ArchiveEntry DeflateBomb() {
    const Bytes zeros(64 << 20, 0);
    test::LocalEntry e = test::StoredEntry("bomb.bin", {});
    e.method = 8;
    e.data = test::ZlibDeflate(zeros, 9, 0);
    e.compressedSize = static_cast<uint32_t>(e.data.size());
    e.uncompressedSize = 1000;
    // The checksum is that of all 64 MiB, so the stated size of 1000 is the only false value. An
    // extractor that ignored the size would write everything and still find the checksum right.
    e.crc = test::ZlibCrc32(zeros);
    return {e};
}

// Each level adds two characters, so 3000 levels give a name of 6008 with the file name. That is
// more than the 4096 bytes Linux accepts in a single path, so the full name cannot be handed to
// one system call.
std::string Nested(int levels) {
    std::string name;
    for (int i = 0; i < levels; ++i) name += "d/";
    return name + "deep.txt";
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileNames,
    ::testing::Values(
        HostileCase{"dot_dot", [](const std::string&) { return std::vector{Stored("../outside/escaped.txt", "x"), Stored("../outside/target.txt", "x")}; }},
        HostileCase{"dot_dot_backslash", [](const std::string&) { return std::vector{Stored("a\\..\\..\\outside\\target.txt", "x")}; }},
        HostileCase{"absolute_path", [](const std::string& outside) { return std::vector{Stored(outside + "/target.txt", "x")}; }},
        HostileCase{"absolute_backslash_path", [](const std::string& outside) {
                        std::string name = outside + "/escaped.txt";
                        // With all slashes turned round, the name is recognised as a path only by
                        // code that treats backslashes as separators too.
                        std::replace(name.begin(), name.end(), '/', '\\');
                        return std::vector{Stored(name, "x")};
                    }},
        HostileCase{"drive_letter", [](const std::string&) { return std::vector{Stored("C:\\outside\\target.txt", "x"), Stored("C:..\\target.txt", "x")}; }},
        HostileCase{"nul_in_the_name", [](const std::string&) { return std::vector{Stored(std::string("in.txt\0/../../outside/target.txt", 32), "x")}; }},
        HostileCase{"symlink_entry_then_a_file_through_it",
                    [](const std::string& outside) {
                        // The order matters: if the first entry became a link to the outside
                        // folder, the two files behind it would go through that link, one as a new
                        // file and one over target.txt.
                        return std::vector{Stored("link", outside, Attributes(kUnixLink)),
                                           Stored("link/escaped.txt", "x"), Stored("link/target.txt", "x")};
                    }},
        HostileCase{"planted_symlink_folder", [](const std::string&) { return std::vector{Stored("planted/target.txt", "x"), Stored("planted/new/escaped.txt", "x")}; },
                    [](const std::string& base, const std::string& outside) { fs::create_directory_symlink(outside, base + "/planted"); }},
        HostileCase{"planted_symlink_file", [](const std::string&) { return std::vector{Stored("file.txt", "replaced")}; },
                    [](const std::string& base, const std::string& outside) { fs::create_symlink(outside + "/target.txt", base + "/file.txt"); }},
        HostileCase{"planted_hard_link", [](const std::string&) { return std::vector{Stored("file.txt", "replaced")}; },
                    [](const std::string& base, const std::string& outside) { fs::create_hard_link(outside + "/target.txt", base + "/file.txt"); }},
        HostileCase{"planted_fifo", [](const std::string&) { return std::vector{Stored("fifo", "replaced")}; },
                    [](const std::string& base, const std::string&) { ASSERT_EQ(mkfifo((base + "/fifo").c_str(), 0666), 0); }},
        HostileCase{"overlap_bomb", {}, {}, OverlapBomb},
        HostileCase{"deflate_bomb", [](const std::string&) { return std::vector{DeflateBomb()}; }},
        HostileCase{"nested_3000_levels", [](const std::string&) { return std::vector{Stored(Nested(3000), "deep")}; }},
        HostileCase{"world_writable_modes", [](const std::string&) {
                        // The modes ask for write access for everyone, once on a file and once on
                        // a folder, since the two may get their permissions in different ways. The
                        // check over the base folder has to find neither.
                        return std::vector{Stored("open.txt", "x", Attributes(0100666u << 16)), Stored("open/", "", Attributes(040777u << 16))};
                    }},
        HostileCase{"terminal_escapes", [](const std::string&) {
                        // The first name contains the escape sequence that sets a terminal's
                        // title, the second a line break that would fake an output line of its
                        // own. Both names are ordinary bytes to the file system.
                        return std::vector{Stored("\x1b]0;owned\x07.txt", "x"), Stored("line\r\nextracted /etc/passwd", "x")};
                    }}),
    test::RowName());

TEST(HostileData, OverlappingEntriesAreRefusedNamingWhatTheyOverlap) {
    Extraction x;
    const RunResult run = x.Extract(OverlapBomb());
    EXPECT_EQ(x.FileAt("bomb0"), Bytes(1 << 20, 'b'));
    // Thirty records share the data and the first one gets it, which leaves 29 refusals.
    EXPECT_EQ(run.failures.size(), 29u);
    // The last record is still refused in the name of the first, because refused entries claim
    // nothing themselves. A missing key makes at() throw, which fails the test as well.
    EXPECT_EQ(run.failures.at("bomb29"), "Cannot extract file - its data overlaps that of bomb0");
    EXPECT_FALSE(x.Exists("bomb1"));
}

// Five entries one behind the other, then a directory record "again" that
// points at one of them: the message names exactly that one, though the
// five are held as one run.
TEST(HostileData, AnOverlapNamesTheEntryAmongNeighboursWhoseBytesItTakes) {
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
    // Steps of two pick "a.txt", "c.txt" and "e.txt": the first, a middle and the last member of
    // the run, so neither end of it is named by accident.
    for (size_t target = 0; target < names.size(); target += 2) {
        SCOPED_TRACE(names[target]);
        Extraction x;
        Bytes archive;
        Bytes directory;
        std::vector<uint32_t> offsets;
        for (const std::string& name : names) {
            const test::LocalEntry entry = test::StoredEntry(name, test::ToBytes("text of " + name));
            // The offset is taken before the local entry is appended, when the length of the
            // archive is still the place where that entry will start.
            offsets.push_back(static_cast<uint32_t>(archive.size()));
            test::PutBytes(directory, test::CentralHeader(entry, offsets.back()));
            test::PutBytes(archive, test::LocalEntryBytes(entry));
        }
        // The record repeats sizes and checksum of its target and differs in the name alone, so
        // the overlap is the one reason to refuse it.
        test::LocalEntry again = test::StoredEntry(names[target], test::ToBytes("text of " + names[target]));
        again.name = "again";
        test::PutBytes(directory, test::CentralHeader(again, offsets[target]));
        const auto directoryOffset = static_cast<uint32_t>(archive.size());
        test::PutBytes(archive, directory);
        archive = test::Concat(archive, test::EndRecordBytes(6, static_cast<uint32_t>(directory.size()), directoryOffset));

        const RunResult run = x.Extract(archive);
        // A single failure means that the five neighbours, which touch but do not overlap, were
        // all accepted.
        EXPECT_EQ(run.failures.size(), 1u);
        EXPECT_EQ(run.failures.at("again"), "Cannot extract file - its data overlaps that of " + names[target]);
        EXPECT_EQ(x.FileAt(names[target]), test::ToBytes("text of " + names[target]));
    }
}

// Its stated size runs 20 bytes into the directory behind it.
TEST(HostileData, AnEntryRunningIntoTheDirectoryIsRefused) {
    Extraction x;
    test::LocalEntry into = test::StoredEntry("into.txt", test::ToBytes("abc"));
    // The sizes are raised before both headers are built, so local header and directory record
    // agree on 23 bytes although only 3 follow. A directory record has 46 fixed bytes, so the
    // claimed end lies inside it and not beyond.
    into.compressedSize = into.uncompressedSize = 23;
    const Bytes local = test::LocalEntryBytes(into);
    const Bytes directory = test::CentralHeader(into, 0);
    const Bytes archive = test::Concat(test::Concat(local, directory),
                                       test::EndRecordBytes(1, static_cast<uint32_t>(directory.size()), static_cast<uint32_t>(local.size())));
    const RunResult run = x.Extract(archive);
    EXPECT_EQ(run.failures.at("into.txt"), "Cannot extract file - its data overlaps that of the central directory");
    EXPECT_FALSE(x.Exists("into.txt"));
}

TEST(HostileNamesOutcome, SkippedNamesAreReportedAndAnOutsideLinkBecomesAPlainFile) {
    Extraction x;
    const RunResult run = x.Extract(test::BuildArchive({Stored("../x.txt", "x"), Stored("C:x.txt", "x"), Stored("link", "/etc", Attributes(kUnixLink)),
                                                  Stored("/abs.txt", "abs")}));
    // A name that cannot be placed below the base folder counts as an outcome of its own and not
    // as a failure, so it is looked up among the outcomes.
    EXPECT_EQ(run.outcomes.at("../x.txt"), TKzItemOutcome::kUnsafeName);
    EXPECT_EQ(run.outcomes.at("C:x.txt"), TKzItemOutcome::kUnsafeName);
    EXPECT_EQ(x.FileAt("link"), test::ToBytes("/etc"));
    struct stat st;
    // lstat is needed here: stat would follow a link and report on /etc itself, so it could not
    // tell a link from what it leads to.
    ASSERT_EQ(lstat((x.Base() + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The expected value goes through the umask of the test process, so the check holds wherever
    // it runs. The 0777 in the link entry's mode must not reach the plain file.
    EXPECT_EQ(st.st_mode & 07777, PermissionsUnderUmask(0644)) << "readable, never writable by others";
    // A leading slash is dropped and the rest is placed below the base folder, whereas names with
    // a step up or a drive letter are skipped.
    EXPECT_EQ(x.FileAt("abs.txt"), test::ToBytes("abs"));
}

// A link whose text stays inside the base folder becomes a link; one that
// could lead out of it becomes a file holding its text.
TEST(LinkEntries, BecomeLinksOnlyWhereTheyStayInside) {
    struct Case {
        const char* name;
        const char* entry;
        const char* text;
        bool link;
    };
    // The text counts from the folder the link lies in. From "docs", "../top.txt" ends in the base
    // folder itself and is allowed, while "../../x" ends one above it. "docs/../../x" starts with
    // a harmless name, yet goes down one and up two.
    const Case cases[] = {
        {"sibling", "docs/to_a", "a.txt", true},
        {"into_a_sub_folder", "to_sub", "docs/a.txt", true},
        {"up_one_from_a_folder", "docs/up", "../top.txt", true},
        {"up_past_the_base", "docs/out", "../../x", false},
        {"absolute", "abs", "/etc/passwd", false},
        {"dot_dot_behind_a_name", "back", "docs/../../x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Extraction x;
        const RunResult run = x.Extract(test::BuildArchive({Stored("docs/a.txt", "a"), Stored(c.entry, c.text, Attributes(kUnixLink))}));
        EXPECT_TRUE(run.failures.empty());
        struct stat st;
        // The link "docs/up" points to top.txt, which no entry creates. Only lstat succeeds on
        // such a link, because it does not look for the target.
        ASSERT_EQ(lstat((fs::path(x.Base()) / c.entry).c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
        if (c.link) {
            // The link must carry the entry's text unchanged, not a path made absolute or
            // shortened.
            EXPECT_EQ(fs::read_symlink(fs::path(x.Base()) / c.entry).string(), c.text);
        } else {
            EXPECT_EQ(x.FileAt(c.entry), test::ToBytes(c.text));
        }
    }
}

// ---- Encrypted entries ---------------------------------------------------------

// Info-ZIP zip -P gives every entry a data descriptor and a check byte taken
// from the file time.
TEST(EncryptedEntries, AllInfoZipEntriesExtractWithTheRightPassword) {
    Extraction x;
    const std::string source = x.Dir() / "src";
    fs::create_directory(source);
    constexpr int kFiles = 556;
    for (int i = 0; i < kFiles; ++i) {
        // The sizes follow i * 37 % 3000, so file 0 is empty, file 81 has 2997 bytes and file 82
        // starts over with 34. Empty and short files are thus covered along with longer ones.
        test::WriteFileBytes(source + "/f" + std::to_string(i), test::Text(static_cast<size_t>(i * 37 % 3000), static_cast<uint32_t>(i)));
    }
    // Changing into the folder first keeps folder names out of the entries, so they extract
    // directly below the base folder. The quotes keep the password with its space a single
    // argument.
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(source) + " && zip -q -P 'pass word' ../enc.zip f*"), 0);
    const RunResult run = x.ExtractFile(x.Dir() / "enc.zip", {.password = "pass word"});
    EXPECT_EQ(run.error, "");
    // GoogleTest evaluates the streamed text only when the check fails. begin() is therefore not
    // dereferenced while the map is empty.
    EXPECT_EQ(run.failures.size(), 0u) << run.failures.begin()->first << ": " << run.failures.begin()->second;
    // A password set beforehand is used without asking anyone.
    EXPECT_EQ(run.passwordRequests, 0);
    // Matches are counted and compared once, so a general fault gives one line with a number
    // instead of hundreds of failures.
    int same = 0;
    for (int i = 0; i < kFiles; ++i) same += x.FileAt("f" + std::to_string(i)) == test::ReadFileBytes(source + "/f" + std::to_string(i));
    EXPECT_EQ(same, kFiles);
}

struct FixtureCase {
    const char* name;
    const char* file;
    const char* password;
    friend void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }
};

class EncryptedFixtures : public ::testing::TestWithParam<FixtureCase> {};

// Checked against python's zipfile, which reads traditional encryption.
TEST_P(EncryptedFixtures, ExtractLikePython) {
    Extraction x;
    // The fixture folder comes from a macro that the build has to define.
    const std::string fixture = std::string(KELVANE_FIXTURES_DIR) + "/" + GetParam().file;
    const RunResult run = x.ExtractFile(fixture, {.password = GetParam().password});
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(run.failures.empty());
    const std::string reference = x.Dir() / "reference";
    // Python writes the same archive to a second folder, which then serves as the reference. Its
    // zipfile takes the password as bytes, hence the encode().
    ASSERT_EQ(test::RunPython("import zipfile,sys\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2], pwd=sys.argv[3].encode())",
                              {fixture, reference, GetParam().password}),
              0);
    const auto ours = test::ExtractedTree(x.Base());
    const auto theirs = test::ExtractedTree(reference);
    // The loop below walks only the reference, so an entry we extracted in excess would go
    // unnoticed without comparing the sizes first.
    ASSERT_EQ(ours.size(), theirs.size());
    for (const auto& [name, file] : theirs) EXPECT_EQ(ours.at(name).bytes, file.bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EncryptedFixtures,
                         ::testing::Values(FixtureCase{"check_byte_from_the_crc", "sc-zipcrypto.zip", "test"},
                                           FixtureCase{"check_byte_from_the_time", "la-test_read_format_zip_traditional_encryption_data.zip", "12345678"}),
                         test::RowName());

// The wrong passwords the tests give, and the empty one every entry is
// tried with before anyone is asked, never pass the one-byte header check:
// one archive in 256 would otherwise extract garbage with them.
Bytes InfoZipEncrypted(const test::TempDir& dir, const std::vector<std::string>& names, const std::string& password) {
    // Names and password go into the shell command unquoted, so they must contain no spaces or
    // characters with a meaning to the shell.
    std::string list;
    for (const std::string& name : names) {
        // Each file contains its own name, so an entry that came out under the wrong name would
        // show.
        test::WriteFileBytes(dir / name, test::ToBytes("content of " + name));
        list += " " + name;
    }
    test::MakeEncryptedArchive("cd " + test::ShellQuote(dir.Path()) + " && zip -q -P " + password + " e.zip" + list,
                               dir / "e.zip", {"", "wrong", "still wrong"});
    return test::ReadFileBytes(dir / "e.zip");
}

TEST(EncryptedEntries, PasswordGivenAtTheThirdRequestServesTheNextEntry) {
    test::TempDir source;
    Extraction x;
    // The limit of 255 lies far above the three answers, so the retry count plays no part here.
    // The last answer would repeat for further requests, which makes the count below the real
    // check.
    const RunResult run = x.Extract(InfoZipEncrypted(source, {"one.txt", "two.txt"}, "right"), {.passwordAnswers = {"wrong", "still wrong", "right"}, .retries = 255});
    for (const auto& [name, why] : run.failures) ADD_FAILURE() << name << ": " << why;
    EXPECT_EQ(run.passwordRequests, 3) << "the second entry starts with the password that worked";
    EXPECT_EQ(x.FileAt("two.txt"), test::ToBytes("content of two.txt"));
    // The component keeps the password that worked, and this is what spares the second entry a
    // question.
    EXPECT_EQ(x.Unzipper().Password, "right");
}

TEST(EncryptedEntries, WrongPasswordFailsOnlyThatEntry) {
    test::TempDir source;
    Extraction x;
    Bytes archive = InfoZipEncrypted(source, {"one.txt"}, "right");
    // No answers are given, so each request leaves "wrong" in place and the default limit of 3
    // ends the attempts.
    const RunResult run = x.Extract(archive, {.password = "wrong"});
    EXPECT_EQ(run.passwordRequests, 3);
    EXPECT_EQ(run.failures.at("one.txt"), "Cannot extract file - invalid password");
    EXPECT_FALSE(x.Exists("one.txt")) << "nothing is left of a failed entry";
}

// An entry no decoder handles is refused before anyone is asked for a password.
TEST(EncryptedEntries, UnsupportedMethodRefusedBeforeAnyPasswordRequest) {
    Extraction x;
    test::LocalEntry aes = test::StoredEntry("aes.bin", test::ToBytes("0123456789abcdef0123"));
    // Method 99 together with flag bit 0 marks an entry as AES encrypted. The flag alone would
    // lead to a password request, so the zero below shows that the method is checked first.
    aes.method = 99;
    aes.flag = 1;
    test::LocalEntry dcl = test::StoredEntry("dcl.bin", test::ToBytes("0123456789abcdef0123"));
    // This entry is not encrypted; it shows that the same refusal applies to a plain entry with a
    // method that is not decoded.
    dcl.method = 10;
    const RunResult run = x.Extract(test::BuildArchive({{aes}, {dcl}}));
    EXPECT_EQ(run.passwordRequests, 0);
    EXPECT_EQ(run.failures.at("aes.bin"), "Method 99 (AES encrypted) is not supported.");
    EXPECT_EQ(run.failures.at("dcl.bin"), "Method 10 (PKWARE DCL imploded) is not supported.");
}

// Entries python's zipfile compressed with bzip2 and LZMA (its LZMA entries
// carry the end marker) extract to the bytes python reads back.
TEST(Methods, BzipAndLzmaEntriesExtractAsPythonReadsThem) {
    Extraction x;
    const std::string archive = x.Dir() / "methods.zip";
    ASSERT_EQ(test::RunPython("import sys, zipfile as z\n"
                              "data = bytes((i * 7 + i // 91) % 251 for i in range(300000))\n"
                              "with z.ZipFile(sys.argv[1], 'w') as f:\n"
                              "    f.writestr('bzip2.bin', data, compress_type=z.ZIP_BZIP2)\n"
                              "    f.writestr('lzma.bin', data, compress_type=z.ZIP_LZMA)\n"
                              "    f.writestr('stored.bin', data[:1000], compress_type=z.ZIP_STORED)\n",
                              {archive}),
              0);
    const RunResult run = x.ExtractFile(archive);
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(run.failures.empty());
    const fs::path byPython = x.Dir() / "by-python";
    // Python also reads its own archive back, so the comparison needs no second copy of the
    // formula that made the data.
    ASSERT_EQ(test::RunPython("import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])",
                              {archive, byPython.string()}),
              0);
    for (const char* name : {"bzip2.bin", "lzma.bin", "stored.bin"}) {
        EXPECT_EQ(x.FileAt(name), test::ReadFileBytes(byPython / name)) << name;
    }
}

// ---- Failures of one entry -------------------------------------------------------

struct FailureCase {
    const char* name;
    std::function<test::LocalEntry()> entry;
    // "BASE" stands for the base folder, whose path is known only when the test runs; the test
    // puts it in before comparing.
    std::string message;
    RunOptions options = {};
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class EntryFailures : public ::testing::TestWithParam<FailureCase> {};

// A failed entry leaves nothing of itself: no file where there was none,
// and an older file of its name with its bytes and time, although the
// overwrite was agreed to. The entry behind it still comes out.
TEST_P(EntryFailures, LeaveNothingAndAnOlderFileAsItWas) {
    // Both situations run in one test because they need opposite results: no file at all, or the
    // older file untouched.
    for (const bool olderFile : {false, true}) {
        SCOPED_TRACE(olderFile ? "over an older file" : "no older file");
        Extraction x;
        const std::string old = x.Base() + "/bad.bin";
        // The two values are access and modification time. A fixed time far in the past makes a
        // rewritten file stand out, even if its bytes were the same.
        const timespec oldTime[2] = {{1000000000, 0}, {1000000000, 0}};
        if (olderFile) {
            test::WriteFileBytes(old, test::ToBytes("older bytes"));
            ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), oldTime, 0), 0);
        }
        // The bad entry comes first, so the entry behind it shows whether the run went on.
        const RunResult run = x.Extract(test::BuildArchive({{GetParam().entry()}, Stored("after.txt", "after")}), GetParam().options);
        std::string message = GetParam().message;
        // Only the first "BASE" is replaced, so a message may contain it once.
        if (const auto at = message.find("BASE"); at != std::string::npos) message.replace(at, 4, x.Base());
        EXPECT_EQ(run.failures.at("bad.bin"), message);
        if (olderFile) {
            EXPECT_EQ(x.FileAt("bad.bin"), test::ToBytes("older bytes"));
            struct stat st;
            ASSERT_EQ(stat(old.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtime, 1000000000);
        } else {
            EXPECT_FALSE(x.Exists("bad.bin"));
        }
        // An abort ends the run before the next entry.
        if (run.error.empty()) {
            EXPECT_EQ(x.FileAt("after.txt"), test::ToBytes("after"));
        }
        std::vector<std::string> left = test::FileNames(x.Base());
        // The good file is taken out of the list, so one expectation serves both for runs that
        // went on and for the aborted one, where it does not exist. What remains would include a
        // temporary file.
        std::erase(left, "after.txt");
        EXPECT_EQ(left, olderFile ? std::vector<std::string>{"bad.bin"} : std::vector<std::string>{}) << "no temporary file stays";
    }
}

// The entry starts out correct, with 7 stored bytes and matching sizes and checksum, and the
// callback spoils it. The message can then be traced to that change and not to some other
// mismatch.
test::LocalEntry BadEntry(const std::function<void(test::LocalEntry&)>& change) {
    test::LocalEntry e = test::StoredEntry("bad.bin", test::ToBytes("payload"));
    change(e);
    return e;
}

// Some rows depend on their numbers. The 4 GiB size is 0xFFFFFFF0 because all ones is the ZIP64
// marker. The encrypted row has 19 bytes: 12 for the encryption header and 7 for the payload. The
// short size of 3 is passed by the 7 stored bytes. The abort row takes 1 MiB, so that a report
// between 50 and 99 occurs inside the entry.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryFailures,
    ::testing::Values(
        FailureCase{"newer_version_needed", [] { return BadEntry([](auto& e) { e.version = 64; }); }, "Cannot extract file - newer version required"},
        FailureCase{"method_not_decoded", [] { return BadEntry([](auto& e) { e.method = 98; }); }, "Method 98 (PPMd) is not supported."},
        FailureCase{"wrong_crc", [] { return BadEntry([](auto& e) { e.crc ^= 1; }); }, "Failed CRC Check"},
        FailureCase{"claims_4_gib_in_a_small_file", [] { return BadEntry([](auto& e) { e.compressedSize = e.uncompressedSize = 0xFFFFFFF0u; }); },
                    "Cannot extract file - its data overlaps that of the central directory"},
        FailureCase{"bad_deflate_data", [] { return BadEntry([](auto& e) { e.method = 8; e.data = {0xFF, 0xFF, 0xFF}; e.compressedSize = 3; }); },
                    "Cannot inflate block"},
        FailureCase{"data_past_the_stated_size", [] { return BadEntry([](auto& e) { e.uncompressedSize = 3; }); },
                    "Cannot write file BASE/bad.bin: the data runs past its stated size of 3 bytes"},
        FailureCase{"wrong_password_given_up", [] { return BadEntry([](auto& e) { e.flag = 1; e.data = Bytes(19, 0x5A); e.compressedSize = 19; }); },
                    "Cannot extract file - invalid password", {.password = "wrong"}},
        FailureCase{"aborted_inside_the_entry", [] { return BadEntry([](auto& e) { e.data = test::Text(1 << 20, 3); e.compressedSize = e.uncompressedSize = 1 << 20; e.crc = test::ZlibCrc32(e.data); }); },
                    "Process aborted by user", {.abortAtItemProgress = [](uint8_t progress) { return progress >= 50 && progress < 100; }}}),
    test::RowName());

TEST(EntryFailuresOther, VersionByteHighHalfIgnored) {
    Extraction x;
    test::LocalEntry e = test::StoredEntry("v.txt", test::ToBytes("v"));
    // The low byte 0x14 is version 2.0 and the high byte 0x0B is left out of the comparison. Read
    // as one number the value would be 2836 and the entry would be refused as too new.
    e.version = 0x0B14;
    EXPECT_TRUE(x.Extract(test::BuildArchive({{e}})).failures.empty());
    EXPECT_EQ(x.FileAt("v.txt"), test::ToBytes("v"));
}

TEST(EntryFailuresOther, LocalHeaderMissingAtTheOffset) {
    Extraction x;
    Bytes archive = test::BuildArchive({Stored("bad.bin", "payload"), Stored("after.txt", "after")});
    // Without a stub the first local header starts at byte 0, so this breaks its signature alone.
    // The directory is intact and still lists the entry, which then fails by itself.
    archive[0] = 'X';
    const RunResult run = x.Extract(archive);
    EXPECT_EQ(run.failures.at("bad.bin"), "Invalid file - not a PKZip file");
    EXPECT_EQ(x.FileAt("after.txt"), test::ToBytes("after"));
}

// ---- Files, folders, times, permissions ---------------------------------------------

TEST(ExtractedFiles, TimeAndPermissionBitsFromTheEntry) {
    Extraction x;
    test::LocalEntry e = test::StoredEntry("run.sh", test::ToBytes("#!/bin/sh\n"));
    // The date packs the years since 1980 from bit 9, the month from bit 5 and the day below: 41,
    // 7 and 14 give 21230.
    e.date = (2021 - 1980) << 9 | 7 << 5 | 14;
    // Seconds are stored in steps of two, so 30 is written as 15 and an odd second could not be
    // expressed.
    e.time = 13 << 11 | 45 << 5 | 30 / 2;
    test::LocalEntry dos = test::StoredEntry("ro.txt", test::ToBytes("read only"));
    // The mode 0106755 is a regular file with set-user-id and set-group-id on top of 0755. The
    // second entry has a DOS host, where 0x21 is the read-only bit plus the archive bit and no
    // Unix mode is present.
    const RunResult run = x.Extract(test::BuildArchive({{e, Attributes(0106755u << 16)}, {dos, Attributes(0x21, 0x0014)}}));
    ASSERT_TRUE(run.failures.empty());
    struct stat st;
    ASSERT_EQ(stat((x.Base() + "/run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "no set-id or sticky bits";
    // The time in the entry has no zone and is taken as local time, so it is compared through
    // localtime_r. A comparison in UTC would depend on where the test runs. tm_year counts from
    // 1900 and tm_mon from 0.
    std::tm local{};
    const time_t mtime = st.st_mtime;
    localtime_r(&mtime, &local);
    EXPECT_EQ(std::vector<int>({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec}),
              std::vector<int>({2021, 7, 14, 13, 45, 30}));
    ASSERT_EQ(stat((x.Base() + "/ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "the DOS read-only bit";
}

TEST(ExtractedFiles, InvalidDateKeepsTheCurrentTime) {
    Extraction x;
    test::LocalEntry e = test::StoredEntry("feb31.txt", test::ToBytes("x"));
    // The fields themselves are in range, since five bits can hold 31; only the calendar rules the
    // date out.
    e.date = (2021 - 1980) << 9 | 2 << 5 | 31;
    const time_t before = time(nullptr);
    ASSERT_TRUE(x.Extract(test::BuildArchive({{e}})).failures.empty());
    struct stat st;
    ASSERT_EQ(stat((x.Base() + "/feb31.txt").c_str(), &st), 0);
    // The limit was taken before the run, so a time from the entry, which lies in February or
    // March 2021, would fall below it.
    EXPECT_GE(st.st_mtime, before);
}

TEST(ExtractedFiles, FolderEntriesMakeTheirFoldersWithTheirMode) {
    Extraction x;
    // The last name ends in a backslash, which marks a folder just as a slash does. Its mode 0500
    // would keep even the owner from creating files in it, so the owner's write bit has to be
    // added.
    const RunResult run = x.Extract(test::BuildArchive({Stored("docs/", ""), Stored("docs/a.txt", "a"), Stored("empty/", "", Attributes(040750u << 16)),
                                                  Stored("locked\\", "", Attributes(040500u << 16))}));
    EXPECT_EQ(test::FileNames(x.Base()), (std::vector<std::string>{"docs", "empty", "locked"}));
    EXPECT_EQ(x.FileAt("docs/a.txt"), test::ToBytes("a"));
    // Outcomes are keyed by the name as the archive gives it, with the closing slash.
    EXPECT_EQ(run.outcomes.at("empty/"), TKzItemOutcome::kFolderMade);
    struct stat st;
    ASSERT_EQ(stat((x.Base() + "/empty").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, PermissionsUnderUmask(0750));
    ASSERT_EQ(stat((x.Base() + "/locked").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0700, 0700u) << "the owner can still put the folder's entries in it";
}

TEST(ExtractedFiles, WithoutRestorePathFolderEntriesMakeNothing) {
    Extraction x;
    // Without the restore option only the last part of a name is used, so "docs/a.txt" lands
    // directly in the base folder and "docs/" has nothing to create.
    const RunResult run = x.Extract(test::BuildArchive({Stored("docs/", ""), Stored("docs/a.txt", "a")}), {.extractOptions = eoCreateDirs});
    EXPECT_EQ(test::FileNames(x.Base()), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(run.outcomes.at("docs/"), TKzItemOutcome::kNotSelected);
}

TEST(ExtractedFiles, WithoutRestorePathSameNamesMeetAndAsk) {
    Extraction x;
    // Both names shrink to "x.txt", so the second entry meets the file the first one has just
    // written. The question is asked once, for the second, and the default answer lets it replace
    // the first.
    const RunResult run = x.Extract(test::BuildArchive({Stored("a/x.txt", "first"), Stored("b/x.txt", "second")}), {.extractOptions = eoCreateDirs});
    EXPECT_EQ(test::FileNames(x.Base()), std::vector<std::string>{"x.txt"});
    EXPECT_EQ(run.overwriteQuestions, std::vector<std::string>{x.Base() + "/x.txt"});
    EXPECT_EQ(x.FileAt("x.txt"), test::ToBytes("second"));
}

TEST(ExtractedFiles, MissingFolderWithoutCreateDirsFails) {
    Extraction x;
    // The path is to be restored but no folder may be created, so the entry fails and the base
    // folder stays empty.
    const RunResult run = x.Extract(test::BuildArchive({Stored("sub/a.txt", "a")}), {.extractOptions = eoRestorePath});
    EXPECT_EQ(run.failures.at("sub/a.txt"), "Directory does not exist");
    EXPECT_EQ(test::FileNames(x.Base()), std::vector<std::string>{});
}

TEST(ExtractedFiles, DeclinedOverwriteLeavesTheOldFileAndItsTime) {
    Extraction x;
    test::WriteFileBytes(x.Base() + "/a.txt", test::ToBytes("old"));
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (x.Base() + "/a.txt").c_str(), old, 0), 0);
    const RunResult run = x.Extract(test::BuildArchive({Stored("a.txt", "new")}), {.overwrite = false});
    // Saying no is an outcome and not a failure, so it is not looked for among the messages.
    EXPECT_EQ(run.outcomes.at("a.txt"), TKzItemOutcome::kDeclined);
    EXPECT_EQ(x.FileAt("a.txt"), test::ToBytes("old"));
    struct stat st;
    ASSERT_EQ(stat((x.Base() + "/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
}

TEST(ExtractedFiles, AFolderInTheFilesPlaceFailsCreation) {
    Extraction x;
    fs::create_directory(x.Base() + "/a.txt");
    const RunResult run = x.Extract(test::BuildArchive({Stored("a.txt", "new"), Stored("b.txt", "b")}));
    // Only the start of the message is fixed, so the test searches for it and prints the whole
    // text if it is missing.
    EXPECT_NE(run.failures.at("a.txt").find("Cannot create file"), std::string::npos) << run.failures.at("a.txt");
    EXPECT_EQ(x.FileAt("b.txt"), test::ToBytes("b"));
}

// ---- Progress and abort ------------------------------------------------------------

TEST(ExtractionProgress, EmptyArchiveReportsNothing) {
    Extraction x;
    // The end record states no entries, a directory of size 0 and offset 100, which is exactly
    // where the filler ends and the record begins.
    test::WriteFileBytes(x.Archive(), test::Concat(Bytes(100, 'M'), test::EndRecordBytes(0, 0, 100)));
    const RunResult run = x.ExtractFile(x.Archive());
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.progressReports, 0);
}

TEST(ExtractionProgress, AbortInsideAnEntryDeletesItsFileAndEndsTheRun) {
    Extraction x;
    const Bytes big = test::Text(1 << 20, 3);
    test::LocalEntry e = test::StoredEntry("big.txt", big);
    // The range leaves out reports below 50 and the final 100, so the abort falls inside the large
    // entry and the one-byte entry before it can finish.
    const RunResult run = x.Extract(test::BuildArchive({Stored("first.txt", "1"), {e}, Stored("last.txt", "3")}),
                              {.abortAtItemProgress = [](uint8_t progress) { return progress >= 50 && progress < 100; }});
    // The abort shows in two places: as the failure of the entry it interrupted, and as the error
    // that ends the run. The two messages differ, because the second comes from the archive having
    // become unusable.
    EXPECT_EQ(run.failures.at("big.txt"), "Process aborted by user");
    EXPECT_FALSE(x.Exists("big.txt"));
    EXPECT_EQ(run.error, "Archive does not exist - FileName is blank") << "the archive is unusable after the abort";
    // What was finished before the abort stays; only the interrupted entry is taken back.
    EXPECT_EQ(x.FileAt("first.txt"), test::ToBytes("1"));
    EXPECT_FALSE(x.Exists("last.txt"));
}

TEST(ExtractionProgress, BaseFolderRemovedBeforeTheRunFails) {
    Extraction x;
    test::WriteFileBytes(x.Archive(), test::BuildArchive({Stored("a.txt", "a")}));
    x.Unzipper().SetFileName(x.Archive());
    x.Unzipper().SetBaseDirectory(x.Base());
    // The folder is removed after it was accepted as the base, so the check tested here is the one
    // made when extraction starts. fs::remove deletes only an empty folder, which it still is at
    // this point.
    fs::remove(x.Base());
    try {
        x.Unzipper().ExtractMatching("*.*");
        // ADD_FAILURE records the failure without throwing an Exception, so the handler below does
        // not swallow it.
        ADD_FAILURE() << "extracted into a missing folder";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Directory does not exist");
    }
}

}  // namespace
}  // namespace kelvane
