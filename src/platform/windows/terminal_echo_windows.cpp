/*
 * Turns off the console's echo while a TEchoOff lives and restores the earlier mode afterwards;
 * also tells whether standard input is a console.
 */
#include <windows.h>

#include "platform/terminal_echo.h"

namespace kelvane {

struct TEchoOff::TSaved {
    DWORD mode = 0;
};

TEchoOff::TEchoOff(bool active) {
    if (!active) return;
    auto saved = std::make_unique<TSaved>();
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // Fails for redirected input; saved_ then stays empty and the destructor restores nothing.
    if (!GetConsoleMode(input, &saved->mode)) return;
    SetConsoleMode(input, saved->mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    saved_ = std::move(saved);
}

TEchoOff::~TEchoOff() {
    if (saved_) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_->mode);
}

bool StandardInputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

}  // namespace kelvane
