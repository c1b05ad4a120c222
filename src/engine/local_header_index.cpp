/*
 * Collects the offsets of local header signatures that a scan reports, then answers searches from
 * that sorted list and reads the file only past the covered range. SeekNext relies on the coverage
 * that Found, Covered and SearchSkipped extend from offset 0 without holes.
 */
#include "engine/local_header_index.h"

#include <algorithm>
#include <array>

#include "engine/signature_search.h"
#include "streams/buffered_stream64.h"
#include "zipformat/zip_records.h"

namespace kelvane {

namespace {

constexpr std::array<uint32_t, 1> kLocalHeaderOnly = {kLocalHeaderSignature};

}  // namespace

void TLocalHeaderIndex::Found(int64_t offset) {
    // An offset below covered_ was already searched, so a repeated report adds no duplicate.
    if (full_ || offset < covered_) return;
    if (offsets_.size() == capacity_) {
        full_ = true;
        // Coverage ends at the offset that did not fit, so SeekNext still finds it by reading the
        // file.
        covered_ = offset;
        return;
    }
    offsets_.push_back(offset);
    covered_ = offset + 1;
}

void TLocalHeaderIndex::Covered(int64_t end) {
    if (!full_) covered_ = std::max(covered_, end);
}

void TLocalHeaderIndex::SearchSkipped(TFileBufferedStream64& source, int64_t from, int64_t to) {
    // Taking a range that starts past covered_ would mark the unsearched bytes between as known.
    if (full_ || from > covered_) return;
    const TKeptPosition kept(source);
    source.SetPosition(from);
    while (SeekNextSignature(source, kLocalHeaderOnly, to)) {
        Found(source.Position());
        // One byte on, or the same signature would be found again.
        source.Seek64(1, soFromCurrent);
    }
    Covered(to);
}

bool TLocalHeaderIndex::SeekNext(TFileBufferedStream64& source, int64_t limit) const {
    const int64_t position = source.Position();
    if (position < covered_ && position >= 0) {
        const auto next = std::lower_bound(offsets_.begin(), offsets_.end(), position);
        if (next != offsets_.end() && *next < limit) {
            source.SetPosition(*next);
            return true;
        }
        if (limit <= covered_) {
            // Where the byte search would rest: the limit, or past the last
            // offset with 4 bytes behind it.
            source.SetPosition(std::max(position, std::min(limit, source.FileSize() - 3)));
            return false;
        }
        // The list holds nothing from the position up to covered_, so the byte search can start
        // there.
        source.SetPosition(covered_);
    }
    return SeekNextSignature(source, kLocalHeaderOnly, limit);
}

}  // namespace kelvane
