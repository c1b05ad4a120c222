// What the central-directory scan collects from a damaged file: every
// central directory header it could read, in file order, and every place a
// ZIP signature starts, with the data descriptor values belonging to it.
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
    void Add(TCentralRecord record);
    const std::vector<TCentralRecord>& Records() const { return records_; }
    size_t Count() const { return records_.size(); }

    // Index of the first record whose name has exactly these bytes, or -1.
    // A byte-exact match is the case-sensitive comparison of equal-length
    // names that the lookup calls for.
    int FindByName(std::span<const uint8_t> name) const;

private:
    std::vector<TCentralRecord> records_;
    // First index of each name: a repair looks up every entry, so a linear
    // search would make large archives quadratic.
    std::unordered_map<std::string, int> firstByName_;
};

class TSignatureList {
public:
    void Add(const TSignatureRecord& record) { records_.push_back(record); }
    // Appends the end-of-file marker and sorts by offset: the list is complete.
    void Finish(int64_t fileSize);
    const std::vector<TSignatureRecord>& Records() const { return records_; }

    // Index of the first record, in list order, at or after `offset`, or -1.
    int FindAtOrAfter(int64_t offset) const;

private:
    std::vector<TSignatureRecord> records_;
    bool sorted_ = false;
};

int FindCentralByName(std::span<const uint8_t> name, const TCentralList& list);
int FindSignatureAtOrAfter(const TSignatureList& list, int64_t offset);

}  // namespace kelvane
