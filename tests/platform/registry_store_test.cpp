/*
 * Checks a store of keys and values kept as text in the registry export syntax, first as a tree in
 * memory and then as a file. Text is parsed into a tree that can be searched, changed and turned
 * back into text. On a file, an update hands the current tree to a callback and writes back what
 * the callback leaves, while a read gives a tree to look at. The file is the state that all users
 * of a store share, so the tests prepare it by hand, update it, and then compare its text or read
 * it again, once with several processes writing together.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/exceptions.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

using test::TempDir;

void WriteText(const std::string& name, const std::string& text) { test::WriteFileBytes(name, test::ToBytes(text)); }

// A store as another program (or a person with an editor) left it: keys and
// value types this program does not use, a comment, a line that is not the
// syntax, CR LF line ends, a multi-line binary value.
const char* const kForeignStore =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[Software\\Tovik\\SFX]\r\n"
    "\"Overwrite\"=dword:00000002\r\n"
    "\r\n"
    "[Software\\Tovik\\Misc]\r\n"
    "; kept by hand\r\n"
    "\"Blob\"=hex:01,02,03,\\\r\n"
    "  04,05\r\n"
    "\"ChkText\"=\"1\"\r\n"
    "this line is not in the syntax\r\n"
    "@=\"default value\"\r\n";

TEST(RegistryTree, ReadsStringsDwordsAndOtherTypes) {
    const TRegistryTree tree = TRegistryTree::Parse(kForeignStore);
    const TRegistryValue* overwrite = tree.Find("Software\\Tovik\\SFX", "Overwrite");
    // Find returns null for no match, so each pointer is asserted before it is used; a failed
    // ASSERT leaves the test.
    ASSERT_NE(overwrite, nullptr);
    EXPECT_EQ(overwrite->type, TRegistryValue::TType::kDword);
    EXPECT_EQ(overwrite->dword, 2u);
    // Keys and value names compare ignoring the case of a-z.
    const TRegistryValue* chkText = tree.Find("SOFTWARE\\tovik\\misc", "chktext");
    ASSERT_NE(chkText, nullptr);
    EXPECT_EQ(chkText->type, TRegistryValue::TType::kString);
    EXPECT_EQ(chkText->text, "1");
    const TRegistryValue* blob = tree.Find("Software\\Tovik\\Misc", "Blob");
    ASSERT_NE(blob, nullptr);
    // The hex value spans two lines and is found by its name, but is only classed as kOther.
    EXPECT_EQ(blob->type, TRegistryValue::TType::kOther);
    // The value written as @ has the empty string as its name. It stands after the line that is
    // not in the syntax, so finding it also shows that parsing goes on past such a line.
    const TRegistryValue* unnamed = tree.Find("Software\\Tovik\\Misc", "");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->text, "default value");
    EXPECT_EQ(tree.Find("Software\\Tovik\\Misc", "Missing"), nullptr);
    EXPECT_EQ(tree.Find("Software\\Other", "ChkText"), nullptr);
}

TEST(RegistryTree, WritesTheExportSyntaxAndReadsItBack) {
    TRegistryTree tree;
    tree.SetString("Software\\Tovik\\Misc", "TempDir", "/tmp/a \"quoted\" \\ folder/ä");
    // Above the largest signed 32-bit number, so a signed conversion on the way out or back would
    // show. It is written as eight lower-case hex digits.
    tree.SetDword("Software\\Tovik\\Misc", "OpenFilterIndex", 0xFFFFFFFEu);
    tree.CreateKey("Software\\Tovik\\Empty");
    const std::string text = tree.Serialize();
    // Keys and values come in the order they were set, with a blank line before each key. In the
    // text a quote and a backslash each gain a backslash, while ä passes as it is. A key without
    // values is still written, as its bare heading.
    EXPECT_EQ(text,
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[Software\\Tovik\\Misc]\n"
              "\"TempDir\"=\"/tmp/a \\\"quoted\\\" \\\\ folder/ä\"\n"
              "\"OpenFilterIndex\"=dword:fffffffe\n"
              "\n"
              "[Software\\Tovik\\Empty]\n");
    const TRegistryTree back = TRegistryTree::Parse(text);
    EXPECT_EQ(back.Find("Software\\Tovik\\Misc", "TempDir")->text, "/tmp/a \"quoted\" \\ folder/ä");
    EXPECT_EQ(back.Find("Software\\Tovik\\Misc", "OpenFilterIndex")->dword, 0xFFFFFFFEu);
    EXPECT_TRUE(back.HasKey("software\\tovik\\empty"));
}

// A change rewrites one value; every other line the file held survives, in
// its place.
TEST(RegistryStore, UpdateKeepsWhatItDoesNotKnow) {
    TempDir dir;
    const TRegistryStore store(dir / "registry.reg");
    WriteText(store.FileName(), kForeignStore);
    // One value exists and one is new: ChkText must change where it stands, and SaveFilterIndex
    // must be added at the end of its key.
    store.Update([](TRegistryTree& tree) {
        tree.SetString("Software\\Tovik\\Misc", "ChkText", "0");
        tree.SetDword("Software\\Tovik\\Misc", "SaveFilterIndex", 2);
    });
    // The whole text is compared, so a moved or lost line would show. Line ends are the one thing
    // made uniform: CR LF comes back as LF, also inside the two-line hex value.
    EXPECT_EQ(test::ReadFileText(store.FileName()),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[Software\\Tovik\\SFX]\n"
              "\"Overwrite\"=dword:00000002\n"
              "\n"
              "[Software\\Tovik\\Misc]\n"
              "; kept by hand\n"
              "\"Blob\"=hex:01,02,03,\\\n"
              "  04,05\n"
              "\"ChkText\"=\"0\"\n"
              "this line is not in the syntax\n"
              "@=\"default value\"\n"
              "\"SaveFilterIndex\"=dword:00000002\n");
}

TEST(RegistryStore, GarbageIsKeptAndNeverStopsAWrite) {
    TempDir dir;
    const TRegistryStore store(dir / "registry.reg");
    static constexpr char kGarbage[] = "\x00\x01PK\x03\x04[\n\"unterminated=\n[Software\\Tovik]\n\"A\"=dword:xyz\n";
    // The length is passed because the text begins with a NUL, at which a string made from the
    // pointer alone would end. The 1 taken off is the terminating NUL that sizeof counts.
    const std::string garbage(kGarbage, sizeof kGarbage - 1);
    WriteText(store.FileName(), garbage);
    store.Update([](TRegistryTree& tree) { tree.SetString("Software\\Tovik", "B", "b"); });
    const TRegistryTree tree = store.Read();
    EXPECT_EQ(tree.Find("Software\\Tovik", "B")->text, "b");
    // The value with a broken DWORD is no value, but its line is still there.
    EXPECT_EQ(tree.Find("Software\\Tovik", "A"), nullptr);
    const std::string text = test::ReadFileText(store.FileName());
    EXPECT_NE(text.find("\"A\"=dword:xyz"), std::string::npos);
    EXPECT_NE(text.find("\"unterminated="), std::string::npos);
}

TEST(RegistryStore, MissingFileReadsEmptyAndIsCreatedWithItsFolder) {
    TempDir dir;
    const TRegistryStore store(dir / "config/Tovik/registry.reg");
    // An absent file reads as a tree without keys, not as an error.
    EXPECT_FALSE(store.Read().HasKey("Software\\Tovik"));
    store.Update([](TRegistryTree& tree) { tree.CreateKey("Software\\Tovik"); });
    EXPECT_TRUE(store.Read().HasKey("Software\\Tovik"));
    // Only the store: no temporary file and no lock file is left behind.
    EXPECT_EQ(test::FileNames(dir.Path() / "config/Tovik"),
              (std::vector<std::string>{"registry.reg"}));
}

// A store that exists but cannot be read is never overwritten: the write
// would lose everything in it.
TEST(RegistryStore, UnreadableStoreIsNotReplaced) {
    TempDir dir;
    const TRegistryStore store(dir / "registry.reg");
    // A directory under the store's name exists but cannot be read as a file, even by root, whom
    // permission bits would not stop.
    std::filesystem::create_directory(store.FileName());
    // Read gives an empty tree here just as for a missing file; only Update tells the two apart,
    // by throwing.
    EXPECT_FALSE(store.Read().HasKey("Software\\Tovik"));
    EXPECT_THROW(store.Update([](TRegistryTree& tree) { tree.CreateKey("Software\\Tovik"); }), EFCreateError);
    EXPECT_TRUE(std::filesystem::is_directory(store.FileName()));
}

// Programs writing at the same moment each keep their values: every change
// is made to the file as the last writer left it.
TEST(RegistryStore, ConcurrentWritersLoseNothing) {
    TempDir dir;
    const TRegistryStore store(dir / "registry.reg");
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 25;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kValuesEach; ++i) {
                // Each writer has a key of its own, so the writers clash only over the file. If an
                // update worked on a tree read before another writer finished, that writer's value
                // would be gone from the result.
                store.Update([&](TRegistryTree& tree) {
                    tree.SetDword("Software\\Writer" + std::to_string(writer), "V" + std::to_string(i),
                                  static_cast<uint32_t>(i));
                });
            }
            // Without this the child would go on with the outer loop and fork writers of its own.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Read once all children are waited for, so no write is under way. All 4 × 25 = 100 values
    // must be there.
    const TRegistryTree tree = store.Read();
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int i = 0; i < kValuesEach; ++i) {
            const TRegistryValue* value = tree.Find("Software\\Writer" + std::to_string(writer), "V" + std::to_string(i));
            ASSERT_NE(value, nullptr) << "writer " << writer << " value " << i;
            EXPECT_EQ(value->dword, static_cast<uint32_t>(i));
        }
    }
}

TEST(RegistryStore, UserStoreFollowsXdgConfigHome) {
    const char* savedConfig = getenv("XDG_CONFIG_HOME");
    // Copied before the setenv calls, which may invalidate what getenv pointed to.
    const std::string restoreConfig = savedConfig != nullptr ? savedConfig : "";
    const char* savedHome = getenv("HOME");
    const std::string restoreHome = savedHome != nullptr ? savedHome : "";
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
    EXPECT_EQ(TRegistryStore::UserStoreFile(), "/elsewhere/Tovik/registry.reg");
    // Set but empty counts as not set, and the path falls back to .config under HOME.
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(TRegistryStore::UserStoreFile(), "/home/someone/.config/Tovik/registry.reg");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TRegistryStore::UserStoreFile(), "/home/someone/.config/Tovik/registry.reg");
    setenv("HOME", restoreHome.c_str(), 1);
    // If the variable was not set at first, the unsetenv above has already restored that. The old
    // pointer is only compared with null here, not read.
    if (savedConfig != nullptr) setenv("XDG_CONFIG_HOME", restoreConfig.c_str(), 1);
}

}  // namespace
}  // namespace kelvane
