/*
 * Checks how paths are turned into output names, how extensions are compared without regard to
 * letter case, and where temporary files go. The checks are plain calls on strings, except the
 * last, which changes the process-wide TMPDIR variable and puts it back for whatever runs next.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "engine/file_name_rules.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

TEST(FileNameRules, FixedNameKeepsOnlyZipAndExeExtensions) {
    // An extension starts at the last dot behind the last slash, so the dot in `/dir.old/data`
    // doesn't count.
    const std::pair<const char*, const char*> rows[] = {
        {"/a/Backup.zip", "/a/Backup_fixed.zip"},
        {"setup.EXE", "setup_fixed.EXE"},
        {"REPORT.Zip", "REPORT_fixed.Zip"},
        {"data.bin", "data_fixed.ZIP"},
        {"data", "data_fixed.ZIP"},
        {"archive.tar.gz", "archive.tar_fixed.ZIP"},
        {"/dir.old/data", "/dir.old/data_fixed.ZIP"},
        {".zip", "_fixed.zip"},
    };
    for (const auto& [name, fixed] : rows) EXPECT_EQ(GetFixedFileName(name), fixed) << name;
    EXPECT_EQ(StripFileExt(".zip"), "");
    EXPECT_EQ(StripFileExt("/dir.old/data"), "/dir.old/data");
}

TEST(FileNameRules, ExtensionTest) {
    EXPECT_TRUE(IsFileExt("/x/setup.exe", ".EXE"));
    EXPECT_TRUE(IsFileExt("SETUP.Exe", ".exe"));
    EXPECT_FALSE(IsFileExt("setup.exe.bak", ".EXE"));
    EXPECT_FALSE(IsFileExt("setup", ".EXE"));
    EXPECT_FALSE(IsFileExt("/dir.exe/setup", ".EXE"));
}

TEST(FileNameRules, TempDirFollowsTmpdir) {
    test::TempDir dir;
    const char* saved = getenv("TMPDIR");
    // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
    const std::string restore = saved != nullptr ? saved : "";
    setenv("TMPDIR", dir.Path().c_str(), 1);
    EXPECT_EQ(GetTempDir(), dir.Path().string() + "/");
    setenv("TMPDIR", (dir / "missing").c_str(), 1);
    EXPECT_EQ(GetTempDir(), "/tmp/");
    if (saved != nullptr) {
        setenv("TMPDIR", restore.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

}  // namespace
}  // namespace kelvane
