#include "repairui/window_log.h"

#include "repairui/log_view.h"

namespace kelvane {

namespace {

// Four updates a second: the rows scroll by faster than they can be read
// anyway, and each update repaints the whole box and its scroll bar.
constexpr int kLogRefreshMilliseconds = 250;

}  // namespace

void TWindowLog::Attach(TLogView* box) {
    box_ = box;
    box_->SetSource(&lines_);
    show_ = std::make_unique<TCoalescedUpdate>(box, kLogRefreshMilliseconds, [this] { box_->ShowLines(lines_.Size()); });
}

void TWindowLog::Append(const std::string& line) {
    lines_.Append(line);
    if (show_) show_->Request();
}

void TWindowLog::ShowNow() {
    if (show_) show_->RunNow();
}

void TWindowLog::Clear() {
    lines_.Clear();
    if (box_ != nullptr) box_->ShowLines(0);
}

}  // namespace kelvane
