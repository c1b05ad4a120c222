#include "sfxarchive/entry_spans.h"

#include <algorithm>

namespace kelvane {

void TEntrySpans::Reset(uint64_t directoryStart, uint64_t directoryEnd) {
    spans_.clear();
    if (directoryEnd > directoryStart) spans_.push_back({directoryStart, directoryEnd, kDirectory});
}

std::optional<int32_t> TEntrySpans::TClaim(uint64_t start, uint64_t end, int32_t owner) {
    const auto next = std::lower_bound(spans_.begin(), spans_.end(), start,
                                       [](const TSpan& span, uint64_t at) { return span.start < at; });
    if (next != spans_.end() && next->start == start && next->end == end && next->owner == owner) return std::nullopt;
    if (next != spans_.end() && next->start < end) return next->owner;
    if (next != spans_.begin() && std::prev(next)->end > start) return std::prev(next)->owner;
    spans_.insert(next, {start, end, owner});
    return std::nullopt;
}

}  // namespace kelvane
