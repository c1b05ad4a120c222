// A window's control by the name the window gave it; a missing one fails the
// test and gives nullptr.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>

namespace kelvane::test {

template <class Control>
Control* FindControl(const QWidget& window, const char* name) {
    auto* control = window.findChild<Control*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
}

}  // namespace kelvane::test
