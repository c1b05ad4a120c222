// The process-wide hook through which long work lets a window handle its
// pending events. It does nothing until a front end installs one.
#pragma once

#include <chrono>
#include <functional>

namespace kelvane {

void SetProcessEventsHook(std::function<void()> hook);
void ProcessPendingEvents();

// How often paced work processes pending events: 20 ms by default, which is
// still well within a Stop click's patience. Tests set it to zero, so that
// every tick processes events and a Stop raised from what the work reports
// lands at its next tick, however fast or busy the machine is. Returns the
// interval it replaces.
std::chrono::milliseconds SetEventsInterval(std::chrono::milliseconds interval);

// Keeps long work's calls of the hook cheap: pending events are processed at
// most once per events interval however often it is ticked. All pacers keep
// one rhythm: when any of them processes events, every other waits a whole
// interval from then, so the loops of a pass, each with its own pacer, do not
// together process events more often than one loop alone.
class TEventsPacer {
public:
    using TClock = std::chrono::steady_clock;

    // `last`: when events were last processed, as this pacer's work knows.
    // By default a whole interval of its work passes first; a time long past
    // makes the first Tick process them, whatever other pacers did.
    TEventsPacer() : last_(TClock::now()) {}
    explicit TEventsPacer(TClock::time_point last);

    void Tick();

private:
    TClock::time_point last_;
};

}  // namespace kelvane
