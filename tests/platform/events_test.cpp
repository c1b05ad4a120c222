// The pacers of long work share one rhythm of event handling: however many
// loops each tick their own, events are processed at most once per interval.
// The intervals here are an hour or nothing, so no machine is slow enough
// to change what a tick does.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/events.h"

namespace kelvane {
namespace {

using namespace std::chrono_literals;

class EventsPacing : public ::testing::Test {
protected:
    void SetUp() override {
        SetProcessEventsHook([this] { ++hookCalls; });
    }
    void TearDown() override {
        SetEventsInterval(usualInterval);
        SetProcessEventsHook({});
    }

    // Made as if events were last processed before the interval began.
    static TEventsPacer DueAtOnce() { return TEventsPacer(TEventsPacer::TClock::now() - 2h); }

    int hookCalls = 0;
    std::chrono::milliseconds usualInterval = SetEventsInterval(1h);
};

TEST_F(EventsPacing, OnePacerProcessingHoldsBackTheOthers) {
    TEventsPacer scan = DueAtOnce();
    TEventsPacer copy = DueAtOnce();
    scan.Tick();
    EXPECT_EQ(hookCalls, 1);
    copy.Tick();
    scan.Tick();
    EXPECT_EQ(hookCalls, 1);
}

TEST_F(EventsPacing, APacerMadeLongPastProcessesAtItsFirstTick) {
    TEventsPacer scan = DueAtOnce();
    scan.Tick();
    TEventsPacer stopCheck = DueAtOnce();
    stopCheck.Tick();
    EXPECT_EQ(hookCalls, 2);
    stopCheck.Tick();
    EXPECT_EQ(hookCalls, 2);
}

TEST_F(EventsPacing, NoIntervalProcessesAtEveryTickOfEveryPacer) {
    SetEventsInterval(0ms);
    TEventsPacer scan;
    TEventsPacer copy;
    scan.Tick();
    copy.Tick();
    scan.Tick();
    EXPECT_EQ(hookCalls, 3);
}

}  // namespace
}  // namespace kelvane
