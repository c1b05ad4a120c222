// A main window on a store of its own, with scripted dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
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

    // Runs `action` once, at the first handling of the window's events at
    // which `ready` holds. A pass handles them at every tick in these tests,
    // so a Stop or a close lands where the pass's reports say, on any machine.
    void WhenReady(std::function<bool()> ready, std::function<void()> action) {
        auto* watch = new QTimer(form.get());
        QObject::connect(watch, &QTimer::timeout, watch, [watch, ready = std::move(ready), action = std::move(action)] {
            if (!ready()) return;
            watch->stop();
            action();
        });
        watch->start(0);
    }

    TempDir dir;
    TempDir config;
    TRegistryStore store;
    ScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;
};

}  // namespace kelvane::test
