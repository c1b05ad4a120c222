#include "repairui/anchors.h"

#include <QEvent>
#include <QWidget>

namespace kelvane {

TAnchors::TAnchors(QWidget* container, std::initializer_list<std::pair<QWidget*, unsigned>> controls)
    : QObject(container), container_(container), placedFor_(container->size()) {
    for (const auto& [control, anchors] : controls) held_.push_back({control, anchors});
    container->installEventFilter(this);
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event) {
    // The size itself, not the event's old size: a hidden page learns of
    // its size only when shown, with no old size at all. A page is briefly
    // sized to nothing while the tabs are set up; sizes below the controls'
    // own would lose where they stood, so those wait for a real size.
    if (watched == container_ && event->type() == QEvent::Resize && !container_->size().isEmpty() &&
        container_->size() != placedFor_) {
        const QSize change = container_->size() - placedFor_;
        placedFor_ = container_->size();
        Follow(change);
    }
    return false;
}

void TAnchors::Follow(QSize change) {
    // Along one axis: held at both edges it grows, at the far edge only it moves.
    const auto along = [](unsigned anchors, unsigned nearEdge, unsigned farEdge, int delta, int& position, int& length) {
        if ((anchors & farEdge) == 0) return;
        if ((anchors & nearEdge) != 0) {
            length += delta;
        } else {
            position += delta;
        }
    };
    for (const THeld& held : held_) {
        QRect rect = held.control->geometry();
        int x = rect.x(), y = rect.y(), width = rect.width(), height = rect.height();
        along(held.anchors, kAnchorLeft, kAnchorRight, change.width(), x, width);
        along(held.anchors, kAnchorTop, kAnchorBottom, change.height(), y, height);
        held.control->setGeometry(x, y, width, height);
    }
}

}  // namespace kelvane
