#include "platform/events.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace kelvane {

namespace {
std::function<void()>& Hook() {
    static std::function<void()> hook;
    return hook;
}

std::atomic<std::chrono::milliseconds::rep> eventsInterval{20};

// When some pacer last processed events, shared by all of them: the pass's
// thread ticks them, the atomic only keeps a stray tick elsewhere harmless.
std::atomic<TEventsPacer::TClock::rep> lastProcessed{0};

TEventsPacer::TClock::time_point LastProcessed() {
    return TEventsPacer::TClock::time_point(
        TEventsPacer::TClock::duration(lastProcessed.load(std::memory_order_relaxed)));
}

void NoteProcessed(TEventsPacer::TClock::time_point when) {
    lastProcessed.store(when.time_since_epoch().count(), std::memory_order_relaxed);
}
}  // namespace

void SetProcessEventsHook(std::function<void()> hook) { Hook() = std::move(hook); }

void ProcessPendingEvents() {
    if (const auto& hook = Hook()) hook();
}

std::chrono::milliseconds SetEventsInterval(std::chrono::milliseconds interval) {
    return std::chrono::milliseconds(eventsInterval.exchange(interval.count()));
}

// A caller naming a time long past asks for events at the first tick; the
// rhythm restarts from that time, so no other pacer's earlier processing
// holds them back.
TEventsPacer::TEventsPacer(TClock::time_point last) : last_(last) {
    if (last < LastProcessed()) NoteProcessed(last);
}

void TEventsPacer::Tick() {
    const auto now = TClock::now();
    const auto interval = std::chrono::milliseconds(eventsInterval.load(std::memory_order_relaxed));
    if (now - std::max(last_, LastProcessed()) >= interval) {
        last_ = now;
        NoteProcessed(now);
        ProcessPendingEvents();
    }
}

}  // namespace kelvane
