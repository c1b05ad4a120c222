// Reading the archive: the backward search for the end record, the central
// directory walk, and every way reading fails, on archives built field by
// field and behind a stub.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>

#include "platform/exceptions.h"
#include "sfxarchive/end_record_search.h"
#include "sfxarchive/unzipper.h"
#include "support/case_table.h"
#include "support/memory_stream.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;

// The rule written out plainly: one read per 28-byte step, first hit in the window wins.
int64_t EndRecordByTheRule(const Bytes& file) {
    // The loop steps back in strides of 28 bytes while a window still starts after byte 0. A file
    // of 28 bytes therefore gets no window at all, and one of 29 bytes gets a single window
    // starting at byte 1.
    const int64_t size = static_cast<int64_t>(file.size());
    for (int64_t k = 1; 28 * k < size; ++k) {
        const int64_t start = size - 28 * k;
        // Windows after the first run 4 bytes into the one behind them, so a signature lying
        // across a border is still seen whole. With 1000 bytes the second window is 944 to 976,
        // which covers a hit at 970 up to its last byte, 973.
        const int64_t end = std::min(size, start + (k == 1 ? 28 : 32));
        // The scan goes forward inside a window although the windows go backward. Signatures at
        // 945 and 950 share the window 944 to 976, so the answer is 945, not the one nearer the
        // end.
        for (int64_t at = start; at + 4 <= end; ++at) {
            if (file[at] == 'P' && file[at + 1] == 'K' && file[at + 2] == 5 && file[at + 3] == 6) return at;
        }
    }
    return -1;
}

const Bytes kSignature = {'P', 'K', 5, 6};

// The filler 0x11 occurs nowhere in the signature, so the planted positions are the only hits. A
// position must leave four bytes before the end, because the copy checks no bounds; 996 is the
// last that fits in 1000.
Bytes WithSignatureAt(size_t size, std::initializer_list<size_t> positions) {
    Bytes file(size, 0x11);
    for (const size_t at : positions) std::copy(kSignature.begin(), kSignature.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

// The stream position is checked only after a hit; where a failed search leaves the stream is not
// fixed here.
int64_t Find(const Bytes& file) {
    test::MemoryStream stream(file);
    const int64_t found = FindEndRecord(stream);
    if (found >= 0) {
        EXPECT_EQ(stream.Position(), found) << "the stream is left at the record";
    }
    return found;
}

struct SearchCase {
    const char* name;
    Bytes file;
    int64_t want;
    // GoogleTest finds this through argument-dependent lookup and prints the row's name when a row
    // fails, in place of a dump of its members.
    friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class EndRecordSearch : public ::testing::TestWithParam<SearchCase> {};

// Both the search and the plain rule run on each row, so a wrong number in the table shows up as
// such and is not blamed on the search alone.
TEST_P(EndRecordSearch, FindsWhatTheWindowsSee) {
    EXPECT_EQ(Find(GetParam().file), GetParam().want);
    EXPECT_EQ(EndRecordByTheRule(GetParam().file), GetParam().want) << "the row itself follows the rule";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, EndRecordSearch,
    ::testing::Values(SearchCase{"in_the_last_28_bytes", WithSignatureAt(1000, {978}), 978},
                      SearchCase{"at_the_very_end", WithSignatureAt(1000, {996}), 996},
                      // Bytes 970-973 lie across the border 972 of the first two windows.
                      SearchCase{"straddling_the_first_border", WithSignatureAt(1000, {970}), 970},
                      SearchCase{"far_back", WithSignatureAt(200000, {31}), 31},
                      SearchCase{"nearest_the_end_wins", WithSignatureAt(5000, {100, 4000}), 4000},
                      SearchCase{"first_in_its_window_wins", WithSignatureAt(1000, {945, 950}), 945},
                      // 1000 = 28·35 + 20: the first 20 bytes are never looked at.
                      SearchCase{"in_the_unexamined_head", WithSignatureAt(1000, {10}), -1},
                      SearchCase{"file_of_28_bytes", WithSignatureAt(28, {0}), -1},
                      SearchCase{"file_of_29_bytes", WithSignatureAt(29, {1}), 1},
                      SearchCase{"none", Bytes(5000, 0x11), -1}),
    test::RowName());

// The block-wise search agrees with the plain rule wherever the signatures fall.
TEST(EndRecordSearchDifferential, AgreesWithTheRuleOnRandomFiles) {
    // The standard fixes the sequence of mt19937 for a given seed, and plain remainders are used
    // instead of library distributions, whose results may differ between implementations. A
    // failing round can thus be repeated by its number.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const size_t size = 1 + random() % 300000;
        Bytes file(size, 0x11);
        const int hits = static_cast<int>(random() % 3);
        // The size guard protects the next line: a size of 3 would give a remainder by zero, and a
        // smaller one would wrap around in unsigned arithmetic. Two signatures may also fall on
        // each other and break one, which is fine since both searches judge the final bytes.
        for (int i = 0; i < hits && size >= 4; ++i) {
            const size_t at = random() % (size - 3);
            std::copy(kSignature.begin(), kSignature.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_EQ(Find(file), EndRecordByTheRule(file)) << "round " << round << ", size " << size;
    }
}

// Names and progress are kept even when reading failed, so a test can tell how far the walk got
// before the error.
struct ReadResult {
    std::string error;
    std::vector<std::string> names;
    std::vector<int> progress;
    TKzArchiveStatus status = TKzArchiveStatus::Unusable;
    std::string laterExtraction;  // what ExtractMatching said afterwards
};

// After the read the function also tries an extraction, because the message of that second call
// tells whether the component still regards the archive as usable.
ReadResult ReadArchive(const Bytes& file, bool abortAtFirstProgress = false) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "sfx", file);
    ReadResult result;
    TKzUnZipper unzipper;
    // The handler stores the percentage as an int, so a failed comparison prints numbers and not
    // characters.
    unzipper.OnArchiveProgress = [&](uint8_t progress, bool& abort) {
        result.progress.push_back(progress);
        abort = abortAtFirstProgress;
    };
    unzipper.SetBaseDirectory(dir.Path().string());
    try {
        unzipper.SetFileName(dir / "sfx");
    } catch (const Exception& e) {
        result.error = e.Message();
    }
    // Names are collected after a failure too: records read before the error stay listed, as the
    // row with the oversized name length expects for "a.txt".
    for (int32_t i = 0; i < unzipper.Count(); ++i) result.names.push_back(unzipper.Item(i).Name());
    // The handler stays connected during the extraction below, so the reports of the read are set
    // aside here and put back afterwards. Otherwise the expected progress lists could contain
    // reports from both calls.
    const std::vector<int> readingProgress = result.progress;
    try {
        unzipper.ExtractMatching("no such entry");
    } catch (const Exception& e) {
        result.laterExtraction = e.Message();
    }
    result.progress = readingProgress;
    return result;
}

test::ArchiveEntry Stored(const std::string& name, const std::string& text) { return {test::StoredEntry(name, test::ToBytes(text))}; }

// The stub is 3002 bytes long and holds no 'P', so it cannot supply a signature of its own. That
// lets it serve alone as a file without an archive.
const Bytes kStub = test::ToBytes(std::string("MZ") + std::string(3000, '\x90'));

// The callback gets the position of the last end signature and may resize the archive, after which
// that position need not fit any more. The archive must contain an end record, since back() on an
// empty list is undefined.
Bytes DirectoryThenEnd(Bytes archive, const std::function<void(Bytes&, size_t endAt)>& change) {
    const size_t end = test::FindAll(archive, kSignature).back();
    change(archive, end);
    return archive;
}

// Offsets written as if the archive began at byte 0, then put behind a stub.
Bytes UnadjustedBehindStub() { return test::Concat(kStub, test::BuildArchive({Stored("a.txt", "alpha")})); }

// Each file is given as a function and built only when its row runs. An empty error text means
// that reading must finish without an exception.
struct ReaderCase {
    const char* name;
    std::function<Bytes()> file;
    std::string error;
    std::vector<std::string> names;
    friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }
};

class ArchiveReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ArchiveReader, ReadsOrFailsWithTheMessage) {
    const ReaderCase& c = GetParam();
    const ReadResult result = ReadArchive(c.file());
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.names, c.names);
}

const std::vector<std::string> kTwoNames = {"a.txt", "docs/b.txt"};
// The stub goes into BuildArchive so that the stored offsets count it, in contrast to
// UnadjustedBehindStub, which puts it in front afterwards.
Bytes TwoEntries(const Bytes& stub = kStub) { return test::BuildArchive({Stored("a.txt", "alpha"), Stored("docs/b.txt", "bravo")}, stub); }

INSTANTIATE_TEST_SUITE_P(
    Archives, ArchiveReader,
    ::testing::Values(
        ReaderCase{"behind_a_stub", [] { return TwoEntries(); }, "", kTwoNames},
        ReaderCase{"without_a_stub", [] { return TwoEntries({}); }, "", kTwoNames},
        ReaderCase{"long_comment",
                   [] {
                       return DirectoryThenEnd(TwoEntries(), [](Bytes& a, size_t end) {
                           // This cuts the record just before its two-byte comment length, then
                           // appends a new length and that many bytes. The record now starts
                           // 60,022 bytes before the end, so the search reaches it only in its
                           // 2144th window.
                           a.resize(end + 20);
                           test::PutLe16(a, 60000);
                           test::PutBytes(a, Bytes(60000, 'c'));
                       });
                   },
                   "", kTwoNames},
        ReaderCase{"zero_padding_behind", [] { return test::Concat(TwoEntries(), Bytes(100000, 0)); }, "", kTwoNames},
        ReaderCase{"offsets_from_the_archive_start", UnadjustedBehindStub, "Invalid file - not a PKZip file", {}},
        ReaderCase{"no_archive_behind_the_stub", [] { return kStub; }, "Invalid file - not a PKZip file", {}},
        ReaderCase{"something_between_directory_and_end",
                   [] {
                       return DirectoryThenEnd(TwoEntries(), [](Bytes& a, size_t end) {
                           // The walk reads both directory records before it meets the zeros where
                           // the end record should follow, which is why the names are expected
                           // beside the error.
                           a.insert(a.begin() + static_cast<std::ptrdiff_t>(end), 50, 0);
                       });
                   },
                   "Invalid file - not a PKZip file", kTwoNames},
        ReaderCase{"no_entries", [] { return test::Concat(kStub, test::EndRecordBytes(0, 0, static_cast<uint32_t>(kStub.size()))); }, "", {}},
        ReaderCase{"entry_count_not_fitting_the_file",
                   [] { return DirectoryThenEnd(TwoEntries(), [](Bytes& a, size_t end) { a[end + 10] = a[end + 11] = 0xFF; }); },
                   "", kTwoNames},
        ReaderCase{"comment_past_the_end",
                   [] { return DirectoryThenEnd(TwoEntries(), [](Bytes& a, size_t end) { a[end + 20] = 0x40; }); },
                   "Stream read error", {}},
        ReaderCase{"name_length_not_fitting_the_file",
                   [] {
                       return DirectoryThenEnd(TwoEntries(), [](Bytes& a, size_t) {
                           // The last central header belongs to "docs/b.txt", and bytes 28 and 29
                           // hold its name length. At 65,535 the name would reach far past the end
                           // of this small file, while "a.txt" has already been read.
                           const size_t central = test::FindAll(a, {'P', 'K', 1, 2}).back();
                           a[central + 28] = a[central + 29] = 0xFF;
                       });
                   },
                   "Stream read error", {"a.txt"}},
        ReaderCase{"directory_offset_past_the_end",
                   [] { return DirectoryThenEnd(TwoEntries(), [](Bytes& a, size_t end) { a[end + 19] = 0x7F; }); },
                   "Stream read error", {}},
        ReaderCase{"equal_names_both_listed", [] { return test::BuildArchive({Stored("a.txt", "1"), Stored("a.txt", "2")}, kStub); }, "",
                   {"a.txt", "a.txt"}},
        ReaderCase{"folder_entry_listed", [] { return test::BuildArchive({Stored("empty/", "")}); }, "", {"empty/"}},
        ReaderCase{"empty_file", [] { return Bytes(); }, "", {}}),
    test::RowName());

TEST(ArchiveReaderState, NoEndRecordLeavesTheArchiveUnusable) {
    // The reading error is thrown once; a later call answers as if no file had been named.
    const ReadResult result = ReadArchive(kStub);
    EXPECT_EQ(result.error, "Invalid file - not a PKZip file");
    EXPECT_EQ(result.laterExtraction, "Archive does not exist - FileName is blank");
}

TEST(ArchiveReaderState, AbortWhileReadingLeavesTheArchiveUnusable) {
    const ReadResult result = ReadArchive(TwoEntries(), true);
    EXPECT_EQ(result.error, "Process aborted by user");
    // One of two records read gives 50, and the abort set in that report prevents a second one.
    EXPECT_EQ(result.progress, std::vector<int>{50});
    EXPECT_EQ(result.laterExtraction, "Archive does not exist - FileName is blank");
}

TEST(ArchiveReaderState, ProgressScalesByTheEndRecordCount) {
    const auto entries = std::vector<test::ArchiveEntry>{Stored("a", "1"), Stored("b", "2"), Stored("c", "3")};
    // The record count of 3 gives 100/3 = 33, 200/3 = 66 and 300/3 = 100 in whole numbers,
    // followed by a closing report of 100.
    EXPECT_EQ(ReadArchive(test::BuildArchive(entries)).progress, (std::vector<int>{33, 66, 100, 100}));
    // Byte 10 is the low byte of the total count, and clearing it turns 3 into 0. The three
    // records are still walked, each reporting 0.
    const Bytes countZero = DirectoryThenEnd(test::BuildArchive(entries), [](Bytes& a, size_t end) { a[end + 10] = 0; });
    EXPECT_EQ(ReadArchive(countZero).progress, (std::vector<int>{0, 0, 0, 100})) << "no division by zero";
}

TEST(ArchiveReaderState, MissingFileGivesNoArchive) {
    TKzUnZipper unzipper;
    // Naming a missing file throws nothing here; the problem surfaces only when something is to be
    // extracted.
    unzipper.SetFileName("/nonexistent/sfx");
    EXPECT_EQ(unzipper.Count(), 0);
    try {
        unzipper.ExtractMatching("*.*");
        ADD_FAILURE() << "extracted without an archive";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Archive does not exist - FileName is blank");
    }
}

TEST(ArchiveReaderState, CodePage437NameConverted) {
    // The literal is split because a hex escape takes in all hex digits that follow, and the 'b'
    // and 'e' of "ber" are such digits. Byte 0x81 is "ü" in code page 437, which is C3 BC in
    // UTF-8.
    test::ArchiveEntry entry = Stored("\x81" "ber.txt", "x");
    // The high byte 0 names a DOS host, whose names are in the code page.
    entry.central.versionMadeBy = 0x0014;
    EXPECT_EQ(ReadArchive(test::BuildArchive({entry})).names, std::vector<std::string>{"\xC3\xBC" "ber.txt"});
}

// The directory is read again for each entry asked for; entries asked for
// out of order, across the positions it keeps (every 4096th record), give
// the names python's zipfile wrote, and an index past the end is refused.
TEST(ArchiveReaderState, EntriesAskedForInAnyOrderComeFromTheDirectory) {
    test::TempDir dir;
    ASSERT_EQ(test::RunPython("import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                              "    for i in range(10000):\n"
                              "        z.writestr('n%05d' % i, str(i))\n",
                              {dir / "many.zip"}),
              0);
    TKzUnZipper unzipper;
    unzipper.SetFileName(dir / "many.zip");
    ASSERT_EQ(unzipper.Count(), 10000);
    // The order mixes jumps back and forward, neighbours, and both sides of the kept positions at
    // 4096 and 8192. Each entry contains its own index as text, so the size gives a second check:
    // 4 for entry 5000, 1 for entry 0.
    for (const int32_t index : {9999, 0, 4096, 4095, 8191, 8192, 5000, 5001, 1, 9998}) {
        // One letter, five digits and the closing null take seven bytes.
        char want[8];
        std::snprintf(want, sizeof want, "n%05d", index);
        EXPECT_EQ(unzipper.Item(index).Name(), want);
        EXPECT_EQ(unzipper.Item(index).UncompressedSize(), std::to_string(index).size());
    }
    EXPECT_THROW(unzipper.Item(10000), ERangeError);
    EXPECT_THROW(unzipper.Item(-1), ERangeError);
}

}  // namespace
}  // namespace kelvane
