// Records spilled to unnamed temporary files give the same answers and the
// same repaired bytes as records kept in memory: the central list against
// the plain definition of each lookup, and whole repairs of archives made
// by python3's zipfile with a spill limit of a few KiB against the default.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/central_lists.h"
#include "support/case_table.h"
#include "support/repair_run.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

// The lookups as the central list defines them, by walking every record.
class LinearSearch {
public:
    // Keeps references, not copies, so both vectors must outlive this object. FirstRecordAtOrAfter
    // also needs the positions in ascending order, since it searches them by halving.
    explicit LinearSearch(const std::vector<TCentralRecord>& records, const std::vector<int64_t>& positions)
        : records_(records), positions_(positions) {}

    // Walks from the front, so a repeated name gives its lowest index: with "same.txt" at 0, 3, 6
    // and so on, the answer is 0.
    int FindByName(const Bytes& name) const {
        for (size_t i = 0; i < records_.size(); ++i) {
            if (records_[i].fileName == name) return static_cast<int>(i);
        }
        return -1;
    }
    // The range is half open, from included and to excluded. A negative from counts as 0, and an
    // empty, reversed or wholly negative range finds nothing.
    std::vector<int> FindByOffset(int64_t from, int64_t to) const {
        std::vector<std::pair<uint64_t, int>> found;
        for (size_t i = 0; i < records_.size(); ++i) {
            const auto offset = static_cast<int64_t>(records_[i].fixed.localHeaderOffset);
            if (to > from && to > 0 && offset >= std::max<int64_t>(from, 0) && offset < to) {
                found.emplace_back(offset, static_cast<int>(i));
            }
        }
        // Pairs sort by offset first and index second, so records sharing an offset come out in
        // list order. The comparisons with the real list depend on that tie order.
        std::sort(found.begin(), found.end());
        std::vector<int> indices;
        for (const auto& [offset, i] : found) indices.push_back(i);
        return indices;
    }
    // Takes shift off the offset and looks at the records on exactly that byte, the first 64 at
    // most, before falling back to the name alone. With two records a place and repeated names,
    // record 3 stands at 100 and is called "same.txt": asked at 1100 with shift 1000 the answer is
    // 3, but asked at 101 with shift 0 nothing stands there and FindByName answers 0.
    int FindByNameAt(const Bytes& name, int64_t offset, int64_t shift) const {
        const std::vector<int> there = FindByOffset(offset - shift, offset - shift + 1);
        for (size_t k = 0; k < there.size() && k < 64; ++k) {
            if (records_[static_cast<size_t>(there[k])].fileName == name) return there[k];
        }
        return FindByName(name);
    }
    // Returns the position itself, not an index, and -1 when the position asked for lies behind
    // the last record.
    int64_t FirstRecordAtOrAfter(int64_t position) const {
        const auto found = std::lower_bound(positions_.begin(), positions_.end(), position);
        return found == positions_.end() ? -1 : *found;
    }

private:
    const std::vector<TCentralRecord>& records_;
    const std::vector<int64_t>& positions_;
};

// The indices FindByOffset's ranks stand for, with the offsets they report.
std::vector<int> IndicesByOffset(const TCentralList& list, int64_t from, int64_t to) {
    const TCentralList::TRankRange range = list.FindByOffset(from, to);
    std::vector<int> indices;
    // Ranks run in offset order and last is excluded. Each rank must lead to an index whose record
    // holds the very offset reported for that rank.
    for (size_t rank = range.first; rank < range.last; ++rank) {
        const size_t i = list.IndexOfRank(rank);
        EXPECT_EQ(list.OffsetOfRank(rank), list[i].fixed.localHeaderOffset);
        indices.push_back(static_cast<int>(i));
    }
    return indices;
}

struct ListCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing; the record count
    // is passed in for the orders that need it.
    uint64_t (*offsetOf)(size_t i, size_t count);
    bool repeatNames;  // every third record is named "same.txt"
    friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }
};

constexpr size_t kRecords = 1500;

std::vector<TCentralRecord> MakeRecords(const ListCase& c) {
    std::vector<TCentralRecord> records;
    for (size_t i = 0; i < kRecords; ++i) {
        TCentralRecord r;
        const std::string name = c.repeatNames && i % 3 == 0 ? "same.txt" : "d/file" + std::to_string(i) + ".txt";
        r.fileName = test::ToBytes(name);
        r.fixed.header.fileNameLength = static_cast<uint16_t>(name.size());
        // The multiplier is odd, so the products cut to 32 bits differ for each record and a
        // mix-up of two records shows in the serialized header.
        r.fixed.header.crc32 = static_cast<uint32_t>(i * 2654435761u);
        r.fixed.header.compressedSize = i * 3;
        r.fixed.localHeaderOffset = c.offsetOf(i, kRecords);
        // Extra fields and comments of every length, some cut off by the end of the file.
        if (i % 5 != 4) r.extraField = Bytes(i % 11, static_cast<uint8_t>(i));
        // Record 5 gets five bytes of each, record 7 an extra field but no comment, and record 4
        // neither. Lengths of zero occur too, as in record 21's comment.
        if (i % 5 != 4 && i % 3 != 1) r.fileComment = test::ToBytes(std::string(i % 7, 'c'));
        records.push_back(r);
    }
    return records;
}

class SpilledCentralList : public ::testing::TestWithParam<ListCase> {};

TEST_P(SpilledCentralList, AnswersAsALinearSearchDoes) {
    const std::vector<TCentralRecord> records = MakeRecords(GetParam());
    std::vector<int64_t> positions;
    // Ascending and 60 apart, which readBack relies on to turn a position into an index: 1'000'120
    // gives 120 / 60 = 2.
    for (size_t i = 0; i < kRecords; ++i) positions.push_back(1'000'000 + static_cast<int64_t>(i) * 60);
    const LinearSearch plain(records, positions);
    const TempDir folder;
    // The records as the damaged file would give them again, by place.
    const auto readBack = [&records](int64_t position) { return records[static_cast<size_t>(position - 1'000'000) / 60]; };
    TCentralList inMemory(readBack);
    // Same reader and same records as the list above; only the folder and the small limit differ,
    // so a differing answer comes from spilling.
    TCentralList spilled(readBack, folder.Path().string(), 256);
    for (size_t i = 0; i < kRecords; ++i) {
        inMemory.Add(positions[i], records[i].fixed.localHeaderOffset);
        spilled.Add(positions[i], records[i].fixed.localHeaderOffset);
    }
    // Looked at while both lists are still alive, so files removed only on destruction would be
    // seen here.
    EXPECT_EQ(test::FileNames(folder.Path()), std::vector<std::string>{}) << "the spill files have no name";

    for (const TCentralList* list : {&inMemory, &spilled}) {
        SCOPED_TRACE(list == &spilled ? "spilled" : "in memory");
        ASSERT_EQ(list->Count(), kRecords);
        for (size_t i = 0; i < kRecords; ++i) {
            const TCentralRecord& r = records[i];
            const TCentralRecord back = (*list)[i];
            ASSERT_EQ(back.fixed.Serialize(), r.fixed.Serialize()) << i;
            ASSERT_EQ(back.fileName, r.fileName) << i;
            ASSERT_EQ(back.extraField, r.extraField) << i;
            ASSERT_EQ(back.fileComment, r.fileComment) << i;

            const auto offset = static_cast<int64_t>(r.fixed.localHeaderOffset);
            ASSERT_EQ(list->FindByName(r.fileName), plain.FindByName(r.fileName)) << i;
            for (const int64_t shift : {1000, 0}) {  // at its place, then one byte off it
                const int64_t at = offset + (shift != 0 ? shift : 1);
                ASSERT_EQ(list->FindByNameAt(r.fileName, at, shift), plain.FindByNameAt(r.fileName, at, shift)) << i;
            }
            // Offsets are multiples of 100, so the window holds this offset and the next: for 300
            // it is 250 to 449, which takes in 300 and 400. At offset 0 it starts at -50 and tries
            // the clamping.
            ASSERT_EQ(IndicesByOffset(*list, offset - 50, offset + 150), plain.FindByOffset(offset - 50, offset + 150))
                << i;
            // One before and the exact position both give this record, one behind gives the next,
            // or -1 for the last record.
            for (const int64_t p : {positions[i] - 1, positions[i], positions[i] + 1}) {
                ASSERT_EQ(list->FirstRecordAtOrAfter(p), plain.FirstRecordAtOrAfter(p)) << i;
            }
        }
        EXPECT_EQ(list->FindByName(test::ToBytes("missing.txt")), -1);
        // The range ends before 0, so even a record at offset 0 must stay out.
        EXPECT_EQ(IndicesByOffset(*list, -100, 0), std::vector<int>{});
        EXPECT_EQ(IndicesByOffset(*list, 0, 1'000'000'000), plain.FindByOffset(0, 1'000'000'000));
        EXPECT_EQ(list->FirstRecordAtOrAfter(0), positions.front());
        EXPECT_EQ(list->FirstRecordAtOrAfter(positions.back() + 1), -1);
    }
}

// Reversed runs from 150'000 down to 100. In Shuffled, 7919 shares no factor with 1500, so each
// offset comes up once, out of order: record 1 lands at 419 * 100.
INSTANTIATE_TEST_SUITE_P(
    Orders, SpilledCentralList,
    ::testing::Values(ListCase{"FileOrder", [](size_t i, size_t) { return uint64_t{i} * 100; }, false},
                      ListCase{"Reversed", [](size_t i, size_t n) { return uint64_t{n - i} * 100; }, false},
                      ListCase{"TwoRecordsAPlaceAndRepeatedNames",
                               [](size_t i, size_t) { return uint64_t{i / 2} * 100; }, true},
                      ListCase{"Shuffled", [](size_t i, size_t n) { return uint64_t{i * 7919 % n} * 100; }, true}),
    test::RowName());

// A python3 zipfile archive of `count` tiny deflated entries behind `lead`
// zero bytes, the signature of every tenth local header broken; its
// directory is intact.
std::string MakeArchive(const TempDir& dir, int count, int lead) {
    const std::string archive = dir / "damaged.zip";
    // The headers are broken in the data before the zero bytes go in front, so header_offset
    // indexes it directly. The directory keeps its old offsets, each too low by the lead.
    const std::string code = R"(
import io, sys, zipfile
out, count, lead = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for i in range(count):
        z.writestr(f'd/file{i:07d}.txt', f'entry {i} of the tiny ones. ' * (1 + i % 4))
data = bytearray(buffer.getvalue())
for info in zipfile.ZipFile(buffer).infolist()[5::10]:
    data[info.header_offset] = 0
with open(out, 'wb') as f:
    f.write(bytes(lead) + data)
)";
    // A fatal assertion can't be used in a function that returns a value, so a failed script is
    // recorded and the path still goes back.
    EXPECT_EQ(test::RunPython(code, {archive, std::to_string(count), std::to_string(lead)}), 0);
    return archive;
}

struct PassCase {
    const char* name;
    int lead;         // bytes in front of the archive: its places learnt from the first entry's name
    bool repairGap;   // the entries of broken headers rebuilt from their records
    // Entries 5, 15, 25 and so on lose their signature, 300 of 3000: 2700 come out without
    // rebuilding, 3000 with it.
    int entriesOut;
    friend void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }
};

class SpilledPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(SpilledPass, WritesWhatTheInMemoryPassWrites) {
    constexpr int kEntries = 3000;
    const PassCase& c = GetParam();
    const TempDir dir;
    const std::string source = MakeArchive(dir, kEntries, c.lead);
    // A folder of its own, so that the archives written to dir don't show up when the temporary
    // files are listed.
    std::filesystem::create_directories(dir.Path() / "temp");
    TSetting options = test::DefaultOptions(dir / "temp");
    options.RepairGap = c.repairGap;

    const test::RepairRun inMemory = test::RunRepair(source, dir / "memory.zip", options);
    bool checked = false;
    // Runs during the repair, at the first percentage report only, because files left behind by
    // name could be gone once the pass ends.
    const auto noNamedFiles = [&](TRepairHost&, int, int kind) {
        if (kind != kProgressPercent || checked) return;
        checked = true;
        EXPECT_EQ(test::FileNames(dir.Path() / "temp"), std::vector<std::string>{}) << "spill files are unnamed";
    };
    const test::RepairRun spilled = test::RunRepair(source, dir / "spilled.zip", options, noNamedFiles, 4096);

    // Both runs must succeed first, or two equally failed outputs could compare as equal.
    ASSERT_TRUE(inMemory.result) << ::testing::PrintToString(inMemory.errors);
    ASSERT_TRUE(spilled.result) << ::testing::PrintToString(spilled.errors);
    EXPECT_EQ(spilled.log, inMemory.log);
    EXPECT_EQ(test::ReadFileBytes(dir / "spilled.zip"), test::ReadFileBytes(dir / "memory.zip"));
    std::string output;
    EXPECT_TRUE(test::UnzipTestPasses(dir / "spilled.zip", &output)) << output;
    const std::string listing = test::PythonListing(dir / "spilled.zip");
    // The listing has one line for each entry, so its newlines count the entries.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), c.entriesOut);
    EXPECT_EQ(listing.find("BAD"), std::string::npos);
    EXPECT_EQ(test::FileNames(dir.Path() / "temp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Archives, SpilledPass,
                         ::testing::Values(PassCase{"DirectoryIntact", 0, false, 2700},
                                           PassCase{"BehindLeadingBytes", 1000, false, 2700},
                                           PassCase{"GapsRebuilt", 0, true, 3000}),
                         test::RowName());

}  // namespace
}  // namespace kelvane
