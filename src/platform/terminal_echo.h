// The terminal's echo, off while a password is typed. It is turned off
// before the prompt shows and the change never flushes input: an answer
// typed the moment the prompt appears must not be thrown away.
#pragma once

#include <memory>

namespace kelvane {

class TEchoOff {
public:
    // Does nothing unless `active` and standard input is a terminal.
    explicit TEchoOff(bool active);
    ~TEchoOff();
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    struct TSaved;
    std::unique_ptr<TSaved> saved_;  // the terminal's settings before; null when untouched
};

// Standard input is a terminal (a console on Windows).
bool StandardInputIsTerminal();

}  // namespace kelvane
