// Sharing modes: which second open of the same file succeeds while a first is
// held, by any name of the file, within the process and across processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/exceptions.h"
#include "platform/file_handle.h"
#include "platform/stream.h"
#include "platform/temp_file.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

// One row of the mode table. `first` is opened and held while `second` is tried on the same file,
// and secondOpens says whether that try must give a handle.
struct SharingCase {
    const char* name;
    uint16_t first;
    uint16_t second;
    bool secondOpens;
};

// Cases print by name in test listings, not as raw bytes.
void PrintTo(const SharingCase& c, std::ostream* os) { *os << c.name; }

class SharingTest : public ::testing::TestWithParam<SharingCase> {};

TEST_P(SharingTest, SecondOpenFollowsTheFirstOnesSharing) {
    TempDir dir;
    const std::string file = dir / "a.bin";
    test::WriteFileBytes(file, test::ToBytes("content"));
    const int first = OpenFileHandle(file, GetParam().first);
    ASSERT_GE(first, 0);
    const int second = OpenFileHandle(file, GetParam().second);
    EXPECT_EQ(second >= 0, GetParam().secondOpens);
    CloseFileHandle(second);
    CloseFileHandle(first);
    // Once both are closed, anything opens again.
    const int again = OpenFileHandle(file, kCreateMode);
    // kCreateMode is refused in the first row while the reader is held, so a handle here shows
    // that closing gave up the earlier claims.
    EXPECT_GE(again, 0);
    CloseFileHandle(again);
}

// The rule works in both directions. In WriterBlocksReaderDenyingWrite the first open shares
// everything, yet the second fails because its own flag forbids the write access already held. Two
// fmOpenWrite | fmShareDenyRead opens get along, since neither reads. Row names become part of the
// test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Modes, SharingTest,
    ::testing::Values(
        SharingCase{"ReaderDenyingWriteBlocksCreate", fmOpenRead | fmShareDenyWrite, kCreateMode, false},
        SharingCase{"ReaderDenyingWriteBlocksWriter", fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
        SharingCase{"TwoReadersDenyingWrite", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
        SharingCase{"ExclusiveBlocksReader", fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
        SharingCase{"CreatedFileBlocksReader", kCreateMode, fmOpenRead | fmShareDenyNone, false},
        SharingCase{"WriterBlocksReaderDenyingWrite", fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
        SharingCase{"ShareAllLetsWriterIn", fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
        SharingCase{"DenyReadLetsWriterIn", fmOpenWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyRead, true},
        SharingCase{"DenyReadBlocksReader", fmOpenWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Creating a file that is open as a repair source never truncates it, by any
// of its names.
TEST(FileSharing, CreateNeverTruncatesAnOpenSourceByAnyName) {
    TempDir dir;
    const std::string source = dir / "source.zip";
    const Bytes content = test::ToBytes("PK\3\4 the damaged archive");
    test::WriteFileBytes(source, content);
    // The hard link is the same inode, the symbolic link resolves to it and ./ is another spelling
    // of its path. Comparing names as text would take three of the four for different files.
    std::filesystem::create_hard_link(source, dir / "hard.zip");
    std::filesystem::create_symlink(source, dir / "soft.zip");

    TFileStream reader(source, fmOpenRead | fmShareDenyWrite);
    for (const std::string& name : {source, dir / "hard.zip", dir / "soft.zip", dir / "./source.zip"}) {
        try {
            TFileStream target(name, kCreateMode);
            ADD_FAILURE() << "created " << name;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file " + name);
        }
        // Read after each refusal, because an open that truncates empties the file before a lock
        // can be tested; the exception alone would not show that.
        EXPECT_EQ(test::ReadFileBytes(source), content);
    }
}

// Another process holding the file without write sharing is seen through
// open-file-description locks.
TEST(FileSharing, OtherProcessDenyingWriteBlocksCreate) {
    TempDir dir;
    const std::string file = dir / "held.zip";
    test::WriteFileBytes(file, test::ToBytes("keep me"));
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    // The child opens the file itself, after the fork: a descriptor inherited from the parent
    // would share one open file description, and its lock would not conflict. The byte on `ready`
    // tells the parent that the file is held, and the child then blocks on `release`.
    if (child == 0) {
        const int fd = OpenFileHandle(file, fmOpenRead | fmShareDenyWrite);
        char c = fd >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_THROW(TFileStream(file, kCreateMode), EFCreateError);
    EXPECT_EQ(test::ReadFileBytes(file), test::ToBytes("keep me"));
    (void)!write(release[1], &c, 1);
    int status = 0;
    // The child's descriptors are closed once it has exited, so the create below must wait for
    // this.
    waitpid(child, &status, 0);
    EXPECT_NO_THROW(TFileStream(file, kCreateMode));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST(FileSharing, OpenErrorsNameTheFile) {
    TempDir dir;
    EXPECT_THROW(
        {
            try {
                TFileStream(dir / "missing.zip", fmOpenRead | fmShareDenyWrite);
            } catch (const EFOpenError& e) {
                EXPECT_EQ(e.Message(), "Cannot open file " + (dir / "missing.zip"));
                EXPECT_FALSE(e.Cause().empty());
                // Rethrown so that the outer EXPECT_THROW sees it; if nothing were thrown, the
                // checks above would be skipped and the outer one would fail.
                throw;
            }
        },
        EFOpenError);
    // On Linux a plain open for reading accepts a directory, so this needs a check beyond it.
    EXPECT_THROW(TFileStream(dir.Path().string(), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(dir / "no/such/dir/out.zip", kCreateMode), EFCreateError);
}

TEST(TempFileName, CreatesUniquePrivateFiles) {
    TempDir dir;
    const std::string a = CreateTempFileName(dir.Path().string(), "Tovik");
    const std::string b = CreateTempFileName(dir.Path().string() + "/", "Tovik");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const auto& name : {a, b}) {
        const std::string base = std::filesystem::path(name).filename().string();
        // Only three characters of the prefix are used: "Tovik" gives a name such as Tov3F0A.tmp.
        EXPECT_THAT(base, ::testing::MatchesRegex("Tov[0-9A-F]{4}\\.tmp"));
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
    }
    // Failure is told by an empty name, not by an exception.
    EXPECT_TRUE(CreateTempFileName(dir / "missing", "Tovik").empty());
}

}  // namespace
}  // namespace kelvane
