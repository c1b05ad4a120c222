// Ctrl-C, Ctrl-Break and the console window's closing, through the console's
// control handler: the first asks the running work to stop, as the signals
// do elsewhere. Caught() tells Ctrl-C as SIGINT and the others as SIGTERM,
// so the exit status is the same on both systems. Later events go to the
// system's default handler, which ends the program.
#include <windows.h>

#include <csignal>

#include "platform/stop_signals.h"

namespace kelvane {

namespace {

static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
std::atomic<std::atomic<bool>*> g_running{nullptr};
std::atomic<int> g_caught{0};

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (g_caught.load() != 0) return FALSE;
    g_caught.store(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
    if (std::atomic<bool>* running = g_running.load()) running->store(false);
    return TRUE;
}

}  // namespace

TStopSignals::TStopSignals(std::atomic<bool>& running) {
    g_caught.store(0);
    g_running.store(&running);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TStopSignals::~TStopSignals() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_running.store(nullptr);
}

int TStopSignals::Caught() const { return g_caught.load(); }

}  // namespace kelvane
