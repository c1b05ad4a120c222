/*
 * Merges bursts of requests into single runs of a callback, using a one-shot timer and a clock
 * started at each run.
 */
#include "repairui/coalesced_update.h"

#include <algorithm>

namespace kelvane {

TCoalescedUpdate::TCoalescedUpdate(QObject* context, int intervalMilliseconds, std::function<void()> update)
    : interval_(intervalMilliseconds), update_(std::move(update)) {
    pending_.setSingleShot(true);
    QObject::connect(&pending_, &QTimer::timeout, context, [this] { Run(); });
}

void TCoalescedUpdate::Request() {
    if (pending_.isActive()) return;
    // With an interval of 100, a run 30 ms ago gives a wait of 70; one 250 ms ago gives -150,
    // raised to 0.
    const qint64 wait = sinceRun_.isValid() ? interval_ - sinceRun_.elapsed() : 0;
    pending_.start(static_cast<int>(std::max<qint64>(wait, 0)));
}

void TCoalescedUpdate::RunNow() {
    pending_.stop();
    Run();
}

void TCoalescedUpdate::Run() {
    sinceRun_.start();
    update_();
}

}  // namespace kelvane
