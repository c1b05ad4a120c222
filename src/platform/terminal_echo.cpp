/*
 * Switches the terminal's echo off for the object's lifetime by clearing one flag in a copy of the
 * settings and writing the original back on destruction.
 */
#include "platform/terminal_echo.h"

#include <termios.h>
#include <unistd.h>

namespace kelvane {

struct TEchoOff::TSaved {
    termios settings{};
};

TEchoOff::TEchoOff(bool active) {
    if (!active) return;
    auto saved = std::make_unique<TSaved>();
    // Fails when input is not a terminal; `saved_` then stays null.
    if (tcgetattr(STDIN_FILENO, &saved->settings) != 0) return;
    termios quiet = saved->settings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    saved_ = std::move(saved);
}

TEchoOff::~TEchoOff() {
    if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_->settings);
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

}  // namespace kelvane
