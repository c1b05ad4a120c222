// tovik-cli on a setup file with bad sectors, given to it by a preloaded shim
// that fails reads of chosen ranges with EIO: the repair goes on around them,
// and every entry away from the bad sectors comes out whole.
#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;
using test::ShellQuote;

// Text that deflate shrinks only to about half, so the entry's data spans
// many sectors.
Bytes NumberText(size_t lines) {
    std::string text;
    uint32_t x = 2024;
    for (size_t i = 0; i < lines; ++i) {
        x = x * 1103515245 + 12345;
        text += std::to_string(x >> 8) + (i % 7 == 0 ? "\n" : " ");
    }
    return test::ToBytes(text);
}

struct EntryData {
    int64_t start;
    int64_t size;
};

// Where python3's zipfile finds the stored bytes of `name`.
EntryData FindEntryData(const std::string& archive, const std::string& name) {
    const char* const code = R"(
import sys, zipfile, struct
info = zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2])
with open(sys.argv[1], 'rb') as f:
    f.seek(info.header_offset + 26)
    name_length, extra_length = struct.unpack('<HH', f.read(4))
print(info.header_offset + 30 + name_length + extra_length, info.compress_size)
)";
    std::string output;
    EXPECT_EQ(test::RunPython(code, {archive, name}, &output), 0) << output;
    EntryData data{};
    std::istringstream(output) >> data.start >> data.size;
    return data;
}

TEST(UnreadableSource, EntriesAwayFromTheBadSectorsRepairWhole) {
    TempDir dir;
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"stored-1.bin", test::PatternBytes(20000)},
        {"deflated-1.txt", NumberText(3000)},
        {"damaged.txt", NumberText(20000)},
        {"stored-2.bin", test::PatternBytes(70000)},
        {"deflated-2.txt", NumberText(5000)},
    };
    for (const auto& [name, bytes] : files) test::WriteFileBytes(dir / name, bytes);
    const std::string cd = "cd " + ShellQuote(dir.Path().string()) + " && ";
    ASSERT_EQ(test::RunCommand(cd + "zip -q -X -0 setup.zip stored-1.bin && zip -q -X setup.zip deflated-1.txt "
                                    "damaged.txt && zip -q -X -0 setup.zip stored-2.bin && "
                                    "zip -q -X setup.zip deflated-2.txt"),
              0);
    const std::string source = dir / "setup.zip";
    const Bytes original = test::ReadFileBytes(source);

    // Two sectors in the middle of the damaged entry's data.
    const EntryData data = FindEntryData(source, "damaged.txt");
    ASSERT_GT(data.size, 8192);
    const int64_t badStart = (data.start + data.size / 2) / 512 * 512;
    const int64_t badEnd = badStart + 1024;
    const std::string target = dir / "fixed.zip";
    std::string output;
    const int status = test::RunCommand(
        "KELVANE_UNREADABLE_FILE=" + ShellQuote(source) + " KELVANE_UNREADABLE_RANGES=" + std::to_string(badStart) +
            "-" + std::to_string(badEnd) + " LD_PRELOAD=" + ShellQuote(UNREADABLE_SHIM) + " " + TOVIK_CLI + " " +
            ShellQuote(source) + " " + ShellQuote(target) + " </dev/null",
        &output);
    ASSERT_EQ(status, 3) << output;  // written, but one entry is damaged
    // Told once, with its offsets; the damaged entry keeps its stored CRC, so
    // every tool sees the damage, and the summary names it.
    const std::string told = "Unreadable bytes at offsets " + std::to_string(badStart) + "-" +
                             std::to_string(badEnd - 1) + " (1024 bytes), read as zeros.\n";
    EXPECT_EQ(test::FindAll(test::ToBytes(output), test::ToBytes(told)).size(), 1u) << output;
    EXPECT_EQ(output.find("Fix the incorrect CRC"), std::string::npos) << output;
    EXPECT_NE(output.find("touches unreadable bytes, read as zeros"), std::string::npos) << output;
    EXPECT_NE(output.find("5 entries: 4 intact, 1 with unreadable bytes"), std::string::npos) << output;

    // The damaged entry's data went out with exactly the bad sectors zeroed.
    Bytes zeroed(original.begin() + data.start, original.begin() + data.start + data.size);
    std::fill(zeroed.begin() + (badStart - data.start), zeroed.begin() + (badEnd - data.start), 0);
    EXPECT_EQ(test::FindAll(test::ReadFileBytes(target), zeroed).size(), 1u);

    std::string names;
    for (const auto& [name, bytes] : files) {
        if (name != "damaged.txt") names += " " + name;
    }
    EXPECT_EQ(test::RunCommand("unzip -t " + ShellQuote(target) + names, &output), 0) << output;
}

}  // namespace
}  // namespace kelvane
