/*
 * Records claimed byte ranges as sorted, disjoint half-open runs, so a claim is settled by one
 * binary search and a look at the runs on either side of its start.
 */
#include "sfxarchive/entry_spans.h"

#include <algorithm>

namespace kelvane {

void TEntrySpans::Reset(uint64_t directoryStart, uint64_t directoryEnd) {
    runs_.clear();
    if (directoryEnd > directoryStart) runs_.push_back({directoryStart, directoryEnd, kDirectory, kDirectory});
}

std::optional<TEntrySpans::TRun> TEntrySpans::TClaim(uint64_t start, uint64_t end, int32_t owner) {
    const auto next = std::lower_bound(runs_.begin(), runs_.end(), start,
                                       [](const TRun& run, uint64_t at) { return run.start < at; });
    const auto holds = [owner, start, end](const TRun& run) {
        return run.first <= owner && owner <= run.last && run.start <= start && end <= run.end;
    };
    if (next != runs_.end() && next->start < end) return holds(*next) ? std::nullopt : std::optional(*next);
    if (next != runs_.begin()) {
        TRun& before = *std::prev(next);
        if (before.end > start) return holds(before) ? std::nullopt : std::optional(before);
        // The entry after the run's last one, its bytes right behind the run's.
        if (before.last != kDirectory && before.last + 1 == owner && start - before.end < kSmallestClaim) {
            // The gap cannot wrap, as the run ends at or before the start. With [0, 100) held by
            // 4, owner 5 claiming [116, 200) makes [0, 200) for 4 to 5; starting at 130 opens a
            // new run.
            before.end = end;
            before.last = owner;
            return std::nullopt;
        }
    }
    runs_.insert(next, {start, end, owner, owner});
    return std::nullopt;
}

}  // namespace kelvane
