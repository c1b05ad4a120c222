// The window's side of the repair log: lines kept in full and shown in the
// log box in batches, and the update that batches them.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/repair_host.h"

class QPlainTextEdit;

namespace kelvane {

// An update of a control that runs once when the window next processes its
// events, however often it was asked for since. A pass reports far more
// often than a screen can show, and some controls repaint at once on every
// change: a bar's repaint costs more than a small file's whole pass.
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

// The log box's lines, kept in full for Save Log and shown in the box in
// batches: the box takes the lines that came since the window last
// processed its events, all at once.
class TWindowLog : public TRepairLog {
public:
    void Attach(QPlainTextEdit* box);
    void Append(const std::string& line) override;
    void Clear();
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    // Puts the lines not shown yet into the box.
    void Flush();

    QPlainTextEdit* box_ = nullptr;
    std::unique_ptr<TCoalescedUpdate> flush_;
    std::vector<std::string> lines_;
    size_t shown_ = 0;
};

}  // namespace kelvane
