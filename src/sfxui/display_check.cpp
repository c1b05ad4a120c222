/*
 * Decides from the environment, and for X from a trial connection, whether windows can open; an X
 * server is contacted just when neither of the other two variables has settled the matter.
 */
#include "sfxui/display_check.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace kelvane {

namespace {

const char* SetValue(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

bool XDisplayAccepts(const char* display) {
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    // xcb_connect does not return null: a failed connection is an object in an error state, and it
    // has to be disconnected too.
    const bool usable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return usable;
}

}  // namespace

std::optional<std::string> DisplayUnusableNotice() {
    if (SetValue("QT_QPA_PLATFORM") != nullptr || SetValue("WAYLAND_DISPLAY") != nullptr) return std::nullopt;
    const char* display = SetValue("DISPLAY");
    if (display == nullptr) return "wrenlet: no display; running in the terminal";
    if (XDisplayAccepts(display)) return std::nullopt;
    return std::string("wrenlet: cannot open display ") + display + "; running in the terminal";
}

}  // namespace kelvane
