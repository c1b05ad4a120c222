// Which bytes of the archive each extracted entry has used, so that no two
// entries share data: a few hundred bytes of directory pointing many entries
// at one big entry would otherwise write it out again and again.
//
// Memory stays small for any entry count: entries claimed one after another
// in directory order whose bytes follow each other in the file (what every
// writer produces) share one run, however many they are. Runs join across a
// gap shorter than any claim (a local header alone is kSmallestClaim bytes,
// and a data descriptor is shorter), so no claim could ever fit in such a
// gap: joining changes no answer, only how the owner is found.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvane {

class TEntrySpans {
public:
    // The owner of the central directory's span.
    static constexpr int32_t kDirectory = -1;
    // The fewest bytes an entry claims: its local header's fixed part.
    static constexpr uint64_t kSmallestClaim = 30;

    // The bytes [start, end) used by the owners first, first + 1, ... last,
    // in that order through the file.
    struct TRun {
        uint64_t start;
        uint64_t end;
        int32_t first;
        int32_t last;
    };

    // Forgets every span but the directory's, [start, end).
    void Reset(uint64_t directoryStart, uint64_t directoryEnd);

    // Claims [start, end), at least kSmallestClaim bytes, for `owner` and
    // returns nothing when no other owner's span overlaps it; else claims
    // nothing and returns the run that holds an overlapping span. The same
    // owner claiming its span again (an entry extracted twice) is no overlap.
    std::optional<TRun> TClaim(uint64_t start, uint64_t end, int32_t owner);

    // How many runs are held.
    size_t RunCount() const { return runs_.size(); }

private:
    // Sorted by start, none overlapping another.
    std::vector<TRun> runs_;
};

}  // namespace kelvane
