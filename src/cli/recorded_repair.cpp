/*
 * Holds the events of one file's pass in order until GoLive, then hands each new one straight to
 * the sinks. Record and GoLive take the same lock, so an event either joins the held ones or comes
 * after them.
 */
#include "cli/recorded_repair.h"

#include <utility>

#include "platform/exceptions.h"

namespace kelvane::cli {

std::string ErrorText(const Exception& e) {
    return e.Cause().empty() ? e.Message() : e.Message() + " (" + e.Cause() + ")";
}

void TRecordedRepair::GoLive(TFileSinks sinks) {
    const std::lock_guard lock(outputLock_);
    sinks_ = std::move(sinks);
    for (const TEvent& event : held_) Deliver(event);
    held_.clear();
    // clear alone keeps the memory, and nothing is held again once the file is live.
    held_.shrink_to_fit();
    live_ = true;
}

void TRecordedRepair::Record(TEvent event) {
    const std::lock_guard lock(outputLock_);
    if (live_) {
        Deliver(event);
    } else {
        held_.push_back(std::move(event));
    }
}

void TRecordedRepair::Deliver(const TEvent& event) const {
    struct TDelivery {
        const TFileSinks& sinks;
        // The sinks are used unchecked: log, report and both functions must be set before GoLive.
        void operator()(const TLogLine& e) const { sinks.log->Append(e.line); }
        void operator()(const TEntryReport& e) const { sinks.report->Entry(e); }
        void operator()(const TDirectoryNote& e) const { sinks.report->Directory(e.centralRecords, e.endRecordFound); }
        void operator()(const TErrorText& e) const { sinks.error(e.text); }
        void operator()(const TProgressNote& e) const { sinks.progress(e.value, e.kind); }
    };
    std::visit(TDelivery{sinks_}, event);
}

}  // namespace kelvane::cli
