// What a progress gauge shows after each ProgressProc call. The base and the
// phase count are 8-bit, as the callback's values are, and keep their values
// from one pass to the next: each pass starts with a reset.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/repair_host.h"

namespace kelvane {

class TGaugeModel {
public:
    // kProgressReset: base and position := value. kProgressPhases: the phase
    // count := value (0 counts as 1). kProgressPercent: position := base +
    // value / count. kProgressPhaseDone: base := base + value / count, and the
    // position with it. Other kinds change nothing.
    void Apply(uint8_t value, uint8_t kind) {
        switch (kind) {
        case kProgressReset:
            base_ = value;
            position_ = value;
            break;
        case kProgressPhases:
            phaseCount_ = value == 0 ? 1 : value;
            break;
        case kProgressPercent:
            position_ = static_cast<uint8_t>(base_ + value / phaseCount_);
            break;
        case kProgressPhaseDone:
            base_ = static_cast<uint8_t>(base_ + value / phaseCount_);
            position_ = base_;
            break;
        default:
            return;
        }
        fine_ = position_ * 10;
    }

    // 0 to 100 for the calls a pass makes; larger values are the caller's to clamp.
    uint8_t Position() const { return position_; }

    // A scan within the current phase at `position` of `total`: the gauge
    // in tenths of a percent moves between the percentages Apply hears.
    void ApplyScanPosition(int64_t position, int64_t total) {
        if (total <= 0) return;
        const int64_t share = static_cast<int64_t>(static_cast<double>(position) / static_cast<double>(total) * 1000);
        fine_ = std::max(fine_, static_cast<int>(base_) * 10 + static_cast<int>(share / phaseCount_));
    }
    // Position() in tenths of a percent, or finer where a scan said where it stands.
    int Permille() const { return fine_; }

private:
    uint8_t base_ = 0;
    uint8_t phaseCount_ = 1;
    uint8_t position_ = 0;
    int fine_ = 0;
};

}  // namespace kelvane
