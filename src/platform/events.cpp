#include "platform/events.h"

#include <atomic>
#include <utility>

namespace kelvane {

namespace {
std::function<void()>& Hook() {
    static std::function<void()> hook;
    return hook;
}

std::atomic<std::chrono::milliseconds::rep> eventsInterval{20};
}  // namespace

void SetProcessEventsHook(std::function<void()> hook) { Hook() = std::move(hook); }

void ProcessPendingEvents() {
    if (const auto& hook = Hook()) hook();
}

std::chrono::milliseconds SetEventsInterval(std::chrono::milliseconds interval) {
    return std::chrono::milliseconds(eventsInterval.exchange(interval.count()));
}

void TEventsPacer::Tick() {
    const auto now = TClock::now();
    if (now - last_ >= std::chrono::milliseconds(eventsInterval.load(std::memory_order_relaxed))) {
        last_ = now;
        ProcessPendingEvents();
    }
}

}  // namespace kelvane
