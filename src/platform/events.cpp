#include "platform/events.h"

#include <utility>

namespace kelvane {

namespace {
std::function<void()>& Hook() {
    static std::function<void()> hook;
    return hook;
}
}  // namespace

void SetProcessEventsHook(std::function<void()> hook) { Hook() = std::move(hook); }

void ProcessPendingEvents() {
    if (const auto& hook = Hook()) hook();
}

void TEventsPacer::Tick() {
    const auto now = TClock::now();
    if (now - last_ >= kInterval) {
        last_ = now;
        ProcessPendingEvents();
    }
}

}  // namespace kelvane
