// The window's side of the repair log: lines kept in full, and shown in the
// log box at a screen's pace.
#pragma once

#include <memory>
#include <string>

#include "engine/repair_host.h"
#include "repairui/coalesced_update.h"
#include "repairui/log_lines.h"

namespace kelvane {

class TLogView;

// The log box's lines, kept in full for Save Log and for the box, which
// shows those that came since its last update all at once.
class TWindowLog : public TRepairLog {
public:
    void Attach(TLogView* box);
    void Append(const std::string& line) override;
    void Clear();
    // Shows every line at once: at the end of a pass.
    void ShowNow();
    const TLogLines& Lines() const { return lines_; }

private:
    TLogView* box_ = nullptr;
    std::unique_ptr<TCoalescedUpdate> show_;
    TLogLines lines_;
};

}  // namespace kelvane
