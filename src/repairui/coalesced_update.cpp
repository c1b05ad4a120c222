#include "repairui/coalesced_update.h"

#include <QTimer>

namespace kelvane {

void TCoalescedUpdate::Request() {
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, context_, [this] {
        queued_ = false;
        update_();
    });
}

}  // namespace kelvane
