// CRC correction during the repair: wrong CRC-32 values in every place they
// are stored get the value of the entry's data, and nothing else changes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <new>
#include <utility>

#include "platform/events.h"
#include "support/deflate_tools.h"
#include "support/repair_run.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

std::string Hex8(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

Bytes Le32(uint32_t v) {
    Bytes b;
    test::PutLe32(b, v);
    return b;
}

// Replaces the first or the last occurrence of `from` (a CRC in the local
// header, the descriptor or the directory) by `to`.
void ReplaceOne(Bytes& bytes, const Bytes& from, const Bytes& to, bool last) {
    const std::vector<size_t> places = test::FindAll(bytes, from);
    ASSERT_FALSE(places.empty());
    std::copy(to.begin(), to.end(), bytes.begin() + static_cast<ptrdiff_t>(last ? places.back() : places.front()));
}

const char* const kWriter = R"(
import sys, zipfile, io
out, streamed = sys.argv[1], sys.argv[2] == 'streamed'
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): pass
with open(out, 'wb') as f:
    with zipfile.ZipFile(Unseekable(f) if streamed else f, 'w') as z:
        z.writestr('text.txt', 'some text that deflates ' * 200, zipfile.ZIP_DEFLATED)
        z.writestr('raw.dat', bytes(range(256)) * 8, zipfile.ZIP_STORED)
)";

// One copy of a CRC written wrong, the others right: the header is at fault,
// and the value of the data goes everywhere. Without a descriptor the local
// header's copy is the wrong one; with one, the directory's, which the
// header's zeros take before the descriptor is read.
TEST(CrcFix, CrcItsCopiesDisagreeOnIsCorrectedEverywhere) {
    const Bytes text = test::ToBytes([] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "some text that deflates ";
        return s;
    }());
    Bytes raw;
    for (int i = 0; i < 8; ++i) {
        for (int b = 0; b < 256; ++b) raw.push_back(static_cast<uint8_t>(b));
    }
    const uint32_t textCrc = test::ZlibCrc32(text);
    const uint32_t rawCrc = test::ZlibCrc32(raw);
    for (const char* variant : {"plain", "streamed"}) {
        SCOPED_TRACE(variant);
        TempDir dir;
        TempDir temp;
        ASSERT_EQ(test::RunPython(kWriter, {dir / "good.zip", variant}), 0);
        Bytes damaged = test::ReadFileBytes(dir / "good.zip");
        const bool streamed = std::string(variant) == "streamed";
        ReplaceOne(damaged, Le32(textCrc), Le32(0x12345678), streamed);
        ReplaceOne(damaged, Le32(rawCrc), Le32(0xABCD), streamed);
        test::WriteFileBytes(dir / "damaged.zip", damaged);
        ASSERT_FALSE(test::UnzipTestPasses(dir / "damaged.zip"));

        TSetting options = test::BareOptions();
        options.CrossRef = true;
        options.FixCRC = true;
        options.TempDir = temp.Path().string();
        const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", options);
        EXPECT_TRUE(run.result);
        std::string output;
        EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip", &output)) << output;
        const Bytes fixed = test::ReadFileBytes(dir / "fixed.zip");
        const size_t places = std::string(variant) == "streamed" ? 3 : 2;  // local header, descriptor, directory
        EXPECT_EQ(test::FindAll(fixed, Le32(textCrc)).size(), places);
        EXPECT_EQ(test::FindAll(fixed, Le32(rawCrc)).size(), places);
        const std::vector<std::string> fixes = {"Fix the incorrect CRC: 12345678->" + Hex8(textCrc),
                                                "Fix the incorrect CRC: 0000ABCD->" + Hex8(rawCrc)};
        std::vector<std::string> logged;
        for (const auto& line : run.log) {
            if (line.rfind("Fix the", 0) == 0) logged.push_back(line);
        }
        EXPECT_EQ(logged, fixes);
        EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));

        // Once right, a second repair finds nothing to fix.
        const auto again = test::RunRepair(dir / "fixed.zip", dir / "again.zip", options);
        for (const auto& line : again.log) EXPECT_EQ(line.rfind("Fix the", 0), std::string::npos) << line;
    }
}

// Encrypted entries are never verified; an entry cut off by the end of the
// file is verified over the zeros that stand for its missing tail.
TEST(CrcFix, EncryptedKeepsItsCrcAndCutEntryIsCheckedOverZeros) {
    test::LocalEntry secret = test::StoredEntry("secret", Bytes(40, 7));
    secret.flag = 1;
    secret.crc = 0xDEADBEEF;
    test::LocalEntry cut = test::StoredEntry("cut", test::ToBytes("0123456789"));
    Bytes file = test::LocalEntryBytes(secret);
    const Bytes cutBytes = test::LocalEntryBytes(cut);
    test::PutBytes(file, Bytes(cutBytes.begin(), cutBytes.end() - 4));
    TempDir dir;
    test::WriteFileBytes(dir / "damaged.zip", file);
    TSetting options = test::BareOptions();
    options.FixCRC = true;
    options.TempDir = dir.Path().string();
    const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", options);
    const Bytes expectedTail = {'0', '1', '2', '3', '4', '5', 0, 0, 0, 0};
    const std::vector<std::string> fixes = {"Fix the incorrect CRC: " + Hex8(cut.crc) + "->" +
                                            Hex8(test::ZlibCrc32(expectedTail))};
    std::vector<std::string> logged;
    for (const auto& line : run.log) {
        if (line.rfind("Fix the", 0) == 0) logged.push_back(line);
    }
    EXPECT_EQ(logged, fixes);
    EXPECT_EQ(test::FindAll(test::ReadFileBytes(dir / "fixed.zip"), Le32(0xDEADBEEF)).size(), 2u);
}

// The whole log of a run with every kind of line the pass writes for its
// entries: an entry that needs nothing, one whose CRC is fixed, and a header
// cut off by the end of the file.
TEST(RepairLog, CompleteRunLineByLine) {
    const test::LocalEntry empty = test::StoredEntry("empty.txt", {});
    test::LocalEntry data = test::StoredEntry("data.txt", test::ToBytes("some data"));
    const uint32_t rightCrc = data.crc;
    data.crc = 0xDEADBEEF;
    Bytes file = test::ToBytes("junk");
    test::PutBytes(file, test::LocalEntryBytes(empty));
    test::PutBytes(file, test::LocalEntryBytes(data));
    const Bytes third = test::LocalHeaderBytes(test::StoredEntry("third.txt", {}));
    test::PutBytes(file, Bytes(third.begin(), third.begin() + 12));
    TempDir dir;
    test::WriteFileBytes(dir / "damaged.zip", file);

    TSetting options = test::BareOptions();
    options.CrossRef = true;
    options.FixCRC = true;
    options.TempDir = dir.Path();
    const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", options);
    const std::string separator(56, '-');
    const std::vector<std::string> expected = {
        "Collect central header informations...",
        separator,
        "Start processing file (No.1) ....",
        "Collect defail information.",
        "File Name: empty.txt",
        "Compressed Size: 0",
        "Uncompressed Size: 0",
        "Finish processing file (No.1).",
        separator,
        "Start processing file (No.2) ....",
        "Collect defail information.",
        "File Name: data.txt",
        "Compressed Size: 9",
        "Uncompressed Size: 9",
        "Fix the incorrect CRC: DEADBEEF->" + Hex8(rightCrc),
        "Finish processing file (No.2).",
        separator,
        "Start processing file (No.3) ....",
        "Collect defail information.",
        "Local header is corrupted, stop repairing the current file.",
        separator,
        "Write central directory structure",
    };
    EXPECT_EQ(run.log, expected);
    EXPECT_TRUE(run.result);
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip"));
}

// Every entry would fail its check in an unusable temporary folder: the pass
// says so before it writes anything, and leaves nothing behind.
TEST(RepairLog, UnusableTempFolderFailsThePassAtOnce) {
    TempDir dir;
    test::WriteFileBytes(dir / "damaged.zip", test::LocalEntryBytes(test::StoredEntry("a.txt", test::ToBytes("a"))));
    TSetting options = test::BareOptions();
    options.FixCRC = true;
    options.TempDir = dir / "no-such-folder";
    const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", options);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.errors, std::vector<std::string>{"Cannot open file " + (dir / "no-such-folder")});
    EXPECT_EQ(test::FileNames(dir.Path()), std::vector<std::string>{"damaged.zip"});

    options.FixCRC = false;  // the folder is not needed then
    EXPECT_TRUE(test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", options).result);
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// A stream that ends before its final block, however many bytes it gave,
// proves nothing about the stored CRC: it stays, and python and unzip still
// see the truncation.
TEST(CrcFix, StreamCutBeforeItsFinalBlockIsNotVerified) {
    const Bytes text = test::PatternBytes(600'000);
    const Bytes whole = test::ZlibDeflate(text, 1, Z_DEFAULT_STRATEGY);
    struct Case {
        const char* name;
        uint32_t declaredSize;  // what the header says the data unpacks to
    };
    const Case cases[] = {{"DeclaredSizeNotReached", static_cast<uint32_t>(text.size())},
                          {"DeclaredSizeReachedEarly", 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LocalEntry cut;
        cut.name = "cut.bin";
        cut.method = 8;
        cut.data = Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() / 2));
        cut.crc = test::ZlibCrc32(text);
        cut.compressedSize = static_cast<uint32_t>(cut.data.size());
        cut.uncompressedSize = c.declaredSize;
        TempDir dir;
        test::WriteFileBytes(dir / "damaged.zip", test::LocalEntryBytes(cut));
        TSetting options = test::BareOptions();
        options.FixCRC = true;
        options.TempDir = dir.Path().string();
        const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", options);
        EXPECT_TRUE(run.result);
        for (const auto& line : run.log) EXPECT_EQ(line.rfind("Fix the", 0), std::string::npos) << line;
        EXPECT_EQ(test::FindAll(test::ReadFileBytes(dir / "fixed.zip"), Le32(cut.crc)).size(), 2u);
    }
}

// A small stored entry, then a large deflated one with a wrong CRC whose
// check is interrupted: `interrupt` runs at the check's first tick once the
// small entry is done. Every tick handles events here, on any machine.
class InterruptedCheck : public ::testing::Test {
protected:
    test::RepairRun Run(const std::function<void(TRepairHost&)>& interrupt) {
        const Bytes zeros(16 << 20, 0);  // decoded in many writes, each a tick of the check
        test::LocalEntry big;
        big.name = "zeros.bin";
        big.method = 8;
        big.data = test::ZlibDeflate(zeros, 1, Z_DEFAULT_STRATEGY);
        big.crc = 0x1234;  // wrong: a finished check would correct it
        big.compressedSize = static_cast<uint32_t>(big.data.size());
        big.uncompressedSize = static_cast<uint32_t>(zeros.size());
        const test::LocalEntry small = test::StoredEntry("small.txt", test::ToBytes("found before the Stop"));
        test::WriteFileBytes(dir / "damaged.zip",
                             test::Concat(test::LocalEntryBytes(small), test::LocalEntryBytes(big)));

        TRepairHost* running = nullptr;
        SetProcessEventsHook([&] {
            if (running == nullptr) return;
            const auto& lines = static_cast<TRepairLogLines*>(running->RepairLog)->Lines();
            if (std::find(lines.begin(), lines.end(), "Finish processing file (No.1).") != lines.end()) {
                TRepairHost& host = *std::exchange(running, nullptr);
                interrupt(host);
            }
        });
        TSetting options = test::BareOptions();
        options.FixCRC = true;
        options.TempDir = dir.Path().string();
        return test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", options,
                               [&](TRepairHost& host, int, int) { running = &host; });
    }

    void TearDown() override {
        SetEventsInterval(usualInterval);
        SetProcessEventsHook({});
    }

    TempDir dir;
    std::chrono::milliseconds usualInterval = SetEventsInterval(std::chrono::milliseconds(0));
};

// A Stop while a large entry is being checked ends the check at once: the
// stored CRC stands, the entry the Stop met is left out, and the pass winds up.
TEST_F(InterruptedCheck, StopEndsIt) {
    const auto run = Run([](TRepairHost& host) { host.RepairRunning.store(false); });
    EXPECT_TRUE(run.result);
    for (const auto& line : run.log) EXPECT_EQ(line.rfind("Fix the", 0), std::string::npos) << line;
    // The entry the Stop met is left out whole; the one before it stays.
    EXPECT_EQ(std::find(run.log.begin(), run.log.end(), "Finish processing file (No.2)."), run.log.end());
    std::string output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip", &output)) << output;
    EXPECT_NE(output.find("small.txt"), std::string::npos);
    EXPECT_EQ(output.find("zeros.bin"), std::string::npos);
}

// Memory running out is not the entry's fault: the repair fails with it and
// leaves no output, instead of going on without the entry as if damaged.
TEST_F(InterruptedCheck, OutOfMemoryFailsTheRepair) {
    const auto run = Run([](TRepairHost&) { throw std::bad_alloc(); });
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.errors, std::vector<std::string>{"Out of memory"});
    EXPECT_FALSE(std::filesystem::exists(dir / "fixed.zip"));
}

}  // namespace
}  // namespace kelvane
