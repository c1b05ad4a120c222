// Whether wrenlet can show its windows, decided before any window library
// starts: such a library ends the program when its display cannot be
// opened, and the console is the better answer then.
#pragma once

#include <optional>
#include <string>

namespace kelvane {

// Nothing when the windows can be shown: a platform chosen through
// QT_QPA_PLATFORM or a Wayland display is taken at its word, an X display
// must accept a connection. Otherwise the one-line notice that tells why the
// program runs in the terminal instead.
std::optional<std::string> DisplayUnusableNotice();

}  // namespace kelvane
