/*
 * Converts ZIP headers and directory records between their little-endian disk form and structures,
 * and handles the ZIP64 values that do not fit the classic fields. A ForEachField overload per
 * record drives both ParseFields and SerializeFields, so reading and writing share one set of
 * offsets. Extra fields are walked by ForEachExtraBlock, on which the ZIP64 lookup, resolving and
 * rewriting rest. After parsing, a deferred size or offset is still only a marker until
 * ApplyZip64Field replaces it.
 */
#include "zipformat/zip_records.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace kelvane {

// Assembling the value from single bytes makes the load functions independent of the host's byte
// order and of the alignment of p. The caller guarantees that enough bytes are readable.
uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t LoadLe64(const uint8_t* p) { return LoadLe32(p) | uint64_t{LoadLe32(p + 4)} << 32; }

void StoreLe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void StoreLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void StoreLe64(uint8_t* p, uint64_t value) {
    StoreLe32(p, static_cast<uint32_t>(value));
    StoreLe32(p + 4, static_cast<uint32_t>(value >> 32));
}

namespace {

// Each fixed layout is spelled once, as the list of its fields in their
// order on disk, which parsing and writing both walk. A visit gets the
// field's offset, its width on disk and the member; a member too large for
// its field is written as all ones, which defers to a ZIP64 field or record.
template <class Image, class Visit>
    requires std::same_as<std::remove_const_t<Image>, THeaderImage>
void ForEachField(Image& h, Visit&& visit) {
    // These 26 bytes are common to local and central headers. The signature in front of them is
    // not part of the layout, so offsets count from versionNeeded.
    visit(0, 2, h.versionNeeded);
    visit(2, 2, h.flag);
    visit(4, 2, h.method);
    visit(6, 2, h.time);
    visit(8, 2, h.date);
    visit(10, 4, h.crc32);
    visit(14, 4, h.compressedSize);
    visit(18, 4, h.uncompressedSize);
    visit(22, 2, h.fileNameLength);
    visit(24, 2, h.extraFieldLength);
}

// The requires clause selects the list by record type. Removing const lets one list serve both
// ParseFields, which fills a mutable record, and SerializeFields, which passes a const one.
template <class Fixed, class Visit>
    requires std::same_as<std::remove_const_t<Fixed>, TCentralFixedPart>
void ForEachField(Fixed& c, Visit&& visit) {
    visit(0, 2, c.versionMadeBy);
    // The common header starts 2 bytes into the central record, so its offsets are shifted: the
    // CRC at 10 is visited at 12, and the header ends at 28, where the comment length follows.
    ForEachField(c.header, [&](size_t at, size_t width, auto& value) { visit(2 + at, width, value); });
    visit(28, 2, c.fileCommentLength);
    visit(30, 2, c.diskNumberStart);
    visit(32, 2, c.internalAttributes);
    visit(34, 4, c.externalAttributes);
    visit(38, 4, c.localHeaderOffset);
}

template <class End, class Visit>
    requires std::same_as<std::remove_const_t<End>, TEndRecordImage>
void ForEachField(End& e, Visit&& visit) {
    // The signature is a field like the others: parsing stores what it finds and compares nothing,
    // so recognising the record is left to the caller.
    visit(0, 4, e.signature);
    visit(4, 2, e.diskNumber);
    visit(6, 2, e.directoryDisk);
    visit(8, 2, e.entriesOnDisk);
    visit(10, 2, e.totalEntries);
    visit(12, 4, e.directorySize);
    visit(16, 4, e.directoryOffset);
    visit(20, 2, e.commentLength);
}

template <class Locator, class Visit>
    requires std::same_as<std::remove_const_t<Locator>, TZip64EndLocator>
void ForEachField(Locator& l, Visit&& visit) {
    visit(0, 4, l.signature);
    visit(4, 4, l.recordDisk);
    visit(8, 8, l.recordOffset);
    visit(16, 4, l.diskCount);
}

template <class Record, class Visit>
    requires std::same_as<std::remove_const_t<Record>, TZip64EndRecord>
void ForEachField(Record& r, Visit&& visit) {
    visit(0, 4, r.signature);
    visit(4, 8, r.recordSize);
    visit(12, 2, r.versionMadeBy);
    visit(14, 2, r.versionNeeded);
    visit(16, 4, r.diskNumber);
    visit(20, 4, r.directoryDisk);
    visit(24, 8, r.entriesOnDisk);
    visit(32, 8, r.totalEntries);
    visit(40, 8, r.directorySize);
    visit(48, 8, r.directoryOffset);
}

// The fixed extent of the span ties the input length to the record's kSize, so no field needs a
// bounds check as long as the offsets stay within kSize. A width other than 2 or 4 is read as 8
// bytes.
template <class Record>
Record ParseFields(std::span<const uint8_t, Record::kSize> bytes) {
    Record record;
    ForEachField(record, [&](size_t at, size_t width, auto& value) {
        const uint8_t* p = bytes.data() + at;
        const uint64_t field = width == 2 ? LoadLe16(p) : width == 4 ? LoadLe32(p) : LoadLe64(p);
        value = static_cast<std::remove_reference_t<decltype(value)>>(field);
    });
    return record;
}

template <class Record>
std::array<uint8_t, Record::kSize> SerializeFields(const Record& record) {
    std::array<uint8_t, Record::kSize> bytes{};
    ForEachField(record, [&](size_t at, size_t width, const auto& value) {
        uint8_t* p = bytes.data() + at;
        // Width 8 is handled apart because shifting a 64-bit one by 64 is undefined.
        const uint64_t allOnes = width == 8 ? UINT64_MAX : (uint64_t{1} << (8 * width)) - 1;
        // Clamps instead of cutting off high bits: a size of 5,000,000,000 in a 4-byte field
        // becomes 0xFFFFFFFF, not its low 32 bits.
        const uint64_t field = std::min<uint64_t>(value, allOnes);
        if (width == 2) {
            StoreLe16(p, static_cast<uint16_t>(field));
        } else if (width == 4) {
            StoreLe32(p, static_cast<uint32_t>(field));
        } else {
            StoreLe64(p, field);
        }
    });
    return bytes;
}

// Calls `visit(tag, data)` for each well-formed block of an extra field; a
// block that claims more bytes than are left ends the walk.
template <typename Visit>
void ForEachExtraBlock(std::span<const uint8_t> extra, Visit visit) {
    // A block is a 2-byte tag, a 2-byte length and the data. One to three bytes left at the end
    // cannot hold a block header and are ignored; a block of length 0 still advances by 4, so the
    // walk ends.
    for (size_t at = 0; at + 4 <= extra.size();) {
        const uint16_t tag = LoadLe16(extra.data() + at);
        const size_t length = LoadLe16(extra.data() + at + 2);
        if (at + 4 + length > extra.size()) return;
        visit(tag, extra.subspan(at + 4, length));
        at += 4 + length;
    }
}

// The data of the first ZIP64 block of an extra field.
std::optional<std::span<const uint8_t>> Zip64Field(std::span<const uint8_t> extra) {
    std::optional<std::span<const uint8_t>> field;
    ForEachExtraBlock(extra, [&](uint16_t tag, std::span<const uint8_t> data) {
        // Later ZIP64 blocks are ignored. The result is a view into the extra field, which must
        // outlive it.
        if (tag == kZip64ExtraTag && !field) field = data;
    });
    return field;
}

}  // namespace

THeaderImage THeaderImage::Parse(std::span<const uint8_t, kSize> bytes) { return ParseFields<THeaderImage>(bytes); }
std::array<uint8_t, THeaderImage::kSize> THeaderImage::Serialize() const { return SerializeFields(*this); }

TCentralFixedPart TCentralFixedPart::Parse(std::span<const uint8_t, kSize> bytes) {
    return ParseFields<TCentralFixedPart>(bytes);
}
std::array<uint8_t, TCentralFixedPart::kSize> TCentralFixedPart::Serialize() const { return SerializeFields(*this); }

TEndRecordImage TEndRecordImage::Parse(std::span<const uint8_t, kSize> bytes) {
    return ParseFields<TEndRecordImage>(bytes);
}
std::array<uint8_t, TEndRecordImage::kSize> TEndRecordImage::Serialize() const { return SerializeFields(*this); }

TZip64EndLocator TZip64EndLocator::Parse(std::span<const uint8_t, kSize> bytes) {
    return ParseFields<TZip64EndLocator>(bytes);
}
std::array<uint8_t, TZip64EndLocator::kSize> TZip64EndLocator::Serialize() const { return SerializeFields(*this); }

TZip64EndRecord TZip64EndRecord::Parse(std::span<const uint8_t, kSize> bytes) {
    return ParseFields<TZip64EndRecord>(bytes);
}
std::array<uint8_t, TZip64EndRecord::kSize> TZip64EndRecord::Serialize() const { return SerializeFields(*this); }

// A record without a comment and one with an empty comment give the same metadata.
TCentralMetadata MetadataOf(const TCentralRecord& record) {
    return {record.fixed.versionMadeBy, record.fixed.externalAttributes, record.fileComment.value_or(ByteBuffer{})};
}

bool HasZip64Field(std::span<const uint8_t> extra) { return Zip64Field(extra).has_value(); }

bool HasExtraBlock(std::span<const uint8_t> extra, uint16_t tag) {
    bool found = false;
    // The walk cannot be stopped early, so a match must survive the blocks visited after it.
    ForEachExtraBlock(extra, [&](uint16_t blockTag, std::span<const uint8_t>) { found = found || blockTag == tag; });
    return found;
}

// Replaces deferred values with the 64-bit ones from the ZIP64 field. A null localHeaderOffset
// marks a local header. The result tells only whether a ZIP64 field exists, not whether it held
// enough values: a deferred value with fewer than 8 bytes left for it becomes 0.
bool ApplyZip64Field(std::span<const uint8_t> extra, THeaderImage& header, uint64_t* localHeaderOffset) {
    const std::optional<std::span<const uint8_t>> field = Zip64Field(extra);
    // A local header names both sizes in its field even when only one is deferred.
    const bool bothSizes = localHeaderOffset == nullptr && field && field->size() >= 16 && header.NeedsZip64Sizes();
    // The field is packed: a value that is not deferred takes no space in it. With only the
    // compressed size and the offset deferred, bytes 0-7 are the compressed size and bytes 8-15
    // the offset.
    size_t next = 0;
    const auto resolve = [&](uint64_t& value, bool deferred) {
        if (!deferred) return;
        if (field && next + 8 <= field->size()) {
            value = LoadLe64(field->data() + next);
            next += 8;
        } else {
            value = 0;
        }
    };
    // The calls share the read position, so they must follow the order of the field: uncompressed
    // size, compressed size, offset.
    resolve(header.uncompressedSize, bothSizes || header.uncompressedSize == kZip64Deferred);
    resolve(header.compressedSize, bothSizes || header.compressedSize == kZip64Deferred);
    if (localHeaderOffset != nullptr) resolve(*localHeaderOffset, *localHeaderOffset == kZip64Deferred);
    return field.has_value();
}

// Returns a copy of the extra field with its ZIP64 blocks removed and, when there are values, one
// new block at the end. The values must come in the order in which ApplyZip64Field reads them. The
// header's extraFieldLength is not touched here.
ByteBuffer WithZip64Field(std::span<const uint8_t> extra, std::span<const uint64_t> values) {
    ByteBuffer result;
    // Start of the bytes not copied yet. With a block at 0-8, a ZIP64 block at 8-28, another block
    // at 28-34 and 3 stray bytes, the callback copies 0-8 and sets this to 28; the last insert
    // copies 28-34.
    size_t at = 0;
    // Bytes behind the last well-formed block (alignment padding, a cut-off
    // block) are left out: readers refuse a block that runs past the end of
    // the field, and in front of a new ZIP64 block they would hide it.
    size_t walked = 0;
    ForEachExtraBlock(extra, [&](uint16_t tag, std::span<const uint8_t> data) {
        // The data is a view into extra, so the pointer difference gives its offset, and the block
        // header lies 4 bytes before it.
        const size_t blockStart = static_cast<size_t>(data.data() - extra.data()) - 4;
        walked = blockStart + 4 + data.size();
        if (tag == kZip64ExtraTag) {
            result.insert(result.end(), extra.begin() + static_cast<ptrdiff_t>(at),
                          extra.begin() + static_cast<ptrdiff_t>(blockStart));
            at = walked;
        }
    });
    result.insert(result.end(), extra.begin() + static_cast<ptrdiff_t>(at),
                  extra.begin() + static_cast<ptrdiff_t>(walked));
    if (!values.empty()) {
        ByteBuffer block(4 + 8 * values.size());
        StoreLe16(block.data(), kZip64ExtraTag);
        // The length leaves out the 4-byte block header: two values make a 20-byte block that
        // states 16.
        StoreLe16(block.data() + 2, static_cast<uint16_t>(8 * values.size()));
        for (size_t i = 0; i < values.size(); ++i) StoreLe64(block.data() + 4 + 8 * i, values[i]);
        result.insert(result.end(), block.begin(), block.end());
    }
    return result;
}

// Writes the descriptor without a signature. The compressed size comes first here, the reverse of
// the ZIP64 extra field. Without zip64 the sizes are reduced to their low 32 bits, not clamped, so
// the caller must ask for zip64 when either needs more.
ByteBuffer SerializeDataDescriptor(const THeaderImage& header, bool zip64) {
    ByteBuffer bytes(zip64 ? 20 : 12);
    StoreLe32(bytes.data(), header.crc32);
    if (zip64) {
        StoreLe64(bytes.data() + 4, header.compressedSize);
        StoreLe64(bytes.data() + 12, header.uncompressedSize);
    } else {
        StoreLe32(bytes.data() + 4, static_cast<uint32_t>(header.compressedSize));
        StoreLe32(bytes.data() + 8, static_cast<uint32_t>(header.uncompressedSize));
    }
    return bytes;
}

bool TEndOfCentralDir::NeedsZip64() const {
    // Reaching the limit is already too much, since an all-ones field reads as deferred: 65534
    // entries fit the classic record, 65535 do not.
    return entryCount >= 0xFFFF || directorySize >= kZip64Deferred || directoryOffset >= kZip64Deferred;
}

// Produces the bytes that follow the central directory: the ZIP64 record and its locator when
// needed, then the classic end record, which is written in both cases, and the comment.
ByteBuffer TEndOfCentralDir::Serialize() const {
    ByteBuffer bytes;
    const auto append = [&](const auto& fixed) { bytes.insert(bytes.end(), fixed.begin(), fixed.end()); };
    if (NeedsZip64()) {
        TZip64EndRecord record;
        // The fields of the record end at byte 56 and the size field at byte 12, which gives 44.
        record.recordSize = TZip64EndRecord::kSize - 12;  // what follows the size field
        record.versionMadeBy = kZip64Version;
        record.versionNeeded = kZip64Version;
        record.entriesOnDisk = record.totalEntries = entryCount;
        record.directorySize = directorySize;
        record.directoryOffset = directoryOffset;
        append(record.Serialize());
        TZip64EndLocator locator;
        // Holds only if these bytes are written directly behind the directory: one at offset 5000
        // with 300 bytes puts the ZIP64 record at 5300.
        locator.recordOffset = directoryOffset + directorySize;
        locator.diskCount = 1;
        append(locator.Serialize());
    }
    // Values too large for the classic record become all ones there.
    TEndRecordImage end;
    end.entriesOnDisk = end.totalEntries = entryCount;
    end.directorySize = directorySize;
    end.directoryOffset = directoryOffset;
    // The comment may have at most 65535 bytes, as the length field has 16 bits while the whole
    // comment is appended.
    end.commentLength = static_cast<uint16_t>(comment.size());
    append(end.Serialize());
    bytes.insert(bytes.end(), comment.begin(), comment.end());
    return bytes;
}

}  // namespace kelvane
