// Keeps a long scan's reports cheap: the gauge hears of a percentage only
// when it changes, and the window's pending events are processed at most
// every 20 ms of work, which is still well within a Stop click's patience.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "engine/repair_host.h"

namespace kelvane {

// position / total × 100, rounded to the nearest integer, halves to even;
// 0 for an empty total, at most 100.
uint8_t PercentRoundedHalfEven(int64_t position, int64_t total);

// Processes the window's pending events, at most every 20 ms however often
// it is ticked.
class TEventsThrottle {
public:
    TEventsThrottle() : last_(std::chrono::steady_clock::now()) {}
    void Tick();

private:
    std::chrono::steady_clock::time_point last_;
};

class TProgressPacer {
public:
    TProgressPacer(const TProgressProc& progress, int64_t total);

    // One step of the scan done, the source standing at `position`.
    void Step(int64_t position);

private:
    const TProgressProc& progress_;
    int64_t total_;
    std::optional<uint8_t> lastPercent_;
    TEventsThrottle events_;
};

}  // namespace kelvane
