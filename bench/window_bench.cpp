// tovik's window, timed from outside (bench/window_bench.sh):
//
//     window_bench startup                  start-up to an idle, shown window;
//                                           prints the milliseconds from the
//                                           process's start (10 ms resolution)
//     window_bench repair DAMAGED OUTPUT    the same, then one repair through
//                                           the Start button, then exit; prints
//                                           the milliseconds of the repair,
//                                           then the processor's milliseconds
//                                           in it (all threads, user and system)
//
// Dialogs are answered by script (every box with its default answer), so
// nothing waits for a person. The options are the user's store, which
// bench/window_bench.sh points at a folder of its own.
#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/events.h"
#include "platform/registry_store.h"
#include "repairui/main_form.h"
#include "support/scripted_dialogs.h"

namespace {

// Milliseconds since this process started, from its start time in
// /proc/self/stat (field 22, clock ticks since boot).
double MillisecondsSinceProcessStart() {
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    const double startedMs = std::stod(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6 - startedMs;
}

// Processor time of all the process's threads so far, user and system.
double ProcessorMilliseconds() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) * 1000.0 + static_cast<double>(used.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(":/tovik/icon.png"));
    kelvane::SetProcessEventsHook([] { QCoreApplication::processEvents(); });
    const bool repair = argc == 4 && std::strcmp(argv[1], "repair") == 0;
    if (!repair && !(argc == 2 && std::strcmp(argv[1], "startup") == 0)) {
        std::fprintf(stderr, "usage: window_bench startup | window_bench repair DAMAGED OUTPUT\n");
        return 2;
    }
    const kelvane::TRegistryStore store(kelvane::TRegistryStore::UserStoreFile());
    kelvane::test::ScriptedDialogs dialogs;
    kelvane::TMainForm form(dialogs, store, {}, "tovik.html");
    form.show();
    QTimer::singleShot(0, &form, [&] {
        if (repair) {
            form.findChild<QLineEdit*>("txtSrcFile")->setText(argv[2]);
            form.findChild<QLineEdit*>("txtDstFile")->setText(argv[3]);
            QElapsedTimer repairTime;
            repairTime.start();
            const double processorBefore = ProcessorMilliseconds();
            form.findChild<QPushButton*>("btnRepair")->click();
            std::printf("%lld %.0f\n", static_cast<long long>(repairTime.elapsed()),
                        ProcessorMilliseconds() - processorBefore);
        } else {
            std::printf("%.0f\n", MillisecondsSinceProcessStart());
        }
        QApplication::quit();
    });
    return QApplication::exec();
}
