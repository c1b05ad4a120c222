// What a progress gauge shows after each ProgressProc call. The base and the
// phase count are 8-bit, as the callback's values are, and keep their values
// from one pass to the next: each pass starts with a reset.
#pragma once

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
            break;
        }
    }

    // 0 to 100 for the calls a pass makes; larger values are the caller's to clamp.
    uint8_t Position() const { return position_; }

private:
    uint8_t base_ = 0;
    uint8_t phaseCount_ = 1;
    uint8_t position_ = 0;
};

}  // namespace kelvane
