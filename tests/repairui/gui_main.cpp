// The window tests' main: one QApplication, offscreen unless a display is
// asked for, with the engine processing the window's events as in tovik.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>

#include "platform/events.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(":/tovik/icon.png"));
    kelvane::SetProcessEventsHook([] { QCoreApplication::processEvents(); });
    // Every tick of a pass handles the window's events, so that what a test
    // does at a given report happens there on any machine.
    kelvane::SetEventsInterval(std::chrono::milliseconds(0));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
