// Gap recovery: an entry whose local header was destroyed comes back from
// its central record and the bytes between its neighbours.
#include <gtest/gtest.h>

#include <sstream>

#include "support/deflate_tools.h"
#include "support/repair_run.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::LocalEntry;
using test::TempDir;

// The CRC repair stays on even for tests that expect no CRC line in the log, since its silence
// proves nothing when it is off. Only the path is copied into the options, so the caller keeps
// `temp` in scope during the run.
TSetting GapOptions(const TempDir& temp) {
    TSetting options = test::BareOptions();
    options.CrossRef = true;
    options.RepairGap = true;
    options.FixCRC = true;
    options.TempDir = temp.Path().string();
    return options;
}

// The names come in the order of the central directory, which lets the tests check where a
// recovered entry was placed as well as that it exists.
std::vector<std::string> PythonNames(const std::string& archive) {
    std::string out;
    test::RunPython("import sys, zipfile\nprint('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))", {archive}, &out);
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
}

// The log from `first` on, for comparing a run's tail.
std::vector<std::string> From(const std::vector<std::string>& log, const std::string& first) {
    // If `first` was never logged, the result is empty, so callers check the size before they
    // index it.
    const auto at = std::find(log.begin(), log.end(), first);
    return {at, log.end()};
}

struct Maker {
    const char* name;
    // Must leave `abc.zip` with the entries in the order a, b, c and without extra fields in front
    // of the data, because the test finds b as the second local header.
    const char* command;  // run in the folder with a.txt, b.txt and c.txt
};

// Cases print by name in test listings, not as raw bytes.
void PrintTo(const Maker& c, std::ostream* os) { *os << c.name; }

class GapRecoveryTest : public ::testing::TestWithParam<Maker> {};

TEST_P(GapRecoveryTest, EntryWithDestroyedHeaderComesBackLast) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 300; ++i) text += "entry b, line " + std::to_string(i) + "\n";
    test::WriteFileBytes(dir / "a.txt", test::ToBytes("first entry\n"));
    test::WriteFileBytes(dir / "b.txt", test::ToBytes(text));
    test::WriteFileBytes(dir / "c.txt", test::ToBytes("third entry\n"));
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) + " && " + GetParam().command), 0);
    Bytes damaged = test::ReadFileBytes(dir / "abc.zip");
    const size_t b = test::FindAll(damaged, test::ToBytes("PK\3\4"))[1];
    // 30 bytes are the fixed part of a local header and 5 the length of `b.txt`. The data behind
    // them stays intact, so only the name and the sizes have to come from the central record.
    std::fill(damaged.begin() + b, damaged.begin() + b + 30 + 5, 'X');  // header and name
    test::WriteFileBytes(dir / "damaged.zip", damaged);

    TempDir temp;
    const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", GapOptions(temp));
    EXPECT_TRUE(run.result);
    // The gap is handled once c, the entry behind it, has been copied, so b moves from second
    // place to last.
    EXPECT_EQ(PythonNames(dir / "fixed.zip"), (std::vector<std::string>{"a.txt", "c.txt", "b.txt"}));
    std::string output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip", &output)) << output;

    const std::string separator(56, '-');
    const auto bSize = std::to_string(text.size());
    const std::vector<std::string> tail = From(run.log, "Finish processing file (No.2).");
    // Protects the use of `tail[6]` below. A tail of the wrong length still fails, in the
    // comparison with the eleven expected lines.
    ASSERT_GE(tail.size(), 10u);
    const std::vector<std::string> expected = {
        "Finish processing file (No.2).",
        separator,
        "Find gap between two files, processing it...",
        "Try to convert gap into a new file (No.3) ....",
        "Collect defail information.",
        "File Name: b.txt",
        tail[6],  // the compressed size, which depends on the maker
        "Uncompressed Size: " + bSize,
        "Finish processing file (No.3).",
        separator,
        "Write central directory structure",
    };
    EXPECT_EQ(tail, expected);
    // The expected list took this line from the log itself, so the comparison above can't fail on
    // it; its wording is checked here.
    EXPECT_EQ(tail[6].rfind("Compressed Size: ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Makers, GapRecoveryTest,
    ::testing::Values(Maker{"InfoZipDeflated", "zip -q -X abc.zip a.txt b.txt c.txt"},
                      Maker{"InfoZipStored", "zip -q -X -0 abc.zip a.txt b.txt c.txt"},
                      Maker{"PythonDeflated", "python3 -c \"import zipfile; z = zipfile.ZipFile('abc.zip', 'w', "
                                              "zipfile.ZIP_DEFLATED); [z.write(n) for n in ('a.txt', 'b.txt', "
                                              "'c.txt')]; z.close()\""},
                      Maker{"PythonStored", "python3 -c \"import zipfile; z = zipfile.ZipFile('abc.zip', 'w'); "
                                            "[z.write(n) for n in ('a.txt', 'b.txt', 'c.txt')]; z.close()\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Hand-made archives: local entries laid out in order, then a directory
// naming `listed` with the offsets they had.
struct Layout {
    // The offsets count from the start of these bytes, so nothing may be put in front of them once
    // they are laid out.
    Bytes bytes;
    std::vector<uint32_t> offsets;
};

// Puts `trailers[i]` directly behind entry i. The list may be shorter than the entries, and an
// empty element adds nothing: `{{}, d}` places d behind the second entry only. The offset is taken
// before the entry is appended, so it points at its local header.
Layout LayOut(const std::vector<LocalEntry>& entries, const std::vector<Bytes>& trailers) {
    Layout out;
    for (size_t i = 0; i < entries.size(); ++i) {
        out.offsets.push_back(static_cast<uint32_t>(out.bytes.size()));
        test::PutBytes(out.bytes, test::LocalEntryBytes(entries[i]));
        if (i < trailers.size()) test::PutBytes(out.bytes, trailers[i]);
    }
    return out;
}

// Pairs records with offsets by index, so `entries` must be the same list in the same order as
// LayOut was given. Only the central records are added, with no end record behind them.
void AppendDirectory(Layout& layout, const std::vector<LocalEntry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) test::PutBytes(layout.bytes, test::CentralHeader(entries[i], layout.offsets[i]));
}

// Keeps the attempt line as well as the messages about gaps, so an exact comparison also proves
// that no conversion was started.
std::vector<std::string> GapLines(const std::vector<std::string>& log) {
    std::vector<std::string> lines;
    for (const auto& line : log) {
        if (line.find("gap") != std::string::npos || line.rfind("Try to convert", 0) == 0) lines.push_back(line);
    }
    return lines;
}

TEST(GapRecovery, GapsTheDirectoryDoesNotExplain) {
    TempDir dir, temp;
    LocalEntry a = test::StoredEntry("a.txt", test::ToBytes("alpha"));
    const LocalEntry c = test::StoredEntry("c.txt", test::ToBytes("charlie"));
    // Bit 3 of the flags announces a data descriptor behind the entry's data.
    a.flag = 8;
    Bytes descriptor;
    test::PutLe32(descriptor, a.crc);
    test::PutLe32(descriptor, a.compressedSize);
    test::PutLe32(descriptor, a.uncompressedSize);
    Bytes signed16;
    test::PutLe32(signed16, 0x08074B50);
    test::PutBytes(signed16, descriptor);

    // The descriptor is 12 bytes without its signature and 16 with it; both forms are allowed.
    // Either way the bytes between a and c belong to no lost entry.
    for (const Bytes& trailer : {descriptor, signed16}) {
        Layout layout = LayOut({a, c}, {trailer});
        AppendDirectory(layout, {a, c});
        test::WriteFileBytes(dir / "damaged.zip", layout.bytes);
        const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", GapOptions(temp));
        // The central records name only a and c, and both still have their headers, so no record
        // is left for the gap and no conversion is tried.
        EXPECT_EQ(GapLines(run.log), (std::vector<std::string>{"Find gap between two files, processing it...",
                                                               "Cannot get the gap information, skip it."}));
        // Without the directory the names cannot be placed at all.
        Layout lost = LayOut({a, c}, {trailer});
        test::WriteFileBytes(dir / "damaged.zip", lost.bytes);
        const auto lostRun = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", GapOptions(temp));
        // The message differs from the one above: there the directory was found but had nothing
        // for the gap, here there is no directory to ask.
        EXPECT_EQ(GapLines(lostRun.log), (std::vector<std::string>{"Find gap between two files, processing it...",
                                                                   "Cannot determine the gap information, skip it."}));
    }
}

// Every entry whose header is lost comes back, wherever its gap is: between
// two entries, before the first, after the last, or in a file that has no
// intact header at all. A lost entry written with a descriptor gets exactly
// its own bytes, so its CRC needs no fix.
TEST(GapRecovery, EveryLostEntryComesBack) {
    const LocalEntry a = test::StoredEntry("a.txt", test::ToBytes("alpha"));
    LocalEntry x = test::StoredEntry("x.txt", test::ToBytes("x-ray with a descriptor behind it"));
    x.flag = 8;
    const LocalEntry y = test::StoredEntry("y.txt", test::ToBytes("yankee"));
    const LocalEntry c = test::StoredEntry("c.txt", test::ToBytes("charlie"));
    Bytes xDescriptor;
    test::PutLe32(xDescriptor, 0x08074B50);
    test::PutLe32(xDescriptor, x.crc);
    test::PutLe32(xDescriptor, x.compressedSize);
    test::PutLe32(xDescriptor, x.uncompressedSize);
    struct Case {
        const char* name;
        // Indexes into the order a, x, y, c used for the layout below.
        std::vector<size_t> lost;  // entries whose header is destroyed
        std::vector<std::string> names;  // the output, in order
    };
    // Entries from a gap are written right after the intact entry that follows it, in directory
    // order. So with a lost, x comes first and a second, while with x and y lost both come after
    // c. A gap behind the last intact entry is filled at the end, which leaves c in its place.
    const Case cases[] = {
        {"TwoInOneGap", {1, 2}, {"a.txt", "c.txt", "x.txt", "y.txt"}},
        {"BeforeTheFirst", {0}, {"x.txt", "a.txt", "y.txt", "c.txt"}},
        {"AfterTheLast", {3}, {"a.txt", "x.txt", "y.txt", "c.txt"}},
        {"AllButTheLast", {0, 1, 2}, {"c.txt", "a.txt", "x.txt", "y.txt"}},
        {"Every", {0, 1, 2, 3}, {"a.txt", "x.txt", "y.txt", "c.txt"}},
    };
    for (const auto& c_ : cases) {
        SCOPED_TRACE(c_.name);
        TempDir dir, temp;
        Layout layout = LayOut({a, x, y, c}, {{}, xDescriptor});
        AppendDirectory(layout, {a, x, y, c});
        // One byte is enough: without the P the signature no longer matches, although the rest of
        // the header is still there.
        for (const size_t lost : c_.lost) layout.bytes[layout.offsets[lost]] = 'X';
        test::WriteFileBytes(dir / "damaged.zip", layout.bytes);
        const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", GapOptions(temp));
        EXPECT_TRUE(run.result);
        EXPECT_EQ(PythonNames(dir / "fixed.zip"), c_.names);
        std::string output;
        EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip", &output)) << output;
        // The data of x is 33 bytes with a 16-byte descriptor behind it. Taking all 49 as data
        // would change the CRC and log a fix.
        for (const auto& line : run.log) EXPECT_EQ(line.rfind("Fix the incorrect CRC", 0), std::string::npos) << line;
    }
}

// The lost entry's own data hit as well: what the gap holds is written, and
// the CRC check makes the header agree with it.
TEST(GapRecovery, DamagedGapIsWrittenAsItIs) {
    TempDir dir, temp;
    const LocalEntry a = test::StoredEntry("a.txt", test::ToBytes("alpha"));
    const LocalEntry b = test::StoredEntry("b.txt", test::ToBytes("bravo bravo bravo"));
    const LocalEntry c = test::StoredEntry("c.txt", test::ToBytes("charlie"));
    Layout layout = LayOut({a, b, c}, {});
    AppendDirectory(layout, {a, b, c});
    const size_t bData = layout.offsets[1] + 30 + 5;
    // Covers the header, the name and the first six data bytes, so `bravo bravo bravo` becomes
    // `######bravo bravo`. The length stays 17 and still agrees with the central record; only the
    // CRC doesn't.
    std::fill(layout.bytes.begin() + layout.offsets[1], layout.bytes.begin() + bData + 6, '#');
    test::WriteFileBytes(dir / "damaged.zip", layout.bytes);
    // Taken after the damage, since the new CRC must be that of the bytes actually left in the
    // gap. No trailer follows b, so its data runs up to the header of c.
    const Bytes gapData(layout.bytes.begin() + bData, layout.bytes.begin() + layout.offsets[2]);

    const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", GapOptions(temp));
    EXPECT_TRUE(run.result);
    char fix[64];
    // The first number is the CRC from before the damage, which the central record carries; the
    // second is computed from the damaged bytes.
    std::snprintf(fix, sizeof fix, "Fix the incorrect CRC: %08X->%08X", b.crc, test::ZlibCrc32(gapData));
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), std::string(fix)), run.log.end());
    std::string output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip", &output)) << output;
}

}  // namespace
}  // namespace kelvane
