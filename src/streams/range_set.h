// A set of file offsets kept as disjoint half-open ranges, sorted, with
// touching ranges merged: the unreadable parts of a damaged file. Every
// query is one lookup, however many ranges there are.
#pragma once

#include <cstdint>
#include <map>

namespace kelvane {

struct TByteRange {
    int64_t start;
    int64_t end;  // one past the last offset
    friend bool operator==(const TByteRange&, const TByteRange&) = default;
};

class TRangeSet {
public:
    // Adds [start, end) and returns the range of the set that now holds it:
    // merged with every range it overlaps or touches. `start` < `end`.
    TByteRange Add(int64_t start, int64_t end);

    // True when any offset of [start, end) is in the set.
    bool Touches(int64_t start, int64_t end) const;

    // The first range that ends after `offset`: `offset` lies inside it or
    // before it. {INT64_MAX, INT64_MAX} when there is none.
    TByteRange After(int64_t offset) const;

    // How many offsets the set holds.
    int64_t Bytes() const { return bytes_; }

    template <typename Visit>
    void ForEach(Visit visit) const {
        for (const auto& [start, end] : ranges_) visit(TByteRange{start, end});
    }

private:
    std::map<int64_t, int64_t> ranges_;  // start -> end
    int64_t bytes_ = 0;
};

}  // namespace kelvane
