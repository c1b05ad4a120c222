#include "streams/range_set.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace kelvane {

TByteRange TRangeSet::Add(int64_t start, int64_t end) {
    auto it = ranges_.upper_bound(start);
    // The range before may reach `start`, or touch it.
    if (it != ranges_.begin() && std::prev(it)->second >= start) --it;
    while (it != ranges_.end() && it->first <= end) {
        start = std::min(start, it->first);
        end = std::max(end, it->second);
        bytes_ -= it->second - it->first;
        it = ranges_.erase(it);
    }
    ranges_.emplace_hint(it, start, end);
    bytes_ += end - start;
    return {start, end};
}

bool TRangeSet::Touches(int64_t start, int64_t end) const {
    if (start >= end) return false;
    // Ends grow with starts, so the last range starting before `end` reaches
    // furthest of all that could overlap.
    auto it = ranges_.lower_bound(end);
    if (it == ranges_.begin()) return false;
    return std::prev(it)->second > start;
}

TByteRange TRangeSet::After(int64_t offset) const {
    auto it = ranges_.upper_bound(offset);
    if (it != ranges_.begin() && std::prev(it)->second > offset) --it;
    if (it == ranges_.end()) {
        constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
        return {kNone, kNone};
    }
    return {it->first, it->second};
}

}  // namespace kelvane
