// The rules for entry names: where a stored name may put its file, which
// names an extraction mask selects, how stored bytes become text, and the
// base folder's rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>

#include "sfxarchive/base_folder.h"
#include "sfxarchive/name_pattern.h"
#include "support/case_table.h"
#include "support/hostile_names.h"
#include "support/temp_dir.h"
#include "zipcore/archive_exceptions.h"
#include "zipformat/name_text.h"

namespace kelvane {
namespace {

// Each row is built by position, so a new field must go in the same place in every row below. The
// row's name should stay unique within its table and keep to letters, digits and underscores, as
// googletest demands of parameter names.
struct PathCase {
    const char* name;
    std::string stored;
    bool restorePath;
    std::optional<std::string> want;  // none: skipped
    // Googletest finds this by argument-dependent lookup and prints the label on a failure;
    // without it the report would show the raw bytes of the struct.
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class SafeRelativePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SafeRelativePathTest, KeepsEveryFileBelowTheBaseFolder) {
    const PathCase& c = GetParam();
    // Both sides are optionals, so a skipped row passes only on an empty optional; an empty string
    // would not count as skipped.
    EXPECT_EQ(SafeRelativePath(c.stored, c.restorePath), c.want);
}

// Both slashes separate folders and come out as "/", whatever the host. Roots are stripped rather
// than refused, so "/etc/passwd" becomes "etc/passwd", while a ".." part or a colon refuses the
// whole name. That check covers the folders even when only the file part is kept: "../x.txt"
// without restorePath gives nothing, not "x.txt". Only exactly two dots count, hence ".../x.txt"
// passes.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeRelativePathTest,
    ::testing::Values(PathCase{"plain_file", "a.txt", true, "a.txt"},
                      PathCase{"folders_kept", "docs/sub/a.txt", true, "docs/sub/a.txt"},
                      PathCase{"backslash_separates_folders", "docs\\sub\\a.txt", true, "docs/sub/a.txt"},
                      PathCase{"without_restore_path_only_the_file_part", "docs\\sub/a.txt", false, "a.txt"},
                      PathCase{"leading_slash_stays_relative", "/etc/passwd", true, "etc/passwd"},
                      PathCase{"leading_backslash_stays_relative", "\\\\server\\share\\x", true, "server/share/x"},
                      PathCase{"empty_and_dot_parts_dropped", "./a//./b.txt", true, "a/b.txt"},
                      PathCase{"dot_dot_at_the_start_skipped", "../x.txt", true, std::nullopt},
                      PathCase{"dot_dot_inside_skipped", "a/../../x.txt", true, std::nullopt},
                      PathCase{"dot_dot_with_backslashes_skipped", "a\\..\\..\\x.txt", true, std::nullopt},
                      PathCase{"dot_dot_skipped_without_restore_path", "../x.txt", false, std::nullopt},
                      PathCase{"three_dots_are_a_name", ".../x.txt", true, ".../x.txt"},
                      PathCase{"drive_letter_skipped", "C:x.txt", true, std::nullopt},
                      PathCase{"drive_root_skipped", "C:\\Windows\\x.txt", true, std::nullopt},
                      PathCase{"colon_anywhere_skipped", "a/b:c.txt", true, std::nullopt},
                      PathCase{"folder_entry_has_no_file", "docs/", true, std::nullopt},
                      PathCase{"separators_only_have_no_file", "/\\/", true, std::nullopt},
                      PathCase{"empty_name_has_no_file", "", true, std::nullopt}),
    test::RowName());

// The names an archive may carry to lead out of the folder: each one is
// skipped or lands below it, the same way for the rescue of damaged entries.
class HostileNameTest : public ::testing::TestWithParam<test::HostileName> {};

TEST_P(HostileNameTest, StaysBelowTheBaseFolder) {
    const test::HostileName& c = GetParam();
    const std::optional<std::string> relative = SafeRelativePath(c.stored, true);
    EXPECT_EQ(relative, c.safe);
    // An empty optional means the entry is skipped, a valid outcome already compared with the row,
    // and it must not be dereferenced below.
    if (!relative) return;
    // These checks do not depend on the row's expected text, so a wrong expectation in the shared
    // table that leads out in one of these ways still fails here.
    EXPECT_NE(relative->front(), '/');
    EXPECT_EQ(relative->find(':'), std::string::npos);
    EXPECT_NE(relative->substr(0, 3), "../");
    EXPECT_EQ(relative->find("/../"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest, ::testing::ValuesIn(test::HostileNames()), test::RowName());

struct PatternCase {
    const char* name;
    std::string entry;
    std::string mask;
    bool matches;
    friend void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }
};

class NameMatchesPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NameMatchesPatternTest, Matches) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(NameMatchesPattern(c.entry, c.mask), c.matches);
}

// "*.*" is a special case: "README" matches although it has no dot, but a name ending in a
// separator does not. A star must be able to give way and try again: for "a.b.c" against "*.c" it
// first stops before ".b", fails on "b", then grows to "a.b". A drive or server share is cut from
// the mask before comparing, so "C:\docs\a.txt" acts as "docs\a.txt".
INSTANTIATE_TEST_SUITE_P(
    Masks, NameMatchesPatternTest,
    ::testing::Values(PatternCase{"star_dot_star_matches_a_file", "docs/a.txt", "*.*", true},
                      PatternCase{"star_dot_star_matches_a_name_without_dot", "README", "*.*", true},
                      PatternCase{"star_dot_star_skips_a_folder_entry", "docs/", "*.*", false},
                      PatternCase{"empty_mask_excludes_no_file", "a.txt", "", false},
                      PatternCase{"case_ignored", "DOCS/Read.Me", "docs/read.me", true},
                      PatternCase{"question_mark_one_character", "a1.txt", "a?.txt", true},
                      PatternCase{"question_mark_not_zero_characters", "a.txt", "a?.txt", false},
                      PatternCase{"star_inside", "report-2024.csv", "rep*.csv", true},
                      PatternCase{"star_backtracks", "a.b.c", "*.c", true},
                      PatternCase{"star_needs_the_rest", "a.b.c", "*.d", false},
                      PatternCase{"folder_part_must_match", "docs/a.txt", "src/*.txt", false},
                      PatternCase{"folder_part_matches", "docs\\a.txt", "DOCS/*.txt", true},
                      PatternCase{"drive_of_the_mask_ignored", "docs/a.txt", "C:\\docs\\a.txt", true},
                      PatternCase{"server_share_of_the_mask_ignored", "docs/a.txt", "\\\\srv\\share\\docs\\*.*", true}),
    test::RowName());

// flag and versionMadeBy have the same type, so swapping them in a row still compiles. The wanted
// text is UTF-8.
struct NameTextCase {
    const char* name;
    std::string stored;
    uint16_t flag;
    uint16_t versionMadeBy;
    std::string want;
    friend void PrintTo(const NameTextCase& c, std::ostream* os) { *os << c.name; }
};

class StoredNameToTextTest : public ::testing::TestWithParam<NameTextCase> {};

TEST_P(StoredNameToTextTest, Converts) {
    const NameTextCase& c = GetParam();
    const test::Bytes stored = test::ToBytes(c.stored);
    EXPECT_EQ(StoredNameToText(stored, c.flag, c.versionMadeBy), c.want);
}

// The high byte of versionMadeBy is the host: 3 is Unix, 0 is DOS. Without the flag, a DOS name is
// read as CP437 even if its bytes form valid UTF-8: C3 BC turns into two box-drawing characters,
// not "ü". A Unix name is kept if it is valid UTF-8; the lone byte 81 is not, so it falls back to
// CP437 and becomes "ü".
INSTANTIATE_TEST_SUITE_P(
    Names, StoredNameToTextTest,
    ::testing::Values(NameTextCase{"utf8_flag_kept_as_stored", "gr\xC3\xBC\xC3\x9F", 0x0800, 0x0014, "gr\xC3\xBC\xC3\x9F"},
                      NameTextCase{"unix_host_valid_utf8_kept", "gr\xC3\xBC\xC3\x9F", 0, 0x031E, "gr\xC3\xBC\xC3\x9F"},
                      NameTextCase{"dos_host_read_as_cp437", "\x81\x9A", 0, 0x0014, "\xC3\xBC\xC3\x9C"},
                      NameTextCase{"dos_host_utf8_bytes_still_cp437", "\xC3\xBC", 0, 0x0014, "\xE2\x94\x9C\xE2\x95\x9D"},
                      NameTextCase{"unix_host_invalid_utf8_read_as_cp437", "\x81", 0, 0x031E, "\xC3\xBC"},
                      NameTextCase{"ascii_unchanged", "docs/a.txt", 0, 0x0000, "docs/a.txt"}),
    test::RowName());

TEST(BaseFolderRule, TrailingSlashDroppedMissingFolderRefused) {
    test::TempDir dir;
    const std::string folder = dir.Path().string();
    EXPECT_EQ(NormaliseBaseFolder(folder + "/"), folder);
    // The root is the exception to dropping the slash, since nothing would be left of it.
    EXPECT_EQ(NormaliseBaseFolder("/"), "/");
    EXPECT_EQ(NormaliseBaseFolder(""), "");
    for (const std::string& missing : {dir / "missing", folder + "/*", folder + "/?"}) {
        SCOPED_TRACE(missing);
        try {
            NormaliseBaseFolder(missing);
            // Reached only if nothing was thrown; an exception of another type leaves the try
            // block and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const EKzNoSuchDirectory& e) {
            EXPECT_STREQ(e.what(), "Directory does not exist");
        }
    }
}

TEST(BaseFolderRule, MadeWithItsMissingParents) {
    test::TempDir dir;
    const std::string nested = dir / "one/two/three";
    MakeBaseFolder(nested);
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    MakeBaseFolder(nested + "/");  // existing, with a trailing separator: nothing to do
    MakeBaseFolder("");            // the current folder
    // Checked again to show that the repeated call left the existing folder in place.
    EXPECT_TRUE(std::filesystem::is_directory(nested));
}

TEST(BaseFolderRule, FileInTheWayIsNamedWithTheSystemsReason) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "plain", {'x'});
    // The file is the target itself, its direct parent, then a parent two levels up. The message
    // must give the full path asked for, not the level at which creation stopped. The cause must
    // be the same in all three, although a plain mkdir on an existing file reports that it exists.
    for (const std::string& blocked : {dir / "plain", dir / "plain/sub", dir / "plain/sub/deeper"}) {
        SCOPED_TRACE(blocked);
        try {
            MakeBaseFolder(blocked);
            ADD_FAILURE() << "made";
        } catch (const ECreateFolderError& e) {
            EXPECT_EQ(e.Message(), "Cannot create folder " + blocked);
            EXPECT_EQ(e.Cause(), "Not a directory");
        }
    }
}

}  // namespace
}  // namespace kelvane
