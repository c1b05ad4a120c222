/*
 * Runs LoadSetting and SaveSetting against registry text files in temporary folders, and checks
 * what is read, what is written and what is left alone. Some tests write the file by hand and load
 * it, to show how odd or mistyped data falls back to a field's default; others save and compare
 * the file's text or its parsed tree. Saving merges into the values already stored, so it depends
 * on what the file held before. The last test forks a writer to show that a load running beside a
 * save sees one complete state.
 */
#include "repairui/setting.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>

#include "engine/file_name_rules.h"
#include "support/case_table.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

using test::TempDir;

// Puts `values`, lines of the form "Name"=data, under the Misc key of a new registry file. The
// header line and the key line come first, as in the files that SaveSetting writes.
void WriteMisc(const std::string& fileName, const std::string& values) {
    test::WriteFileBytes(fileName, test::ToBytes("Windows Registry Editor Version 5.00\n\n[Software\\Tovik\\Misc]\n" +
                                                 values + "\n"));
}

// Loading is not read-only: the test creates neither the Tovik folder nor the file, yet the file
// is there after LoadSetting.
TEST(Setting, FirstRunCreatesTheKeyAndYieldsTheDefaults) {
    TempDir dir;
    const TRegistryStore store(dir / "Tovik/registry.reg");
    const TSetting setting = LoadSetting(store);
    EXPECT_FALSE(setting.ChkText);
    EXPECT_TRUE(setting.TovikStub);
    EXPECT_FALSE(setting.AddPadding);
    EXPECT_TRUE(setting.FixCRC);
    EXPECT_TRUE(setting.OpenFixed);
    EXPECT_TRUE(setting.CrossRef);
    EXPECT_FALSE(setting.RepairGap);
    EXPECT_EQ(setting.TempDir, GetTempDir());
    EXPECT_EQ(setting.OpenFilterIndex, 1);
    EXPECT_EQ(setting.SaveFilterIndex, 1);
    EXPECT_EQ(setting.RescueFolder, "");
    EXPECT_EQ(setting.Threads, 0);
    // Only the parent key is written on a first run; the Misc key and its values wait for the
    // first SaveSetting.
    EXPECT_EQ(test::ReadFileText(store.FileName()), "Windows Registry Editor Version 5.00\n\n[Software\\Tovik]\n");
}

TEST(Setting, SaveWritesEveryValueInOrderWithTheirTypes) {
    TempDir dir;
    const TRegistryStore store(dir / "registry.reg");
    TSetting setting = LoadSetting(store);
    setting.ChkText = true;
    setting.AddPadding = true;
    setting.TempDir = "/var/tmp/";
    setting.OpenFilterIndex = 3;
    // A negative index goes through the unsigned dword as two's complement: -1 is written as
    // ffffffff and must come back as -1.
    setting.SaveFilterIndex = -1;
    setting.RescueFolder = "/home/ann/rescued";
    setting.Threads = 3;
    SaveSetting(store, setting);
    // Comparing the whole text fixes the order of the values as well as their types: Booleans are
    // the strings "0" and "1", numbers are dwords.
    EXPECT_EQ(test::ReadFileText(store.FileName()),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[Software\\Tovik]\n"
              "\n"
              "[Software\\Tovik\\Misc]\n"
              "\"ChkText\"=\"1\"\n"
              "\"TovikStub\"=\"1\"\n"
              "\"AddPadding\"=\"1\"\n"
              "\"FixCRC\"=\"1\"\n"
              "\"CrossRef\"=\"1\"\n"
              "\"RepairGap\"=\"0\"\n"
              "\"OpenFixed\"=\"1\"\n"
              "\"TempDir\"=\"/var/tmp/\"\n"
              "\"OpenFilterIndex\"=dword:00000003\n"
              "\"SaveFilterIndex\"=dword:ffffffff\n"
              "\"RescueFolder\"=\"/home/ann/rescued\"\n"
              "\"Threads\"=dword:00000003\n");
    const TSetting back = LoadSetting(store);
    EXPECT_TRUE(back.ChkText);
    EXPECT_TRUE(back.AddPadding);
    EXPECT_FALSE(back.RepairGap);
    EXPECT_EQ(back.TempDir, "/var/tmp/");
    EXPECT_EQ(back.OpenFilterIndex, 3);
    EXPECT_EQ(back.SaveFilterIndex, -1);
    EXPECT_EQ(back.RescueFolder, "/home/ann/rescued");
    EXPECT_EQ(back.Threads, 3);
}

// A thread count no one could mean (negative, or past the spin box's
// range) reads as the default, one thread a core.
TEST(Setting, ThreadsOutOfRangeReadAsAutomatic) {
    // The upper bound is inclusive: hex 100 is 256 and reads as kMaxThreads, while hex 101 (257)
    // gives 0 rather than being clamped. The dword ffffffff counts as negative, and a string
    // holding a decimal number is accepted like a dword.
    const std::pair<const char*, int32_t> rows[] = {
        {"dword:00000000", 0}, {"dword:00000008", 8}, {"\"16\"", 16}, {"dword:00000100", kMaxThreads},
        {"dword:00000101", 0}, {"dword:ffffffff", 0}, {"\"many\"", 0},
    };
    for (const auto& [stored, threads] : rows) {
        SCOPED_TRACE(stored);
        TempDir dir;
        const TRegistryStore store(dir / "registry.reg");
        WriteMisc(store.FileName(), std::string("\"Threads\"=") + stored);
        EXPECT_EQ(LoadSetting(store).Threads, threads);
    }
}

// One stored value, and what each field it may belong to reads from it.
struct ReadCase {
    const char* name;
    const char* stored;  // the data after `"Value"=`
    bool asFixCRC;       // default true
    bool asRepairGap;    // default false
    int32_t asOpenFilterIndex;  // default 1
    const char* asTempDir;      // nullptr: the default folder
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class SettingRead : public ::testing::TestWithParam<ReadCase> {};

// The same data is stored under four names, so a single load shows how a Boolean with default
// true, one with default false, a number and a text each interpret it.
TEST_P(SettingRead, ValueReadsAsEachField) {
    const ReadCase& c = GetParam();
    TempDir dir;
    const TRegistryStore store(dir / "registry.reg");
    std::string values;
    for (const char* name : {"FixCRC", "RepairGap", "OpenFilterIndex", "TempDir"}) {
        values += std::string("\"") + name + "\"=" + c.stored + "\n";
    }
    WriteMisc(store.FileName(), values);
    const TSetting setting = LoadSetting(store);
    EXPECT_EQ(setting.FixCRC, c.asFixCRC);
    EXPECT_EQ(setting.RepairGap, c.asRepairGap);
    EXPECT_EQ(setting.OpenFilterIndex, c.asOpenFilterIndex);
    EXPECT_EQ(setting.TempDir, c.asTempDir != nullptr ? c.asTempDir : GetTempDir());
    // Values it did not store are their defaults.
    EXPECT_TRUE(setting.TovikStub);
    EXPECT_EQ(setting.SaveFilterIndex, 1);
}

// A Boolean is true for a nonzero number, -7 included; data that is no number gives the field's
// own default, so "yes" reads as true for FixCRC and false for RepairGap. "4294967296" is 2 to the
// 32nd, one past what 32 bits hold, and is refused, not cut down to 0. A trailing blank spoils "3
// " as a number, but the text field keeps it as it is. A dword read as text becomes signed
// decimal, so ffffffff gives "-1". The hex types fit no field, and each takes its default.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingRead,
    ::testing::Values(ReadCase{"StringZero", "\"0\"", false, false, 0, "0"},
                      ReadCase{"StringOne", "\"1\"", true, true, 1, "1"},
                      ReadCase{"StringTwo", "\"2\"", true, true, 2, "2"},
                      ReadCase{"StringNegative", "\"-7\"", true, true, -7, "-7"},
                      ReadCase{"StringNotANumber", "\"yes\"", true, false, 1, "yes"},
                      ReadCase{"StringWithBlank", "\"3 \"", true, false, 1, "3 "},
                      ReadCase{"StringTooLarge", "\"4294967296\"", true, false, 1, "4294967296"},
                      ReadCase{"EmptyString", "\"\"", true, false, 1, ""},
                      ReadCase{"DwordZero", "dword:00000000", false, false, 0, "0"},
                      ReadCase{"DwordFive", "dword:00000005", true, true, 5, "5"},
                      ReadCase{"DwordAllOnes", "dword:ffffffff", true, true, -1, "-1"},
                      ReadCase{"OtherType", "hex:01,00,00,00", true, false, 1, nullptr},
                      ReadCase{"ExpandString", "hex(2):41,00,00,00", true, false, 1, nullptr}),
    test::RowName());

// A filter index stored as a string stays a string; other values of the
// store, the self-extractor's key among them, are kept.
TEST(Setting, SaveKeepsStringIndexesAndForeignValues) {
    TempDir dir;
    const TRegistryStore store(dir / "registry.reg");
    test::WriteFileBytes(store.FileName(), test::ToBytes("Windows Registry Editor Version 5.00\n"
                                                         "\n"
                                                         "[Software\\Tovik\\SFX]\n"
                                                         "\"Overwrite\"=dword:00000001\n"
                                                         "\n"
                                                         "[Software\\Tovik\\Misc]\n"
                                                         "\"OpenFilterIndex\"=\"3\"\n"
                                                         "\"WindowLeft\"=dword:00000064\n"
                                                         "\"ChkText\"=dword:00000001\n"));
    TSetting setting = LoadSetting(store);
    EXPECT_EQ(setting.OpenFilterIndex, 3);
    EXPECT_TRUE(setting.ChkText);
    // Saves over the existing file, so the checks below tell merging from rewriting: WindowLeft
    // and the SFX key are not part of TSetting and would be lost if the file were built from the
    // setting alone.
    SaveSetting(store, setting);
    const TRegistryTree tree = store.Read();
    const TRegistryValue* index = tree.Find(kSettingKey, "OpenFilterIndex");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->type, TRegistryValue::TType::kString);
    EXPECT_EQ(index->text, "3");
    // SaveFilterIndex was not in the file, so there was no string type to keep and it is created
    // as a dword.
    EXPECT_EQ(tree.Find(kSettingKey, "SaveFilterIndex")->type, TRegistryValue::TType::kDword);
    // A Boolean is always written back as a string.
    EXPECT_EQ(tree.Find(kSettingKey, "ChkText")->type, TRegistryValue::TType::kString);
    EXPECT_EQ(tree.Find(kSettingKey, "WindowLeft")->dword, 100u);
    EXPECT_EQ(tree.Find("Software\\Tovik\\SFX", "Overwrite")->dword, 1u);
}

TEST(Setting, UnreadableStoreLoadsDefaultsAndRefusesToSave) {
    TempDir dir;
    const TRegistryStore store(dir / "registry.reg");
    // A directory in the file's place makes opening it as a file fail, whatever the user's
    // permissions. Loading must still return defaults without throwing, while saving must report
    // the failure to its caller.
    std::filesystem::create_directory(store.FileName());
    const TSetting setting = LoadSetting(store);
    EXPECT_TRUE(setting.FixCRC);
    EXPECT_EQ(setting.OpenFilterIndex, 1);
    EXPECT_ANY_THROW(SaveSetting(store, setting));
}

// Another program (a running wrenlet, a second tovik) saves while this one
// loads: every load sees one whole saving or the other, never a mixture or
// the defaults of a half-written file.
TEST(Setting, LoadingWhileAnotherProcessSaves) {
    TempDir dir;
    const TRegistryStore store(dir / "registry.reg");
    // The two settings differ in TempDir and OpenFilterIndex, and neither has the default index of
    // 1, so a mixed or defaulted read matches neither of them.
    TSetting first;
    first.TempDir = "/first";
    first.OpenFilterIndex = 2;
    TSetting second;
    second.TempDir = "/second";
    second.OpenFilterIndex = 3;
    second.ChkText = true;
    // Saved before the fork, so that even the first load finds a complete file.
    SaveSetting(store, first);
    constexpr int kSavings = 300;
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Starts with `second` because `first` is already stored; alternating makes each saving
        // change the content.
        for (int i = 0; i < kSavings; ++i) SaveSetting(store, i % 2 == 0 ? second : first);
        // Leaves without unwinding: returning from here would destroy the child's copy of `dir`
        // and go on to run the rest of the test program a second time.
        _exit(0);
    }
    int loads = 0;
    for (bool writing = true; writing; ++loads) {
        // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has
        // ended. The load below runs in either case, so the final state is checked once more after
        // the last saving.
        writing = waitpid(writer, nullptr, WNOHANG) == 0;
        const TSetting read = LoadSetting(store);
        const bool isFirst = read.TempDir == "/first" && read.OpenFilterIndex == 2 && !read.ChkText;
        const bool isSecond = read.TempDir == "/second" && read.OpenFilterIndex == 3 && read.ChkText;
        ASSERT_TRUE(isFirst || isSecond) << "load " << loads << " read TempDir '" << read.TempDir << "'";
    }
}

}  // namespace
}  // namespace kelvane
