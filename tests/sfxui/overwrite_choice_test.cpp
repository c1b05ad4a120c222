// The self-extractor's stored overwrite choice, read from and written to
// store files in the registry export syntax, beside the repair program's
// options.
#include <gtest/gtest.h>

#include <ostream>

#include "sfxui/overwrite_choice.h"
#include "support/case_table.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::ToBytes;
using test::WriteFileBytes;

// Checks how the stored overwrite choice is loaded and saved, using registry files in a temporary
// folder. The table writes a file by hand and compares what LoadOverwriteChoice makes of it; the
// single tests save through SaveOverwriteChoice, compare the whole file and read it back. A
// missing or unusable value loads as checked.
constexpr const char* kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
// The store writes plain line ends.
constexpr const char* kWrittenHeader = "Windows Registry Editor Version 5.00\n\n";

std::string FileText(const std::string& name) {
    const test::Bytes bytes = ReadFileBytes(name);
    return {bytes.begin(), bytes.end()};
}

struct StoredCase {
    const char* name;
    const char* sfxKeyLines;  // nullptr: no "SFX" key at all
    bool checked;
    friend void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }
};

class StoredOverwrite : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredOverwrite, ReadsAsTheCheckBoxState) {
    const StoredCase& c = GetParam();
    TempDir dir;
    const std::string file = dir / "registry.reg";
    std::string text = kHeader;
    // Two kinds of absence are kept apart: nullptr leaves the header alone in the file, while ""
    // writes the key with no value under it.
    if (c.sfxKeyLines != nullptr) text += std::string("[Software\\Tovik\\SFX]\r\n") + c.sfxKeyLines;
    WriteFileBytes(file, ToBytes(text));
    // The store is built anew from the path here and again below, so the second one sees what the
    // first left in the file.
    EXPECT_EQ(LoadOverwriteChoice(TRegistryStore(file)), c.checked);
    // Reading creates the key when it is missing.
    EXPECT_TRUE(TRegistryStore(file).Read().HasKey(kSfxKey));
}

// What unchecks the box is a zero, as a string or a dword: "+0" is read as 0, "-7" is a number
// other than 0. Text that is no number, an empty string and a hex value fall back to checked.
INSTANTIATE_TEST_SUITE_P(
    Values, StoredOverwrite,
    ::testing::Values(StoredCase{"no_key_means_checked", nullptr, true},
                      StoredCase{"no_value_means_checked", "", true},
                      StoredCase{"string_zero_unchecks", "\"Overwrite\"=\"0\"\r\n", false},
                      StoredCase{"string_one_checks", "\"Overwrite\"=\"1\"\r\n", true},
                      StoredCase{"any_other_number_checks", "\"Overwrite\"=\"-7\"\r\n", true},
                      StoredCase{"signed_zero_unchecks", "\"Overwrite\"=\"+0\"\r\n", false},
                      StoredCase{"string_not_a_number_is_the_default", "\"Overwrite\"=\"no\"\r\n", true},
                      StoredCase{"empty_string_is_the_default", "\"Overwrite\"=\"\"\r\n", true},
                      StoredCase{"dword_zero_unchecks", "\"Overwrite\"=dword:00000000\r\n", false},
                      StoredCase{"dword_not_zero_checks", "\"Overwrite\"=dword:00000002\r\n", true},
                      StoredCase{"name_in_other_case", "\"OVERWRITE\"=\"0\"\r\n", false},
                      StoredCase{"other_type_is_the_default", "\"Overwrite\"=hex:00\r\n", true}),
    test::RowName());

TEST(StoredOverwrite, WrittenAsAStringBesideTheRepairProgramsOptions) {
    TempDir dir;
    const std::string file = dir / "registry.reg";
    // The old value is a dword, so saving has to change its type as well as its number. The Misc
    // key is there to show that a neighbour survives.
    WriteFileBytes(file, ToBytes(std::string(kWrittenHeader) +
                                 "[Software\\Tovik\\Misc]\n\"FixCRC\"=\"0\"\n\n"
                                 "[Software\\Tovik\\SFX]\n\"Overwrite\"=dword:00000001\n"));
    const TRegistryStore store(file);
    SaveOverwriteChoice(store, false);
    // Comparing the whole text also pins the line ends, the blank line between keys and the
    // untouched FixCRC value; dword:00000001 has become "0".
    EXPECT_EQ(FileText(file), std::string(kWrittenHeader) +
                                  "[Software\\Tovik\\Misc]\n\"FixCRC\"=\"0\"\n\n"
                                  "[Software\\Tovik\\SFX]\n\"Overwrite\"=\"0\"\n");
    EXPECT_FALSE(LoadOverwriteChoice(store));
    SaveOverwriteChoice(store, true);
    EXPECT_TRUE(LoadOverwriteChoice(store));
}

TEST(StoredOverwrite, AStoreThatCannotBeWrittenStillReadsTheDefault) {
    TempDir dir;
    // A file where the store's folder belongs: nothing can be created below it.
    WriteFileBytes(dir / "Tovik", ToBytes("not a folder"));
    // The path runs through a plain file, so neither the folder nor the registry file can be made,
    // and loading has to fall back to the default.
    const TRegistryStore store(dir / "Tovik/registry.reg");
    EXPECT_TRUE(LoadOverwriteChoice(store));
}

}  // namespace
}  // namespace kelvane
