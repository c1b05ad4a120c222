// The progress gauge on a terminal: one line on stderr, redrawn in place,
// driven by the same ProgressProc calls as the window's gauge. Besides the
// bar it tells the bytes done of the file's size, the rate, the time left
// and, in a batch, which file of how many is under way.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/progress_gauge.h"

namespace kelvane::cli {

class TTerminalGauge {
public:
    // Draws only when `enabled` (stderr is a terminal).
    explicit TTerminalGauge(bool enabled) : enabled_(enabled) {}

    // A new file of `size` bytes starts: file `number` of `count` (a count
    // of 1 shows no file number).
    void StartFile(uint64_t size, size_t number, size_t count);
    // ProgressProc: kind 0 resets, 1 announces phases, 2 reports percent of
    // the current phase, 3 closes it.
    void Progress(uint8_t value, uint8_t kind);
    // Removes the gauge line so that other output starts on a clean line.
    void Erase();

private:
    void Draw(uint8_t position);
    std::string Speed(uint64_t done) const;

    bool enabled_;
    bool shown_ = false;
    TGaugeModel model_;
    int drawn_ = -1;
    uint64_t size_ = 0;
    size_t number_ = 1;
    size_t count_ = 1;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// "1:05" or "2:03:07": a count of seconds as a clock shows it.
std::string ClockText(uint64_t seconds);

}  // namespace kelvane::cli
