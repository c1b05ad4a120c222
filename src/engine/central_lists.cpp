/*
 * Answers name, offset and place lookups over fixed-size slots that are filled in file order,
 * reading a full record back from the damaged file only to learn its name. Add appends a slot,
 * takes the samples and notes whether offsets still rise. While they do, a record's rank is its
 * index and the slots are searched directly; once one falls, offset lookups go through a sorted
 * table instead. Both tables are built by the lookup that first needs them, so the const lookups
 * change shared state.
 */
#include "engine/central_lists.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string_view>

namespace kelvane {

namespace {

// A record's slot: where its signature stands, then its local-header
// offset, each in native form (the log is this process's own, read back on
// this machine).
constexpr size_t kPositionAt = 0;
constexpr size_t kOffsetAt = 8;
constexpr size_t kSlotSize = 16;

// One record in this many has its offset and place in memory.
constexpr size_t kSampleEvery = 64;

// Field must be the type Add stored at that place: int64_t for the position, uint64_t for the
// offset. The offset of slot 3 is read at byte 3 * 16 + 8 = 56.
template <class Field>
Field SlotFieldAt(const TSpillLog& slots, size_t i, size_t fieldAt) {
    Field value;
    slots.Read(i * kSlotSize + fieldAt, std::span(reinterpret_cast<uint8_t*>(&value), sizeof value));
    return value;
}

// Equal names always give equal hashes, but different names may share one, so a hit still needs
// NameAtIs.
uint32_t NameHash(std::span<const uint8_t> name) {
    const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
    return static_cast<uint32_t>(std::hash<std::string_view>{}(text));
}

// The first i below `count` whose key is at least `key`, or `count`: for
// keys that rise with i, of which samples[j] is that of i = j * kSampleEvery.
// The samples narrow the search to one stretch of slots.
template <class Key, class KeyAt>
size_t SampledLowerBound(const std::vector<Key>& samples, size_t count, Key key, KeyAt keyAt) {
    // Counts the samples below the key. With samples 0, 100, 200 and key 130 it is 2: slot 64 is
    // too low and slot 128 high enough, so slots 65 up to 128 remain to be searched.
    const auto above = static_cast<size_t>(std::lower_bound(samples.begin(), samples.end(), key) - samples.begin());
    if (above == 0) return 0;
    size_t low = (above - 1) * kSampleEvery + 1;
    size_t high = std::min(above * kSampleEvery, count);
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (keyAt(middle) < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

}  // namespace

TCentralList::TCentralList(TReadBack readBack, std::string spillFolder, size_t memoryLimit)
    : readBack_(std::move(readBack)), slots_(std::move(spillFolder), memoryLimit) {}

void TCentralList::Add(int64_t position, uint64_t localHeaderOffset) {
    std::array<uint8_t, kSlotSize> slot{};
    std::memcpy(slot.data() + kPositionAt, &position, sizeof position);
    std::memcpy(slot.data() + kOffsetAt, &localHeaderOffset, sizeof localHeaderOffset);
    slots_.Append(slot);
    // Equal offsets still count as rising, since ties rank by index anyway. One fall settles it
    // for good.
    offsetsRise_ = offsetsRise_ && (count_ == 0 || localHeaderOffset >= lastOffset_);
    lastOffset_ = localHeaderOffset;
    if (count_ % kSampleEvery == 0) {
        offsetSamples_.push_back(localHeaderOffset);
        positionSamples_.push_back(position);
    }
    ++count_;
}

TCentralRecord TCentralList::operator[](size_t i) const {
    return readBack_(SlotFieldAt<int64_t>(slots_, i, kPositionAt));
}

bool TCentralList::NameAtIs(size_t i, std::span<const uint8_t> name) const {
    const ByteBuffer stored = (*this)[i].fileName;
    return std::equal(stored.begin(), stored.end(), name.begin(), name.end());
}

void TCentralList::BuildNameTable() const {
    // Records are only ever added, so an equal size means the table is current. A read-back that
    // throws midway leaves it short, and the next lookup builds it anew.
    if (byName_.size() == count_) return;
    byName_.clear();
    byName_.reserve(count_);
    for (size_t i = 0; i < count_; ++i) byName_.push_back({NameHash((*this)[i].fileName), static_cast<uint32_t>(i)});
    std::sort(byName_.begin(), byName_.end());
}

void TCentralList::BuildOffsetTable() const {
    if (offsetsRise_ || byOffset_.size() == count_) return;
    byOffset_.clear();
    byOffset_.reserve(count_);
    for (size_t i = 0; i < count_; ++i) {
        const auto offset = SlotFieldAt<uint64_t>(slots_, i, kOffsetAt);
        byOffset_.push_back(
            {static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32), static_cast<uint32_t>(i)});
    }
    std::sort(byOffset_.begin(), byOffset_.end());
}

int TCentralList::FindByName(std::span<const uint8_t> name) const {
    BuildNameTable();
    // Index 0 sorts before every record of this hash, so the walk meets them by rising index and
    // the first match is the earliest record.
    const TNameKey first{NameHash(name), 0};
    const auto end = byName_.end();
    for (auto it = std::lower_bound(byName_.begin(), end, first); it != end && it->hash == first.hash; ++it) {
        if (NameAtIs(it->index, name)) return static_cast<int>(it->index);
    }
    return -1;
}

int TCentralList::FindByNameAt(std::span<const uint8_t> name, int64_t offset, int64_t shift) const {
    // A hostile directory may put any number of records at one place; a
    // real one puts one there.
    constexpr size_t kChecked = 64;
    // A range one byte wide holds just the records at that exact offset: for offset 1100 and shift
    // 100, those that recorded 1000.
    const TRankRange range = FindByOffset(offset - shift, offset - shift + 1);
    for (size_t rank = range.first; rank < range.last && rank - range.first < kChecked; ++rank) {
        const size_t i = IndexOfRank(rank);
        if (NameAtIs(i, name)) return static_cast<int>(i);
    }
    return FindByName(name);
}

// Once offsets have fallen, the rank must come from a FindByOffset range, because that call builds
// the table read here.
size_t TCentralList::IndexOfRank(size_t rank) const { return offsetsRise_ ? rank : byOffset_[rank].index; }

uint64_t TCentralList::OffsetOfRank(size_t rank) const {
    return offsetsRise_ ? SlotFieldAt<uint64_t>(slots_, rank, kOffsetAt) : byOffset_[rank].Offset();
}

size_t TCentralList::FirstRankAtOrAfter(uint64_t offset) const {
    if (offsetsRise_) {
        return SampledLowerBound(offsetSamples_, count_, offset, [this](size_t i) { return OffsetOfRank(i); });
    }
    BuildOffsetTable();
    const TOffsetKey key{static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32), 0};
    return static_cast<size_t>(std::lower_bound(byOffset_.begin(), byOffset_.end(), key) - byOffset_.begin());
}

TCentralList::TRankRange TCentralList::FindByOffset(int64_t from, int64_t to) const {
    // Recorded offsets are unsigned, so a range ending at or below 0 holds none, and a negative
    // start is raised to 0 before the cast would turn it into a huge value.
    if (to <= from || to <= 0) return {0, 0};
    const size_t first = FirstRankAtOrAfter(static_cast<uint64_t>(std::max<int64_t>(from, 0)));
    return {first, std::max(first, FirstRankAtOrAfter(static_cast<uint64_t>(to)))};
}

// Relies on positions having been added in rising order, whatever the offsets do.
int64_t TCentralList::FirstRecordAtOrAfter(int64_t position) const {
    const auto positionAt = [this](size_t i) { return SlotFieldAt<int64_t>(slots_, i, kPositionAt); };
    const size_t i = SampledLowerBound(positionSamples_, count_, position, positionAt);
    return i < count_ ? positionAt(i) : -1;
}

int FindCentralByName(std::span<const uint8_t> name, const TCentralList& list) { return list.FindByName(name); }

}  // namespace kelvane
