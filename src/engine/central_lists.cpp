#include "engine/central_lists.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string_view>

namespace kelvane {

namespace {

// What a record keeps in its fixed-size slot; its variable parts stand in
// the bytes log from `bytesAt` on: the name, then the extra field and the
// comment when the damaged file had them.
struct TSlot {
    int64_t position = -1;
    TCentralFixedPart fixed;
    uint64_t bytesAt = 0;
    uint32_t nameLength = 0;
    uint32_t extraLength = 0;    // with hasExtra
    uint32_t commentLength = 0;  // with hasComment
    uint8_t hasExtra = 0;
    uint8_t hasComment = 0;
};

// The slot's fields in their order in the log. The log is this process's
// own, read back on this machine: each field goes in its native form. The
// place and the local-header offset come first, to be read on their own.
template <class Slot, class Visit>
constexpr void SlotFields(Slot& s, Visit&& v) {
    auto& f = s.fixed;
    auto& h = f.header;
    v(s.position), v(f.localHeaderOffset), v(f.versionMadeBy), v(h.versionNeeded), v(h.flag), v(h.method),
        v(h.time), v(h.date), v(h.crc32), v(h.compressedSize), v(h.uncompressedSize), v(h.fileNameLength),
        v(h.extraFieldLength), v(f.fileCommentLength), v(f.diskNumberStart), v(f.internalAttributes),
        v(f.externalAttributes), v(s.bytesAt), v(s.nameLength), v(s.extraLength), v(s.commentLength),
        v(s.hasExtra), v(s.hasComment);
}

constexpr size_t kSlotSize = [] {
    TSlot s;
    size_t size = 0;
    SlotFields(s, [&size](const auto& field) { size += sizeof field; });
    return size;
}();
static_assert(kSlotSize == 84);
constexpr size_t kPositionAt = 0;
constexpr size_t kOffsetAt = 8;

// One record in this many has its offset and place in memory.
constexpr size_t kSampleEvery = 64;

std::array<uint8_t, kSlotSize> EncodeSlot(const TSlot& slot) {
    std::array<uint8_t, kSlotSize> bytes{};
    size_t at = 0;
    SlotFields(slot, [&](const auto& field) {
        std::memcpy(bytes.data() + at, &field, sizeof field);
        at += sizeof field;
    });
    return bytes;
}

TSlot SlotAt(const TSpillLog& slots, size_t i) {
    std::array<uint8_t, kSlotSize> bytes;
    slots.Read(i * kSlotSize, bytes);
    TSlot slot;
    size_t at = 0;
    SlotFields(slot, [&](auto& field) {
        std::memcpy(&field, bytes.data() + at, sizeof field);
        at += sizeof field;
    });
    return slot;
}

template <class Field>
Field SlotFieldAt(const TSpillLog& slots, size_t i, size_t fieldAt) {
    Field value;
    slots.Read(i * kSlotSize + fieldAt, std::span(reinterpret_cast<uint8_t*>(&value), sizeof value));
    return value;
}

ByteBuffer ReadBytes(const TSpillLog& bytes, uint64_t at, size_t length) {
    ByteBuffer read(length);
    bytes.Read(at, read);
    return read;
}

uint32_t NameHash(std::span<const uint8_t> name) {
    const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
    return static_cast<uint32_t>(std::hash<std::string_view>{}(text));
}

// The first i below `count` whose key is at least `key`, or `count`: for
// keys that rise with i, of which samples[j] is that of i = j * kSampleEvery.
// The samples narrow the search to one stretch of slots.
template <class Key, class KeyAt>
size_t SampledLowerBound(const std::vector<Key>& samples, size_t count, Key key, KeyAt keyAt) {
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

TCentralList::TCentralList(std::string spillFolder, size_t memoryLimit)
    : slots_(spillFolder, memoryLimit), bytes_(spillFolder, memoryLimit) {}

void TCentralList::Add(const TCentralRecord& record, int64_t position) {
    TSlot slot;
    slot.position = position;
    slot.fixed = record.fixed;
    slot.bytesAt = bytes_.Append(record.fileName);
    slot.nameLength = static_cast<uint32_t>(record.fileName.size());
    if (record.extraField) {
        slot.hasExtra = 1;
        slot.extraLength = static_cast<uint32_t>(record.extraField->size());
        bytes_.Append(*record.extraField);
        if (record.fileComment) {
            slot.hasComment = 1;
            slot.commentLength = static_cast<uint32_t>(record.fileComment->size());
            bytes_.Append(*record.fileComment);
        }
    }
    slots_.Append(EncodeSlot(slot));
    const uint64_t offset = record.fixed.localHeaderOffset;
    offsetsRise_ = offsetsRise_ && (count_ == 0 || offset >= lastOffset_);
    lastOffset_ = offset;
    if (count_ % kSampleEvery == 0) {
        offsetSamples_.push_back(offset);
        positionSamples_.push_back(position);
    }
    ++count_;
}

TCentralRecord TCentralList::operator[](size_t i) const {
    const TSlot slot = SlotAt(slots_, i);
    TCentralRecord record{slot.fixed, ReadBytes(bytes_, slot.bytesAt, slot.nameLength), std::nullopt, std::nullopt};
    if (slot.hasExtra) record.extraField = ReadBytes(bytes_, slot.bytesAt + slot.nameLength, slot.extraLength);
    if (slot.hasComment) {
        record.fileComment = ReadBytes(bytes_, slot.bytesAt + slot.nameLength + slot.extraLength, slot.commentLength);
    }
    return record;
}

bool TCentralList::NameAtIs(size_t i, std::span<const uint8_t> name) const {
    const TSlot slot = SlotAt(slots_, i);
    if (slot.nameLength != name.size()) return false;
    const ByteBuffer stored = ReadBytes(bytes_, slot.bytesAt, slot.nameLength);
    return std::equal(stored.begin(), stored.end(), name.begin(), name.end());
}

void TCentralList::BuildNameTable() const {
    if (byName_.size() == count_) return;
    byName_.clear();
    byName_.reserve(count_);
    for (size_t i = 0; i < count_; ++i) {
        const TSlot slot = SlotAt(slots_, i);
        byName_.push_back({NameHash(ReadBytes(bytes_, slot.bytesAt, slot.nameLength)), static_cast<uint32_t>(i)});
    }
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
    const TRankRange range = FindByOffset(offset - shift, offset - shift + 1);
    for (size_t rank = range.first; rank < range.last && rank - range.first < kChecked; ++rank) {
        const size_t i = IndexOfRank(rank);
        if (NameAtIs(i, name)) return static_cast<int>(i);
    }
    return FindByName(name);
}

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
    if (to <= from || to <= 0) return {0, 0};
    const size_t first = FirstRankAtOrAfter(static_cast<uint64_t>(std::max<int64_t>(from, 0)));
    return {first, std::max(first, FirstRankAtOrAfter(static_cast<uint64_t>(to)))};
}

int64_t TCentralList::FirstRecordAtOrAfter(int64_t position) const {
    const auto positionAt = [this](size_t i) { return SlotFieldAt<int64_t>(slots_, i, kPositionAt); };
    const size_t i = SampledLowerBound(positionSamples_, count_, position, positionAt);
    return i < count_ ? positionAt(i) : -1;
}

int FindCentralByName(std::span<const uint8_t> name, const TCentralList& list) { return list.FindByName(name); }

}  // namespace kelvane
