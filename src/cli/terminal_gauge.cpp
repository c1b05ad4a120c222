/*
 * Draws progress as one line on stderr, and only when the position has changed. StartFile sets the
 * size and the clock that the figures are worked out from, Progress feeds the model and draws its
 * position, and Erase wipes the line and forgets the position, so that the next step draws it
 * again.
 */
#include "cli/terminal_gauge.h"

#include "engine/damage_report.h"

namespace kelvane::cli {

std::string ClockText(uint64_t seconds) {
    char text[32];
    if (seconds >= 3600) {
        // 3907 seconds give 1:05:07: 3907 / 60 is 65 minutes, of which 65 % 60 = 5 are left beside
        // the hour.
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    }
    return text;
}

void TTerminalGauge::StartFile(uint64_t size, size_t number, size_t count) {
    size_ = size;
    number_ = number;
    count_ = count;
    start_ = std::chrono::steady_clock::now();
    // No position equals -1, so the first step of a file is drawn even at 0.
    drawn_ = -1;
}

void TTerminalGauge::Progress(uint8_t value, uint8_t kind) {
    model_.Apply(value, kind);
    if (kind <= kProgressPhaseDone && kind != kProgressPhases) Draw(model_.Position());
}

// The rate so far and the time left at that rate; nothing before a second
// has passed, when neither means much yet.
std::string TTerminalGauge::Speed(uint64_t done) const {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (seconds < 1 || done == 0) return "";
    const double rate = static_cast<double>(done) / seconds;
    // done is at most size_, so the difference cannot wrap. With 300 of 1000 bytes done in 3
    // seconds the rate is 100, and 700 / 100 leaves 0:07.
    const auto left = static_cast<uint64_t>(static_cast<double>(size_ - done) / rate);
    return "  " + ByteCountText(static_cast<uint64_t>(rate)) + "/s  " + ClockText(left) + " left";
}

void TTerminalGauge::Draw(uint8_t position) {
    if (!enabled_ || position == drawn_) return;
    drawn_ = position;
    const int percent = position >= 100 ? 100 : position;
    constexpr int kWidth = 20;
    const std::string bar = std::string(percent * kWidth / 100, '#') + std::string(kWidth - percent * kWidth / 100, '.');
    // Splitting the size keeps the product from overflowing for huge files. For 250 bytes at 50
    // percent: 2 * 50 + 50 * 50 / 100 = 125.
    const uint64_t done = size_ / 100 * percent + size_ % 100 * percent / 100;
    std::string line = "\r[" + bar + "] " + std::to_string(percent) + "%  " + ByteCountText(done) + " of " +
                       ByteCountText(size_) + Speed(done);
    if (count_ > 1) line += "  file " + std::to_string(number_) + " of " + std::to_string(count_);
    // The escape clears what a longer earlier line left at the end.
    std::fputs((line + "\033[K").c_str(), stderr);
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
