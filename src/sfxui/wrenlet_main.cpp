// wrenlet: the self-extractor. It opens its own executable as the archive
// appended to it. Started without arguments where a display is usable it
// shows its window; with --console (or any other of its options), or with
// no usable display (after a one-line notice), it runs in the terminal. The
// window's libraries are only started once the window is chosen, so the
// console mode runs without a display.
#include <QApplication>
#include <QFileInfo>
#include <QStyle>
#include <unistd.h>

#include <cstdio>

#include "dialogs/qt_dialogs.h"
#include "platform/events.h"
#include "platform/program_path.h"
#include "platform/registry_store.h"
#include "sfxui/console_mode.h"
#include "sfxui/display_check.h"
#include "sfxui/sfx_main_form.h"

namespace {

int RunWindow(int argc, char** argv) {
    using namespace kelvane;
    QApplication application(argc, argv);
    QApplication::setApplicationName(kSfxTitle);
    QApplication::setWindowIcon(application.style()->standardIcon(QStyle::SP_DirOpenIcon));
    SetProcessEventsHook([] { QCoreApplication::processEvents(); });
    TQtDialogs dialogs(nullptr);
    const TRegistryStore store(TRegistryStore::UserStoreFile());
    TSfxMainForm form(dialogs, store, RunningProgramPath(), QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
    dialogs.SetOwner(&form);
    form.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kelvane;
    if (argc == 1) {
        const auto notice = DisplayUnusableNotice();
        if (!notice) return RunWindow(argc, argv);
        std::fprintf(stderr, "%s\n", notice->c_str());
    }
    return RunConsoleProgram({argv + 1, argv + argc}, isatty(STDIN_FILENO) != 0);
}
