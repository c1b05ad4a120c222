#include "cli/terminal_gauge.h"

#include <string>

namespace kelvane::cli {

void TTerminalGauge::Progress(uint8_t value, uint8_t kind) {
    model_.Apply(value, kind);
    if (kind <= kProgressPhaseDone && kind != kProgressPhases) Draw(model_.Position());
}

void TTerminalGauge::Draw(uint8_t position) {
    if (!enabled_ || position == drawn_) return;
    drawn_ = position;
    constexpr int kWidth = 40;
    const int filled = position >= 100 ? kWidth : position * kWidth / 100;
    const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '.');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), position);
    std::fflush(stderr);
    shown_ = true;
}

void TTerminalGauge::Erase() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
    drawn_ = -1;
}

}  // namespace kelvane::cli
