// An update of a control that runs at a screen's pace, however often it is
// asked for. A pass reports far more often than anyone can read, and every
// repaint of the window costs: the style's scroll bars and large fills hand
// their rows to Qt's painting threads, which then compete with the pass's
// own workers for the processor. A request runs the update when the window
// next processes its events, or, when the last run was less than the
// control's interval ago, at the first handling of events after that.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace kelvane {

class TCoalescedUpdate {
public:
    // At most one update per `intervalMilliseconds`.
    TCoalescedUpdate(QObject* context, int intervalMilliseconds, std::function<void()> update);
    void Request();
    // Runs the update now and drops a request still waiting: at the start
    // and the end of a pass, where the control must show the last word.
    void RunNow();

private:
    void Run();

    int interval_;
    std::function<void()> update_;
    QTimer pending_;
    QElapsedTimer sinceRun_;
};

}  // namespace kelvane
