// Entry reports kept for the summary come back equal to those given, in
// order, whichever fields they use and wherever the spool kept them.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/damage_report.h"
#include "engine/entry_report_spool.h"
#include "support/case_table.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

// Appends entry reports to a spool with a small limit, reads them all back with ForEach and
// expects equal reports in the same order. One table varies a single baseline report field by
// field and sets each variant between intact neighbours; a last test sends through far more
// entries than the limit holds. In both, every Append comes before the one ForEach.
TEntryReport Intact(const char* name, int64_t sourceOffset, uint64_t targetOffset) {
    TEntryReport e;
    e.name = name;
    e.sourceOffset = sourceOffset;
    e.targetOffset = targetOffset;
    e.crc = TCrcOutcome::kMatched;
    e.listed = true;
    return e;
}

struct ReportCase {
    const char* name;
    TEntryReport report;
    friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<ReportCase> ReportCases() {
    std::vector<ReportCase> cases;
    // `change` is `auto` because each lambda has a type of its own. It works on a fresh baseline
    // every time, so nothing carries over from one case to the next.
    const auto add = [&cases](const char* name, auto change) {
        TEntryReport e = Intact("data/file.txt", 1000, 900);
        change(e);
        cases.push_back({name, e});
    };
    add("IntactAndListed", [](TEntryReport&) {});
    // A negative source offset: from the 40 of the entry before, it steps back by 41, then forward
    // by 2001 to the entry after.
    add("RebuiltWhereNoHeaderStood", [](TEntryReport& e) { e.rebuilt = true, e.sourceOffset = -1; });
    add("SizesFromEachSource", [](TEntryReport& e) { e.sizesFrom = TSizeSource::kDistance; });
    add("CrcFixedFromADescriptor",
        [](TEntryReport& e) { e.crc = TCrcOutcome::kFixed, e.sizesFrom = TSizeSource::kDescriptor; });
    add("DamagedWithStoredCrcsAgreeing",
        [](TEntryReport& e) { e.crc = TCrcOutcome::kDamaged, e.storedCrcsAgreed = true; });
    add("UnreadableBytes", [](TEntryReport& e) { e.unreadable = true, e.crc = TCrcOutcome::kUndecodable; });
    add("CutOffZeroFilledAndDropped", [](TEntryReport& e) { e.zeroFilled = 5120, e.dropped = 77; });
    add("NotVerifiedWithItsReason",
        [](TEntryReport& e) { e.crc = TCrcOutcome::kUnverifiable, e.unverifiedReason = "encrypted"; });
    add("RescuedWithHoles", [](TEntryReport& e) {
        e.crc = TCrcOutcome::kDamaged, e.rescuedTo = "rescue/file.txt", e.holes = {{0, 10}, {4096, 1 << 20}};
    });
    add("CorrectedBit", [](TEntryReport& e) { e.corrected = true, e.rescuedTo = "rescue/file.txt"; });
    // The length 7 is given because a string made from the bare literal would stop at the NUL and
    // keep only 3 bytes.
    add("NameWithLineBreakNulAndCp437", [](TEntryReport& e) { e.name = std::string("a\nb\0c\x81\xFF", 7); });
    add("OffsetsAndSizesBeyond4GiB", [](TEntryReport& e) {
        // The braces make the 5 a 64-bit value before the shift; shifting a 32-bit one by 32 would
        // be undefined.
        e.sourceOffset = std::numeric_limits<int64_t>::max(), e.targetOffset = uint64_t{5} << 32;
        e.compressedSize = e.uncompressedSize = std::numeric_limits<uint64_t>::max();
    });
    add("OffsetsFallingBack", [](TEntryReport& e) { e.sourceOffset = 0, e.targetOffset = 0; });
    // Replaces the whole baseline, its name and offsets included, with a default report.
    add("NothingChecked", [](TEntryReport& e) { e = TEntryReport(); });
    return cases;
}

class EntryReportSpoolTest : public ::testing::TestWithParam<ReportCase> {};

// Between intact entries, so that offsets step both ways around it.
TEST_P(EntryReportSpoolTest, ComesBackAsGivenBetweenIntactEntries) {
    // Declared before the spool and so destroyed after it: the folder outlives whatever the spool
    // keeps there.
    test::TempDir dir;
    TEntryReportSpool spool(dir.Path().string(), 64);  // most records go to the file
    // The report under test comes twice, after different neighbours. With the baseline's source
    // offset of 1000 the steps are +960, +1000 and -1000, so the same report must come back equal
    // whether it is reached from below or from above.
    const std::vector<TEntryReport> given = {Intact("before", 40, 40), GetParam().report, Intact("after", 2000, 1900),
                                             GetParam().report};
    for (const TEntryReport& e : given) spool.Append(e);
    std::vector<TEntryReport> back;
    spool.ForEach([&back](const TEntryReport& e) { back.push_back(e); });
    // Must stop the test on a mismatch, since the loop below indexes `back` by the positions of
    // `given`.
    ASSERT_EQ(back.size(), given.size());
    for (size_t i = 0; i < given.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i], given[i]);
        EXPECT_EQ(DamageLine(back[i]), DamageLine(given[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(Reports, EntryReportSpoolTest, ::testing::ValuesIn(ReportCases()), test::RowName());

TEST(EntryReportSpool, ManyEntriesComeBackInOrderAcrossTheSpill) {
    test::TempDir dir;
    // The names alone add up to 108,890 characters, far beyond the 4096 given here.
    TEntryReportSpool spool(dir.Path().string(), 4096);
    constexpr int kEntries = 20000;
    for (int i = 0; i < kEntries; ++i) {
        spool.Append(Intact(("e" + std::to_string(i)).c_str(), 40 * int64_t{i}, 40 * uint64_t(i)));
    }
    int i = 0;
    // Each expected report is made again from its position, so a lost, doubled or swapped entry
    // shows at once.
    spool.ForEach([&i](const TEntryReport& e) {
        EXPECT_EQ(e, Intact(("e" + std::to_string(i)).c_str(), 40 * int64_t{i}, 40 * uint64_t(i)));
        ++i;
    });
    // Catches a read that ends early or gives nothing, which the checks inside the callback would
    // not notice.
    EXPECT_EQ(i, kEntries);
}

}  // namespace
}  // namespace kelvane
