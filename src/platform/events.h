// The process-wide hook through which long work lets a window handle its
// pending events. It does nothing until a front end installs one.
#pragma once

#include <chrono>
#include <functional>

namespace kelvane {

void SetProcessEventsHook(std::function<void()> hook);
void ProcessPendingEvents();

// Keeps long work's calls of the hook cheap: pending events are processed at
// most every 20 ms however often it is ticked, which is still well within a
// Stop click's patience. One pacer for a whole pass keeps that rhythm across
// all the loops it paces.
class TEventsPacer {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{20};

    // `last`: when events were last processed. By default the first 20 ms of
    // work pass first; a time long past makes the first Tick process them.
    explicit TEventsPacer(TClock::time_point last = TClock::now()) : last_(last) {}

    void Tick();

private:
    TClock::time_point last_;
};

}  // namespace kelvane
