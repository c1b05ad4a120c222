#include "repairui/window_log.h"

#include "repairui/log_view.h"

namespace kelvane {

void TWindowLog::Attach(TLogView* box) {
    box_ = box;
    box_->SetSource(&lines_);
    show_ = std::make_unique<TCoalescedUpdate>(box, [this] { box_->ShowLines(lines_.size()); });
}

void TWindowLog::Append(const std::string& line) {
    lines_.push_back(line);
    if (show_) show_->Request();
}

void TWindowLog::ShowNow() {
    if (show_) show_->RunNow();
}

void TWindowLog::Clear() {
    lines_.clear();
    if (box_ != nullptr) box_->ShowLines(0);
}

}  // namespace kelvane
