#include "engine/central_lists.h"

#include <algorithm>

namespace kelvane {

namespace {
std::string AsKey(std::span<const uint8_t> name) { return std::string(name.begin(), name.end()); }
}  // namespace

void TCentralList::Add(TCentralRecord record, int64_t position) {
    if (position >= 0) positions_.push_back(position);
    const int index = static_cast<int>(records_.size());
    firstByName_.try_emplace(AsKey(record.fileName), index);  // keeps the first
    byOffset_.emplace_back(record.fixed.localHeaderOffset, index);
    byOffsetSorted_ = byOffsetSorted_ && (byOffset_.size() < 2 || byOffset_[byOffset_.size() - 2] <= byOffset_.back());
    records_.push_back(std::move(record));
}

int TCentralList::FindByName(std::span<const uint8_t> name) const {
    const auto found = firstByName_.find(AsKey(name));
    return found == firstByName_.end() ? -1 : found->second;
}

int TCentralList::FindByNameAt(std::span<const uint8_t> name, int64_t offset, int64_t shift) const {
    // A hostile directory may put any number of records at one place; a
    // real one puts one there.
    constexpr size_t kChecked = 64;
    const auto [first, last] = OffsetRange(offset - shift, offset - shift + 1);
    for (auto it = first; it != last && it - first < static_cast<ptrdiff_t>(kChecked); ++it) {
        const ByteBuffer& candidate = records_[static_cast<size_t>(it->second)].fileName;
        if (std::equal(candidate.begin(), candidate.end(), name.begin(), name.end())) return it->second;
    }
    return FindByName(name);
}

TCentralList::TOffsetRange TCentralList::OffsetRange(int64_t from, int64_t to) const {
    if (!byOffsetSorted_) {
        std::sort(byOffset_.begin(), byOffset_.end());
        byOffsetSorted_ = true;
    }
    if (to <= from || to <= 0) return {byOffset_.end(), byOffset_.end()};
    const auto start = static_cast<uint64_t>(std::max<int64_t>(from, 0));
    const auto first = std::lower_bound(byOffset_.begin(), byOffset_.end(), std::make_pair(start, -1));
    const auto last = std::lower_bound(first, byOffset_.end(), std::make_pair(static_cast<uint64_t>(to), -1));
    return {first, last};
}

std::vector<int> TCentralList::FindByOffset(int64_t from, int64_t to) const {
    const auto [first, last] = OffsetRange(from, to);
    std::vector<int> found;
    for (auto it = first; it != last; ++it) found.push_back(it->second);
    return found;
}

int64_t TCentralList::FirstRecordAtOrAfter(int64_t position) const {
    const auto found = std::lower_bound(positions_.begin(), positions_.end(), position);
    return found == positions_.end() ? -1 : *found;
}

int FindCentralByName(std::span<const uint8_t> name, const TCentralList& list) { return list.FindByName(name); }

}  // namespace kelvane
