// The window's side of the repair log: lines kept in full and shown in the
// log box in batches.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/repair_host.h"
#include "repairui/coalesced_update.h"

class QPlainTextEdit;

namespace kelvane {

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
