#include "platform/stop_signals.h"

#include <signal.h>

namespace kelvane {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A handler may touch only lock-free atomics and sig_atomic_t.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
std::atomic<std::atomic<bool>*> g_running{nullptr};
volatile sig_atomic_t g_caught = 0;

void SetHandlers(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    // Restarted calls keep a write to a slow pipe from failing half-way.
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

void OnStopSignal(int signal) {
    g_caught = signal;
    if (std::atomic<bool>* running = g_running.load()) running->store(false);
    SetHandlers(SIG_DFL);
}

}  // namespace

TStopSignals::TStopSignals(std::atomic<bool>& running) {
    g_caught = 0;
    g_running.store(&running);
    SetHandlers(OnStopSignal);
}

TStopSignals::~TStopSignals() {
    SetHandlers(SIG_DFL);
    g_running.store(nullptr);
}

int TStopSignals::Caught() const { return g_caught; }

}  // namespace kelvane
