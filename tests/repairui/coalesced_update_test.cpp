// A control's update asked for many times between two handlings of the
// window's events runs once; the update forced at a pass's end drops the one
// still waiting. Nothing here waits for the refresh interval to pass: the
// first request of an update that never ran is due at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include "repairui/coalesced_update.h"

namespace kelvane {
namespace {

struct CountedUpdate {
    QObject context;
    int runs = 0;
    TCoalescedUpdate update{&context, 100, [this] { ++runs; }};
};

TEST(CoalescedUpdate, ManyRequestsRunOnceAtTheNextHandlingOfEvents) {
    CountedUpdate counted;
    for (int i = 0; i < 1000; ++i) counted.update.Request();
    EXPECT_EQ(counted.runs, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(counted.runs, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(counted.runs, 1);
}

TEST(CoalescedUpdate, RunNowDropsTheRequestStillWaiting) {
    CountedUpdate counted;
    counted.update.Request();
    counted.update.RunNow();
    EXPECT_EQ(counted.runs, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(counted.runs, 1);
}

}  // namespace
}  // namespace kelvane
