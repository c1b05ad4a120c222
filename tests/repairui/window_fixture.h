// A main window on a store of its own, with scripted dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <memory>

#include "platform/registry_store.h"
#include "repairui/main_form.h"
#include "support/find_control.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace kelvane::test {

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : store(config / "Tovik/registry.reg") {}

    void TearDown() override {
        form.reset();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(widget->isVisible()) << "a window was left open: " << widget->metaObject()->className();
        }
    }

    TMainForm& Open(const std::vector<std::string>& arguments = {}) {
        form = std::make_unique<TMainForm>(dialogs, store, arguments, "/opt/kelvane/tovik.html");
        form->show();
        return *form;
    }

    template <class Control>
    Control* Find(const char* name) {
        return FindControl<Control>(*form, name);
    }

    TempDir dir;
    TempDir config;
    TRegistryStore store;
    ScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;
};

}  // namespace kelvane::test
