#include "engine/central_lists.h"

#include <algorithm>

namespace kelvane {

namespace {
std::string AsKey(std::span<const uint8_t> name) { return std::string(name.begin(), name.end()); }
}  // namespace

void TCentralList::Add(TCentralRecord record) {
    firstByName_.emplace(AsKey(record.fileName), static_cast<int>(records_.size()));  // keeps the first
    records_.push_back(std::move(record));
}

int TCentralList::FindByName(std::span<const uint8_t> name) const {
    const auto found = firstByName_.find(AsKey(name));
    return found == firstByName_.end() ? -1 : found->second;
}

void TSignatureList::Finish(int64_t fileSize) {
    records_.push_back(TSignatureRecord{0, fileSize, 0, 0, 0});
    std::stable_sort(records_.begin(), records_.end(),
                     [](const TSignatureRecord& a, const TSignatureRecord& b) { return a.offset < b.offset; });
    sorted_ = true;
}

int TSignatureList::FindAtOrAfter(int64_t offset) const {
    const auto atOrAfter = [offset](const TSignatureRecord& r) { return r.offset >= offset; };
    const auto found = sorted_ ? std::partition_point(records_.begin(), records_.end(),
                                                      [offset](const TSignatureRecord& r) { return r.offset < offset; })
                               : std::find_if(records_.begin(), records_.end(), atOrAfter);
    return found == records_.end() ? -1 : static_cast<int>(found - records_.begin());
}

int FindCentralByName(std::span<const uint8_t> name, const TCentralList& list) { return list.FindByName(name); }

int FindSignatureAtOrAfter(const TSignatureList& list, int64_t offset) { return list.FindAtOrAfter(offset); }

}  // namespace kelvane
