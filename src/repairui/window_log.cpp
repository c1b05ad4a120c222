#include "repairui/window_log.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>

namespace kelvane {

void TWindowLog::Attach(QPlainTextEdit* box) {
    box_ = box;
    flush_ = std::make_unique<TCoalescedUpdate>(box, [this] { Flush(); });
}

void TWindowLog::Append(const std::string& line) {
    lines_.push_back(line);
    if (flush_) flush_->Request();
}

void TWindowLog::Clear() {
    lines_.clear();
    shown_ = 0;
    if (box_ != nullptr) box_->clear();
}

void TWindowLog::Flush() {
    if (shown_ >= lines_.size()) return;
    QStringList fresh;
    for (; shown_ < lines_.size(); ++shown_) fresh << QString::fromStdString(lines_[shown_]);
    box_->appendPlainText(fresh.join('\n'));
    box_->verticalScrollBar()->setValue(box_->verticalScrollBar()->maximum());
}

}  // namespace kelvane
