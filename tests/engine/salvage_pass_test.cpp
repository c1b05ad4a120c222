// The salvage pass on hand-made damaged files: the exact output bytes, the
// edge cases of the scan, stopping, and failures of the pass as a whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/repair_host.h"
#include "support/repair_run.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::LocalEntry;
using test::TempDir;

// The central directory header the repair must write for `e`: version made
// by repeats version needed; no comment, no external attributes.
Bytes ExpectedCentralHeader(const LocalEntry& e, uint16_t internalAttributes, uint32_t offset) {
    return test::CentralHeader(e, offset, {.versionMadeBy = e.version, .internalAttributes = internalAttributes, .comment = ""});
}

// Builds the 16-byte form of a data descriptor, signature first. It goes into damaged input only:
// the expected output holds the 12 bytes behind the signature, so a copy of the input descriptor
// would fail the comparison.
Bytes DescriptorWithSignature(const LocalEntry& e) {
    Bytes out;
    test::PutLe32(out, 0x08074B50);
    test::PutLe32(out, e.crc);
    test::PutLe32(out, e.compressedSize);
    test::PutLe32(out, e.uncompressedSize);
    return out;
}

// Builds the whole expected archive from the same entries the damaged file was made of, then
// compares every byte: local entries, descriptors, central directory and end record. A change to
// any field the pass writes shows up here.
TEST(SalvagePass, OutputLayoutIsByteExact) {
    std::vector<LocalEntry> entries = {
        test::StoredEntry("README.TXT", test::ToBytes("read me first")),
        test::StoredEntry("docs\\notes.asc", test::ToBytes("ascii armour")),
        test::StoredEntry("a.txt.bak", test::ToBytes("backup")),
        test::StoredEntry("TXT", test::ToBytes("no extension")),
        test::StoredEntry("dir.txt/data", {}),
        test::StoredEntry("a.txt", test::ToBytes("text")),
    };
    entries[1].flag = 0x0008;  // followed by a descriptor, which the output writes without signature
    // Five extra bytes lengthen this local header. The pass has to carry them over and count them,
    // or the entry's data and all later offsets come out wrong.
    entries[2].extra = {0x55, 0x54, 0x01, 0x00, 0x07};
    // Runs parallel to `entries`, so the two must stay in the same order. Case does not matter
    // (README.TXT counts as text) and a backslash path is accepted. Only an extension at the very
    // end counts: "a.txt.bak", a bare "TXT" and the "dir.txt" directory in front of "data" all
    // give 0.
    const std::vector<uint16_t> textFlags = {1, 1, 0, 0, 0, 1};

    // Seven bytes in front make the source offsets differ from the output's. README.TXT starts at
    // 7 here but at 0 in the output, so a pass that reused source offsets would be caught.
    Bytes damaged = test::ToBytes("garbage");
    for (const auto& e : entries) {
        test::PutBytes(damaged, test::LocalEntryBytes(e));
        if (e.flag & 8) test::PutBytes(damaged, DescriptorWithSignature(e));
    }
    TempDir dir;
    test::WriteFileBytes(dir / "damaged.zip", damaged);

    // Both settings must give the same archive except for the internal attributes, which are 0
    // throughout when ChkText is off. The second run writes over the output of the first.
    for (const bool chkText : {true, false}) {
        TSetting options = test::BareOptions();
        options.ChkText = chkText;
        const auto run = test::RunRepair(dir / "damaged.zip", dir / "fixed.zip", options);
        ASSERT_TRUE(run.result);

        Bytes expected;
        std::vector<uint32_t> offsets;
        for (const auto& e : entries) {
            // Taken before the entry is appended, so it is where the entry's local header starts.
            // README.TXT takes 30 + 10 + 13 = 53 bytes, so the second entry is at 53. That one
            // takes 30 + 14 + 12 plus a 12-byte descriptor, which puts the third at 121.
            offsets.push_back(static_cast<uint32_t>(expected.size()));
            test::PutBytes(expected, test::LocalEntryBytes(e));
            if (e.flag & 8) {
                test::PutLe32(expected, e.crc);
                test::PutLe32(expected, e.compressedSize);
                test::PutLe32(expected, e.uncompressedSize);
            }
        }
        const auto directoryStart = static_cast<uint32_t>(expected.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            test::PutBytes(expected, ExpectedCentralHeader(entries[i], chkText ? textFlags[i] : 0, offsets[i]));
        }
        // Measured before the end record is appended, because the directory size must cover the
        // central headers alone.
        const auto directorySize = static_cast<uint32_t>(expected.size()) - directoryStart;
        test::PutBytes(expected, test::EndRecordBytes(static_cast<uint16_t>(entries.size()), directorySize, directoryStart));
        EXPECT_EQ(test::ReadFileBytes(dir / "fixed.zip"), expected) << "ChkText " << chkText;
    }
    EXPECT_TRUE(test::UnzipTestPasses(dir / "fixed.zip"));
}

// Nothing salvaged: no output at all, and one line that says why.
TEST(SalvagePass, FileTooShortForASignature) {
    TempDir dir;
    // One byte short of the four that make up a signature, so there is no offset at which the scan
    // could compare one.
    test::WriteFileBytes(dir / "tiny.zip", test::ToBytes("PK\3"));
    const auto run = test::RunRepair(dir / "tiny.zip", dir / "out.zip", test::BareOptions());
    EXPECT_FALSE(run.result);
    EXPECT_TRUE(run.log.empty());
    EXPECT_EQ(run.errors, std::vector<std::string>{"No local header found in the 3 bytes of " + (dir / "tiny.zip")});
    EXPECT_EQ(test::FileNames(dir.Path()), std::vector<std::string>{"tiny.zip"});
    // Each pair is a value and its kind: a reset, one phase announced, and the closing reset. No
    // percentage (kind 2) and no end of phase (kind 3) is reported for such a file.
    const std::vector<std::pair<int, int>> progress = {{0, 0}, {1, 1}, {0, 0}};
    EXPECT_EQ(run.progress, progress);
}

// An entry's data is not scanned for headers; a bit-3 entry with zero sizes
// is, since the pass cannot know where its data ends.
TEST(SalvagePass, WhatTheScanSeesInsideEntryData) {
    const LocalEntry inner = test::StoredEntry("inner.txt", test::ToBytes("hidden"));
    // The inner entry is stored, not compressed, so its signature stands in the outer data byte
    // for byte and a scan of that data would find it.
    const LocalEntry outer = test::StoredEntry("outer.zip", test::LocalEntryBytes(inner));
    LocalEntry streamed = test::StoredEntry("streamed.zip", test::LocalEntryBytes(inner));
    streamed.flag = 0x0008;
    // Only the header fields are cleared; the data stays behind the header. With a size of 0 the
    // scan goes on right after the header and meets the inner entry there.
    streamed.crc = streamed.compressedSize = streamed.uncompressedSize = 0;

    TempDir dir;
    // The streamed case has to stay last, since the checks behind the loop read the out.zip it
    // leaves.
    for (const auto& [entry, names] : std::vector<std::pair<LocalEntry, std::vector<std::string>>>{
             {outer, {"File Name: outer.zip"}}, {streamed, {"File Name: streamed.zip", "File Name: inner.txt"}}}) {
        test::WriteFileBytes(dir / "damaged.zip", test::LocalEntryBytes(entry));
        const auto run = test::RunRepair(dir / "damaged.zip", dir / "out.zip", test::BareOptions());
        std::vector<std::string> seen;
        for (const auto& line : run.log) {
            if (line.rfind("File Name: ", 0) == 0) seen.push_back(line);
        }
        EXPECT_EQ(seen, names);
    }
    // The streamed entry keeps its zero sizes, gets no data and a descriptor of zeros.
    const Bytes out = test::ReadFileBytes(dir / "out.zip");
    // Only the front of the output is compared, as the inner entry and the directory follow it.
    // The descriptor is 12 zero bytes: CRC and two sizes, without a signature.
    Bytes expected = test::LocalHeaderBytes(streamed);
    test::PutBytes(expected, Bytes(12, 0));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
}

// The second header has its signature but only 20 of its 30 fixed bytes. Unlike a name cut short,
// this is logged as a corrupted header, and the entry before it still gets its directory.
TEST(SalvagePass, HeaderCutByTheEndEndsTheScan) {
    const LocalEntry a = test::StoredEntry("a.txt", test::ToBytes("first"));
    Bytes damaged = test::LocalEntryBytes(a);
    const Bytes cut = test::LocalHeaderBytes(test::StoredEntry("b.txt", test::ToBytes("second")));
    test::PutBytes(damaged, Bytes(cut.begin(), cut.begin() + 20));
    TempDir dir;
    test::WriteFileBytes(dir / "damaged.zip", damaged);
    const auto run = test::RunRepair(dir / "damaged.zip", dir / "out.zip", test::BareOptions());
    EXPECT_TRUE(run.result);
    // The cut header already takes number 2 in the log, although no second entry reaches the
    // output.
    const std::vector<std::string> tail(run.log.end() - 5, run.log.end());
    const std::vector<std::string> expected = {
        "Start processing file (No.2) ....", "Collect defail information.",
        "Local header is corrupted, stop repairing the current file.", kLogSeparator,
        "Write central directory structure"};
    EXPECT_EQ(tail, expected);
    EXPECT_TRUE(test::UnzipTestPasses(dir / "out.zip"));
}

// A name cut short sends the scan on right behind that signature, silently.
TEST(SalvagePass, NameCutShortLeavesNoTrace) {
    LocalEntry a = test::StoredEntry("a-long-name.txt", {});
    const Bytes header = test::LocalHeaderBytes(a);
    // The 30 fixed bytes are whole, but only 5 of the 15 name bytes are left, so the header can be
    // read and the name cannot.
    Bytes damaged(header.begin(), header.begin() + 35);
    TempDir dir;
    test::WriteFileBytes(dir / "damaged.zip", damaged);
    const auto run = test::RunRepair(dir / "damaged.zip", dir / "out.zip", test::BareOptions());
    EXPECT_FALSE(run.result);
    const std::vector<std::string> expected = {"Start processing file (No.1) ....", "Collect defail information."};
    EXPECT_EQ(run.log, expected);
    // Differs from the message for a file without any signature: here a header was found, but
    // nothing came of it.
    EXPECT_EQ(run.errors, std::vector<std::string>{"No entry could be salvaged from the 35 bytes of " +
                                                   (dir / "damaged.zip")});
}

TEST(SalvagePass, ProgressRisesThroughOnePhase) {
    TempDir dir;
    Bytes damaged(3 << 20, 'x');
    const Bytes entry = test::LocalEntryBytes(test::StoredEntry("mid.txt", test::ToBytes("middle")));
    // Overwrites filler instead of inserting, so the file stays at 3 MiB with a long stretch to
    // scan on both sides of the entry.
    std::copy(entry.begin(), entry.end(), damaged.begin() + (1 << 20));
    test::WriteFileBytes(dir / "damaged.zip", damaged);
    const auto run = test::RunRepair(dir / "damaged.zip", dir / "out.zip", test::BareOptions());
    // Two opening calls, at least one percentage and two closing calls; the indexing below relies
    // on this.
    ASSERT_GE(run.progress.size(), 5u);
    EXPECT_EQ(run.progress[0], std::make_pair(0, 0));
    EXPECT_EQ(run.progress[1], std::make_pair(1, 1));
    // Starts below 0 so that a first report of 0 percent also counts as a rise.
    int last = -1;
    for (size_t i = 2; i + 2 < run.progress.size(); ++i) {
        EXPECT_EQ(run.progress[i].second, 2);
        EXPECT_GT(run.progress[i].first, last);  // reported only when it changes
        last = run.progress[i].first;
    }
    EXPECT_EQ(run.progress[run.progress.size() - 2], std::make_pair(100, 3));
    EXPECT_EQ(run.progress.back(), std::make_pair(0, 0));
}

TEST(SalvagePass, StopStillWritesTheDirectory) {
    TempDir dir;
    Bytes damaged;
    for (int i = 0; i < 3; ++i) {
        // Data of plain 'a' bytes contains no signature, so the counts below are counts of headers
        // and nothing else.
        test::PutBytes(damaged, test::LocalEntryBytes(test::StoredEntry("f" + std::to_string(i), Bytes(1000, 'a'))));
    }
    test::WriteFileBytes(dir / "damaged.zip", damaged);
    // Stop as soon as the first entry has been reported.
    const auto run = test::RunRepair(dir / "damaged.zip", dir / "out.zip", test::BareOptions(),
                                     [](TRepairHost& host, int, int kind) {
                                         if (kind == 2) host.RepairRunning.store(false);
                                     });
    // A Stop is not a failure: the pass reports success for what it had salvaged by then.
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.log.back(), "Write central directory structure");
    const Bytes out = test::ReadFileBytes(dir / "out.zip");
    EXPECT_EQ(test::FindAll(out, test::ToBytes("PK\3\4")).size(), 1u);
    // The entries found before the Stop get their directory: a usable archive.
    EXPECT_EQ(test::FindAll(out, test::ToBytes("PK\1\2")).size(), 1u);
    EXPECT_TRUE(test::UnzipTestPasses(dir / "out.zip"));
}

// Source and target naming the same file, by any name: the source is never
// touched and the pass fails before it writes anything.
TEST(SalvagePass, TargetNamingTheSourceIsRefused) {
    TempDir dir;
    const std::string source = dir / "same.zip";
    const Bytes content = test::LocalEntryBytes(test::StoredEntry("a.txt", test::ToBytes("keep")));
    test::WriteFileBytes(source, content);
    // Comparing path strings would catch only the first target. Resolving symbolic links would add
    // soft.zip but still miss the hard link, which is a path of its own to the same file.
    std::filesystem::create_hard_link(source, dir / "hard.zip");
    std::filesystem::create_symlink(source, dir / "soft.zip");
    for (const std::string& target : {source, dir / "hard.zip", dir / "soft.zip"}) {
        const auto run = test::RunRepair(source, target, test::BareOptions());
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.errors, std::vector<std::string>{"Cannot create file " + target});
        EXPECT_TRUE(run.log.empty());
        // Checked after each target, because opening any of the three for writing would have
        // truncated the source.
        EXPECT_EQ(test::ReadFileBytes(source), content);
    }
}

// Three failures in turn share one directory: a write that fails midway, a target that is a
// device, and a source that does not exist. The older out.zip must outlive the first.
TEST(SalvagePass, UnwritableOrFullTargetFailsThePass) {
    TempDir dir;
    test::WriteFileBytes(dir / "damaged.zip",
                         test::LocalEntryBytes(test::StoredEntry("a.txt", test::ToBytes("data"))));
    test::WriteFileBytes(dir / "out.zip", test::ToBytes("an older file of that name"));
    // Declared outside the block so that the result outlives `diskFull`, which must be gone before
    // the checks below. Both files are written before the limit exists.
    test::RepairRun run;
    {
        const test::FileSizeLimit diskFull(20);
        run = test::RunRepair(dir / "damaged.zip", dir / "out.zip", test::BareOptions());
    }
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.errors, std::vector<std::string>{"Cannot write file " + (dir / "out.zip")});
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "Finish processing file (No.1)."), 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "out.zip"), test::ToBytes("an older file of that name"));
    // Nothing besides the two original files may remain, so a partly written output under another
    // name would fail here.
    EXPECT_EQ(test::FileNames(dir.Path()), (std::vector<std::string>{"damaged.zip", "out.zip"}));

    // A device is never replaced by an archive.
    run = test::RunRepair(dir / "damaged.zip", "/dev/full", test::BareOptions());
    // Writes to /dev/full fail for lack of space, yet the expected error is about creating, not
    // writing: the pass has to turn the device down before it writes.
    EXPECT_EQ(run.errors, std::vector<std::string>{"Cannot create file /dev/full"});
    struct stat device {};
    ASSERT_EQ(stat("/dev/full", &device), 0);
    // Had an output been renamed over the device, the path would now name a regular file.
    EXPECT_TRUE(S_ISCHR(device.st_mode));

    run = test::RunRepair(dir / "missing.zip", dir / "out.zip", test::BareOptions());
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.errors, std::vector<std::string>{"Cannot open file " + (dir / "missing.zip")});
    // With no source to open, neither the opening reset nor the announcement of a phase is sent.
    const std::vector<std::pair<int, int>> onlyTheFinalReset = {{0, 0}};
    EXPECT_EQ(run.progress, onlyTheFinalReset);
}

// A local header beyond 4 GiB in a sparse file is found and copied; the
// output records the low 32 bits of its own offsets.
TEST(SalvagePass, FindsEntriesBeyond4GiB) {
    TempDir dir;
    const std::string source = dir / "huge.zip";
    const LocalEntry first = test::StoredEntry("first.txt", test::ToBytes("at the start"));
    const LocalEntry far = test::StoredEntry("far.txt", test::ToBytes("beyond four gigabytes"));
    // The constant is widened before the shift, as 4 << 30 does not fit a 32-bit int. The low 32
    // bits of this offset are 4096, so a scan that cut positions to 32 bits would land in the
    // zeros of the gap and miss the entry.
    const int64_t farOffset = (int64_t{4} << 30) + 4096;
    {
        const Bytes a = test::LocalEntryBytes(first);
        const Bytes b = test::LocalEntryBytes(far);
        FILE* f = fopen(source.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(a.data(), 1, a.size(), f);
        // Seeking past the end and writing there leaves a hole that reads as zeros, so the file
        // takes little space where the file system supports sparse files.
        ASSERT_EQ(fseeko(f, farOffset, SEEK_SET), 0);
        fwrite(b.data(), 1, b.size(), f);
        fclose(f);
    }
    const auto run = test::RunRepair(source, dir / "out.zip", test::BareOptions());
    ASSERT_TRUE(run.result);
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), "File Name: far.txt"), run.log.end());
    std::string output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "out.zip", &output)) << output;
}

}  // namespace
}  // namespace kelvane
