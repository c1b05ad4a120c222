#include "engine/central_lists.h"

#include <algorithm>

namespace kelvane {

namespace {
std::string AsKey(std::span<const uint8_t> name) { return std::string(name.begin(), name.end()); }
}  // namespace

void TCentralList::Add(TCentralRecord record, int64_t position) {
    if (position >= 0) positions_.push_back(position);
    const int index = static_cast<int>(records_.size());
    const auto [found, added] = firstAndLastByName_.try_emplace(AsKey(record.fileName), index, index);
    if (!added) {
        nextOfSameName_[found->second.second] = index;
        found->second.second = index;
    }
    byOffset_.emplace_back(record.fixed.localHeaderOffset, index);
    byOffsetSorted_ = byOffsetSorted_ && (byOffset_.size() < 2 || byOffset_[byOffset_.size() - 2] <= byOffset_.back());
    records_.push_back(std::move(record));
}

int TCentralList::FindByName(std::span<const uint8_t> name) const {
    const auto found = firstAndLastByName_.find(AsKey(name));
    return found == firstAndLastByName_.end() ? -1 : found->second.first;
}

int TCentralList::FindByNameAt(std::span<const uint8_t> name, int64_t offset, int64_t shift) const {
    const int first = FindByName(name);
    for (int i = first; i >= 0;) {
        if (static_cast<int64_t>(records_[static_cast<size_t>(i)].fixed.localHeaderOffset) + shift == offset) return i;
        const auto next = nextOfSameName_.find(i);
        i = next == nextOfSameName_.end() ? -1 : next->second;
    }
    return first;
}

std::vector<int> TCentralList::FindByOffset(int64_t from, int64_t to) const {
    if (!byOffsetSorted_) {
        std::sort(byOffset_.begin(), byOffset_.end());
        byOffsetSorted_ = true;
    }
    std::vector<int> found;
    if (to <= from || to <= 0) return found;
    const auto start = static_cast<uint64_t>(std::max<int64_t>(from, 0));
    auto it = std::lower_bound(byOffset_.begin(), byOffset_.end(), std::make_pair(start, -1));
    for (; it != byOffset_.end() && it->first < static_cast<uint64_t>(to); ++it) found.push_back(it->second);
    return found;
}

int64_t TCentralList::FirstRecordAtOrAfter(int64_t position) const {
    const auto found = std::lower_bound(positions_.begin(), positions_.end(), position);
    return found == positions_.end() ? -1 : *found;
}

int FindCentralByName(std::span<const uint8_t> name, const TCentralList& list) { return list.FindByName(name); }

}  // namespace kelvane
