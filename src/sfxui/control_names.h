// Each control of a window carries the name the window gives it, so tests
// find it by that name.
#pragma once

#include <QWidget>
#include <initializer_list>
#include <utility>

namespace kelvane {

inline void NameControls(std::initializer_list<std::pair<QWidget*, const char*>> names) {
    for (const auto& [control, name] : names) control->setObjectName(name);
}

}  // namespace kelvane
