// The gauge's arithmetic over a pass's ProgressProc calls: each kind, one or
// two phases, and the 8-bit base that wraps as the callback's values do.
#include "engine/progress_gauge.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "support/case_table.h"

namespace kelvane {
namespace {

struct Call {
    uint8_t value;
    uint8_t kind;
};

struct GaugeCase {
    const char* name;
    std::vector<Call> calls;
    std::vector<int> positions;  // after each call
    friend void PrintTo(const GaugeCase& c, std::ostream* os) { *os << c.name; }
};

class GaugeModel : public ::testing::TestWithParam<GaugeCase> {};

TEST_P(GaugeModel, FollowsTheCalls) {
    const GaugeCase& c = GetParam();
    ASSERT_EQ(c.calls.size(), c.positions.size());
    TGaugeModel gauge;
    for (size_t i = 0; i < c.calls.size(); ++i) {
        gauge.Apply(c.calls[i].value, c.calls[i].kind);
        EXPECT_EQ(gauge.Position(), c.positions[i]) << "after call " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passes, GaugeModel,
    ::testing::Values(
        GaugeCase{"OnePhase",
                  {{0, kProgressReset}, {1, kProgressPhases}, {40, kProgressPercent}, {100, kProgressPhaseDone},
                   {0, kProgressReset}},
                  {0, 0, 40, 100, 0}},
        GaugeCase{"TwoPhasesHalveEachPercent",
                  {{0, kProgressReset}, {2, kProgressPhases}, {51, kProgressPercent}, {100, kProgressPhaseDone},
                   {30, kProgressPercent}, {100, kProgressPhaseDone}},
                  {0, 0, 25, 50, 65, 100}},
        GaugeCase{"AnnouncingDoesNotMoveTheGauge", {{7, kProgressReset}, {4, kProgressPhases}}, {7, 7}},
        GaugeCase{"NoPhasesCountsAsOne", {{0, kProgressReset}, {0, kProgressPhases}, {60, kProgressPercent}}, {0, 0, 60}},
        GaugeCase{"OtherKindsChangeNothing", {{0, kProgressReset}, {80, kProgressPercent}, {50, 4}, {99, 255}},
                  {0, 80, 80, 80}},
        // A phase closed past the pass's own calls: the base stays 8-bit.
        GaugeCase{"BaseWrapsAt256",
                  {{200, kProgressReset}, {1, kProgressPhases}, {100, kProgressPhaseDone}, {10, kProgressPercent}},
                  {200, 200, 44, 54}},
        GaugeCase{"PhasesCarryOverUntilAnnouncedAgain",
                  {{0, kProgressReset}, {2, kProgressPhases}, {0, kProgressReset}, {100, kProgressPercent}},
                  {0, 0, 0, 50}}),
    test::RowName());

// Between two percentages a scan's position moves the gauge in tenths of a
// percent, within its phase's half of the bar; the next call sets it back
// on the percentages, and the end of the pass back to 0.
TEST(GaugeModel, ScanPositionMovesBetweenPercentages) {
    TGaugeModel gauge;
    gauge.Apply(0, kProgressReset);
    gauge.Apply(2, kProgressPhases);
    gauge.ApplyScanPosition(6, 1000);
    EXPECT_EQ(gauge.Permille(), 3);
    EXPECT_EQ(gauge.Position(), 0);
    gauge.ApplyScanPosition(4, 1000);  // never backwards within the phase
    EXPECT_EQ(gauge.Permille(), 3);
    gauge.Apply(100, kProgressPhaseDone);
    EXPECT_EQ(gauge.Permille(), 500);
    gauge.ApplyScanPosition(500, 1000);
    EXPECT_EQ(gauge.Permille(), 750);
    gauge.ApplyScanPosition(1, 0);  // an empty file says nothing
    EXPECT_EQ(gauge.Permille(), 750);
    gauge.Apply(0, kProgressReset);
    EXPECT_EQ(gauge.Permille(), 0);
}

}  // namespace
}  // namespace kelvane
