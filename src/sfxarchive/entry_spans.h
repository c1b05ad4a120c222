// Which bytes of the archive each extracted entry has used, so that no two
// entries share data: a few hundred bytes of directory pointing many entries
// at one big entry would otherwise write it out again and again.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvane {

class TEntrySpans {
public:
    // The owner of the central directory's span.
    static constexpr int32_t kDirectory = -1;

    // Forgets every span but the directory's, [start, end).
    void Reset(uint64_t directoryStart, uint64_t directoryEnd);

    // Claims [start, end) for `owner` and returns nothing when no other
    // owner's span overlaps it; else claims nothing and returns the owner of
    // an overlapping span. The same owner claiming the same span again (an
    // entry extracted twice) is no overlap.
    std::optional<int32_t> TClaim(uint64_t start, uint64_t end, int32_t owner);

private:
    struct TSpan {
        uint64_t start;
        uint64_t end;
        int32_t owner;
    };
    // Sorted by start, none overlapping another. Entries usually come in
    // file order, so claims append at the end.
    std::vector<TSpan> spans_;
};

}  // namespace kelvane
