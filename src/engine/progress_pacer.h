// Keeps a long scan's reports cheap: the gauge hears of a percentage only
// when it changes, and the window's pending events are processed at most
// every 20 ms of work, which is still well within a Stop click's patience.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/repair_host.h"
#include "platform/events.h"

namespace kelvane {

// position / total × 100, rounded to the nearest integer, halves to even;
// 0 for an empty total, at most 100.
uint8_t PercentRoundedHalfEven(int64_t position, int64_t total);

// Where a scan stands, finer than its percentages: a percent of a file of
// many gigabytes can take seconds, and a gauge should move meanwhile. The
// hook hears the position at every step of a scan, so it must be cheap (a
// window notes it and draws at its next handling of events). Nothing hears
// it until a front end installs one.
void SetScanPositionHook(std::function<void(int64_t position, int64_t total)> hook);

class TProgressPacer {
public:
    TProgressPacer(const TProgressProc& progress, int64_t total);

    // One step of the scan done, the source standing at `position`.
    void Step(int64_t position);

private:
    const TProgressProc& progress_;
    int64_t total_;
    std::optional<uint8_t> lastPercent_;
    TEventsPacer events_;
};

}  // namespace kelvane
