// The claims of extracted entries on the archive's bytes: every overlap is
// found and named by the run that holds it, while entries claimed in
// directory order one behind the other share one run, so memory stays the
// same for any entry count.
#include "sfxarchive/entry_spans.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "support/case_table.h"

namespace kelvane {
namespace {

constexpr uint64_t kDirectoryStart = 10'000;
constexpr uint64_t kDirectoryEnd = 10'500;

struct Claim {
    uint64_t start;
    uint64_t end;
    int32_t owner;
};

struct SpansCase {
    const char* name;
    std::vector<Claim> before;  // each of them claimed without an overlap
    Claim last;
    std::optional<TEntrySpans::TRun> want;  // what the last claim answers
    size_t runsAfter;                        // the directory's run included
    friend void PrintTo(const SpansCase& c, std::ostream* os) { *os << c.name; }
};

class EntrySpansTest : public ::testing::TestWithParam<SpansCase> {};

TEST_P(EntrySpansTest, AnswersTheLastClaim) {
    const SpansCase& c = GetParam();
    TEntrySpans spans;
    spans.Reset(kDirectoryStart, kDirectoryEnd);
    for (const Claim& claim : c.before) ASSERT_EQ(spans.TClaim(claim.start, claim.end, claim.owner), std::nullopt);
    const auto got = spans.TClaim(c.last.start, c.last.end, c.last.owner);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
        EXPECT_EQ(got->start, c.want->start);
        EXPECT_EQ(got->end, c.want->end);
        EXPECT_EQ(got->first, c.want->first);
        EXPECT_EQ(got->last, c.want->last);
    }
    EXPECT_EQ(spans.RunCount(), c.runsAfter);
}

constexpr int32_t kDir = TEntrySpans::kDirectory;

INSTANTIATE_TEST_SUITE_P(
    Claims, EntrySpansTest,
    ::testing::Values(
        SpansCase{"entries_back_to_back_share_one_run", {{0, 100, 0}, {100, 250, 1}}, {250, 400, 2}, std::nullopt, 2},
        SpansCase{"a_data_descriptor_between_them_still_joins", {{0, 100, 0}}, {124, 300, 1}, std::nullopt, 2},
        SpansCase{"a_gap_that_could_hold_a_local_header_does_not_join", {{0, 100, 0}}, {130, 300, 1}, std::nullopt, 3},
        SpansCase{"an_entry_out_of_directory_order_does_not_join", {{0, 100, 0}}, {100, 300, 2}, std::nullopt, 3},
        SpansCase{"claims_in_reverse_file_order_do_not_join", {{200, 300, 0}}, {100, 200, 1}, std::nullopt, 3},
        SpansCase{"an_entry_after_the_directory_starts_its_own_run", {}, {kDirectoryEnd, kDirectoryEnd + 40, 0}, std::nullopt, 2},
        SpansCase{"the_same_entry_again_is_no_overlap", {{0, 100, 0}, {100, 250, 1}, {250, 400, 2}}, {100, 250, 1}, std::nullopt, 2},
        SpansCase{"an_overlap_answers_the_whole_run",
                  {{0, 100, 0}, {100, 250, 1}, {250, 400, 2}},
                  {100, 130, 7},
                  TEntrySpans::TRun{0, 400, 0, 2},
                  2},
        SpansCase{"a_claim_reaching_into_a_run_ahead", {{500, 600, 0}}, {450, 520, 1}, TEntrySpans::TRun{500, 600, 0, 0}, 2},
        SpansCase{"a_claim_starting_inside_a_run_behind", {{500, 600, 0}}, {590, 700, 1}, TEntrySpans::TRun{500, 600, 0, 0}, 2},
        SpansCase{"a_claim_on_the_directory",
                  {},
                  {kDirectoryStart - 10, kDirectoryStart + 30, 0},
                  TEntrySpans::TRun{kDirectoryStart, kDirectoryEnd, kDir, kDir},
                  1},
        SpansCase{"the_same_entry_with_other_bytes_overlaps_itself", {{0, 100, 0}}, {50, 150, 0}, TEntrySpans::TRun{0, 100, 0, 0}, 2}),
    test::RowName());

// A million entries one behind the other, as a writer puts them, hold two
// runs: the directory's and theirs.
TEST(EntrySpans, AMillionEntriesInFileOrderHoldOneRun) {
    TEntrySpans spans;
    spans.Reset(100'000'000, 100'000'500);
    for (int32_t i = 0; i < 1'000'000; ++i) {
        const uint64_t start = static_cast<uint64_t>(i) * 50;
        ASSERT_EQ(spans.TClaim(start, start + 46, i), std::nullopt);
    }
    EXPECT_EQ(spans.RunCount(), 2u);
}

}  // namespace
}  // namespace kelvane
