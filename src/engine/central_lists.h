// What the central-directory scan collects from a damaged file: every
// central directory header it could read, in file order, with the lookups
// the repair makes once per entry and once per gap.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "zipformat/zip_records.h"

namespace kelvane {

class TCentralList {
public:
    // `position`: where the record's signature stands in the damaged file.
    void Add(TCentralRecord record, int64_t position = -1);
    const std::vector<TCentralRecord>& Records() const { return records_; }
    const TCentralRecord& operator[](size_t i) const { return records_[i]; }
    size_t Count() const { return records_.size(); }

    // Index of the first record whose name has exactly these bytes, or -1.
    // A byte-exact match is the case-sensitive comparison of equal-length
    // names that the lookup calls for.
    int FindByName(std::span<const uint8_t> name) const;
    // The record of this name whose recorded local-header offset, moved by
    // `shift`, is `offset`; else the first of the name; else -1. A stub or
    // bytes put in front of an archive move all its offsets by one amount.
    int FindByNameAt(std::span<const uint8_t> name, int64_t offset, int64_t shift) const;
    // Indices of the records whose recorded local-header offset lies in
    // [from, to), by ascending offset.
    std::vector<int> FindByOffset(int64_t from, int64_t to) const;
    // Where the first record found at or after `position` stands in the
    // damaged file, or -1: the end of whatever lies in front of the directory.
    int64_t FirstRecordAtOrAfter(int64_t position) const;

private:
    using TOffsetRange = std::pair<std::vector<std::pair<uint64_t, int>>::const_iterator,
                                   std::vector<std::pair<uint64_t, int>>::const_iterator>;
    TOffsetRange OffsetRange(int64_t from, int64_t to) const;

    std::vector<TCentralRecord> records_;
    // Every lookup is by hash or binary search: a repair looks up every entry
    // and every gap, so a linear search would make large archives quadratic.
    std::unordered_map<std::string, int> firstByName_;
    // (offset, index), sorted on first use after the last Add.
    mutable std::vector<std::pair<uint64_t, int>> byOffset_;
    mutable bool byOffsetSorted_ = true;
    std::vector<int64_t> positions_;  // ascending: the scan goes front to back
};

int FindCentralByName(std::span<const uint8_t> name, const TCentralList& list);

}  // namespace kelvane
