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
    int64_t position = -1;  // first, so that the place alone can be read
    TCentralFixedPart fixed;
    uint64_t bytesAt = 0;
    uint32_t nameLength = 0;
    uint32_t extraLength = 0;    // with hasExtra
    uint32_t commentLength = 0;  // with hasComment
    uint8_t hasExtra = 0;
    uint8_t hasComment = 0;
};

// The slot's fields in their order in the log. The log is this process's
// own, read back on this machine: each field goes in its native form.
template <class Slot, class Visit>
constexpr void SlotFields(Slot& s, Visit&& v) {
    auto& f = s.fixed;
    auto& h = f.header;
    v(s.position), v(f.versionMadeBy), v(h.versionNeeded), v(h.flag), v(h.method), v(h.time), v(h.date),
        v(h.crc32), v(h.compressedSize), v(h.uncompressedSize), v(h.fileNameLength), v(h.extraFieldLength),
        v(f.fileCommentLength), v(f.diskNumberStart), v(f.internalAttributes), v(f.externalAttributes),
        v(f.localHeaderOffset), v(s.bytesAt), v(s.nameLength), v(s.extraLength), v(s.commentLength),
        v(s.hasExtra), v(s.hasComment);
}

constexpr size_t kSlotSize = [] {
    TSlot s;
    size_t size = 0;
    SlotFields(s, [&size](const auto& field) { size += sizeof field; });
    return size;
}();
static_assert(kSlotSize == 84);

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

int64_t PositionAt(const TSpillLog& slots, size_t i) {
    int64_t position;
    slots.Read(i * kSlotSize, std::span(reinterpret_cast<uint8_t*>(&position), sizeof position));
    return position;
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

}  // namespace

TCentralList::TCentralList(std::string spillFolder, size_t memoryLimit)
    : slots_(spillFolder, memoryLimit), bytes_(spillFolder, memoryLimit) {}

void TCentralList::Add(const TCentralRecord& record, int64_t position) {
    TSlot slot;
    slot.position = position;
    slot.fixed = record.fixed;
    slot.bytesAt = bytes_.Size();
    slot.nameLength = static_cast<uint32_t>(record.fileName.size());
    bytes_.Append(record.fileName);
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
    const auto index = static_cast<uint32_t>(count_++);
    const uint64_t offset = record.fixed.localHeaderOffset;
    byOffset_.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32), index});
    byName_.push_back({NameHash(record.fileName), index});
    sorted_ = false;
    lastQuestion_ = -1;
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

int TCentralList::FindByName(std::span<const uint8_t> name) const {
    SortTables();
    const TNameKey first{NameHash(name), 0};
    for (auto it = std::lower_bound(byName_.begin(), byName_.end(), first); it != byName_.end() && it->hash == first.hash;
         ++it) {
        if (NameAtIs(it->index, name)) return static_cast<int>(it->index);
    }
    return -1;
}

int TCentralList::FindByNameAt(std::span<const uint8_t> name, int64_t offset, int64_t shift) const {
    // A hostile directory may put any number of records at one place; a
    // real one puts one there.
    constexpr size_t kChecked = 64;
    const auto [first, last] = OffsetRange(offset - shift, offset - shift + 1);
    for (auto it = first; it != last && it - first < static_cast<ptrdiff_t>(kChecked); ++it) {
        if (NameAtIs(it->index, name)) return static_cast<int>(it->index);
    }
    return FindByName(name);
}

void TCentralList::SortTables() const {
    if (sorted_) return;
    // Most directories list their entries in file order.
    if (!std::is_sorted(byOffset_.begin(), byOffset_.end())) std::sort(byOffset_.begin(), byOffset_.end());
    std::sort(byName_.begin(), byName_.end());
    sorted_ = true;
}

TCentralList::TOffsetRange TCentralList::OffsetRange(int64_t from, int64_t to) const {
    SortTables();
    if (to <= from || to <= 0) return {byOffset_.end(), byOffset_.end()};
    const auto key = [](int64_t offset) {
        const auto value = static_cast<uint64_t>(std::max<int64_t>(offset, 0));
        return TOffsetKey{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32), 0};
    };
    const auto first = std::lower_bound(byOffset_.begin(), byOffset_.end(), key(from));
    const auto last = std::lower_bound(first, byOffset_.end(), key(to));
    return {first, last};
}

std::vector<int> TCentralList::FindByOffset(int64_t from, int64_t to) const {
    const auto [first, last] = OffsetRange(from, to);
    std::vector<int> found;
    for (auto it = first; it != last; ++it) found.push_back(static_cast<int>(it->index));
    return found;
}

int64_t TCentralList::FirstRecordAtOrAfter(int64_t position) const {
    if (lastQuestion_ >= 0 && position >= lastQuestion_ && (lastAnswer_ < 0 || position <= lastAnswer_)) {
        return lastAnswer_;  // nothing stands between the last question and its answer
    }
    size_t low = 0;
    size_t high = count_;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (PositionAt(slots_, middle) < position) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    lastQuestion_ = position;
    lastAnswer_ = low < count_ ? PositionAt(slots_, low) : -1;
    return lastAnswer_;
}

int FindCentralByName(std::span<const uint8_t> name, const TCentralList& list) { return list.FindByName(name); }

}  // namespace kelvane
