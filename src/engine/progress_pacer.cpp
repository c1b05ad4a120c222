/*
 * Turns the positions of a scan into progress calls: each step informs the hook, ticks the event
 * pacer, and calls the progress procedure only when the rounded percentage differs from the last
 * one.
 */
#include "engine/progress_pacer.h"

#include <algorithm>

#include "platform/events.h"

namespace kelvane {

namespace {
__extension__ using Int128 = __int128;  // position × 100 needs more than 64 bits past 92 PB

std::function<void(int64_t, int64_t)>& ScanPositionHook() {
    static std::function<void(int64_t, int64_t)> hook;
    return hook;
}
}  // namespace

void SetScanPositionHook(std::function<void(int64_t position, int64_t total)> hook) {
    ScanPositionHook() = std::move(hook);
}

uint8_t PercentRoundedHalfEven(int64_t position, int64_t total) {
    if (total <= 0 || position <= 0) return 0;
    if (position >= total) return 100;
    const Int128 scaled = static_cast<Int128>(position) * 100;
    auto quotient = static_cast<int64_t>(scaled / total);
    // Comparing twice the rest with the total avoids fractions. With total 200, position 1 gives 0
    // rest 100, a tie that stays at the even 0; position 3 gives 1 rest 100 and goes up to 2.
    const auto twiceRest = static_cast<Int128>(scaled % total) * 2;
    if (twiceRest > total || (twiceRest == total && quotient % 2 == 1)) ++quotient;
    return static_cast<uint8_t>(quotient);
}

TProgressPacer::TProgressPacer(const TProgressProc& progress, int64_t total) : progress_(progress), total_(total) {}

void TProgressPacer::Step(int64_t position) {
    if (const auto& hook = ScanPositionHook(); hook && total_ > 0) hook(position, total_);
    events_.Tick();
    const uint8_t percent = PercentRoundedHalfEven(position, total_);
    // lastPercent_ starts empty, so the first step reports even 0.
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        progress_(percent, kProgressPercent);
    }
}

}  // namespace kelvane
