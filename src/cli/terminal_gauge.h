// The progress gauge on a terminal: one line on stderr, redrawn in place,
// driven by the same ProgressProc calls as the window's gauge.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/progress_gauge.h"

namespace kelvane::cli {

class TTerminalGauge {
public:
    // Draws only when `enabled` (stderr is a terminal).
    explicit TTerminalGauge(bool enabled) : enabled_(enabled) {}

    // ProgressProc: kind 0 resets, 1 announces phases, 2 reports percent of
    // the current phase, 3 closes it.
    void Progress(uint8_t value, uint8_t kind);
    // Removes the gauge line so that other output starts on a clean line.
    void Erase();

private:
    void Draw(uint8_t position);

    bool enabled_;
    bool shown_ = false;
    TGaugeModel model_;
    int drawn_ = -1;
};

}  // namespace kelvane::cli
