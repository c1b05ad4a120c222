// An update of a control that runs once when the window next processes its
// events, however often it was asked for since. A pass reports far more
// often than a screen can show, and some controls repaint at once on every
// change: a bar's repaint costs more than a small file's whole pass.
#pragma once

#include <QObject>
#include <functional>

namespace kelvane {

class TCoalescedUpdate {
public:
    TCoalescedUpdate(QObject* context, std::function<void()> update)
        : context_(context), update_(std::move(update)) {}
    void Request();
    // Runs the update now; a request still queued then does it again, harmlessly.
    void RunNow() { update_(); }

private:
    QObject* context_;
    std::function<void()> update_;
    bool queued_ = false;
};

}  // namespace kelvane
