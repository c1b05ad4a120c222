#include "zipformat/zip_records.h"

#include <algorithm>
#include <optional>

namespace kelvane {

uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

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

uint32_t Field32(uint64_t value) { return value >= kZip64Deferred ? kZip64Deferred : static_cast<uint32_t>(value); }

// Calls `visit(tag, data)` for each well-formed block of an extra field; a
// block that claims more bytes than are left ends the walk.
template <typename Visit>
void ForEachExtraBlock(std::span<const uint8_t> extra, Visit visit) {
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
        if (tag == kZip64ExtraTag && !field) field = data;
    });
    return field;
}

}  // namespace

THeaderImage THeaderImage::Parse(std::span<const uint8_t, kSize> bytes) {
    const uint8_t* p = bytes.data();
    THeaderImage h;
    h.versionNeeded = LoadLe16(p + 0);
    h.flag = LoadLe16(p + 2);
    h.method = LoadLe16(p + 4);
    h.time = LoadLe16(p + 6);
    h.date = LoadLe16(p + 8);
    h.crc32 = LoadLe32(p + 10);
    h.compressedSize = LoadLe32(p + 14);
    h.uncompressedSize = LoadLe32(p + 18);
    h.fileNameLength = LoadLe16(p + 22);
    h.extraFieldLength = LoadLe16(p + 24);
    return h;
}

std::array<uint8_t, THeaderImage::kSize> THeaderImage::Serialize() const {
    std::array<uint8_t, kSize> bytes{};
    uint8_t* p = bytes.data();
    StoreLe16(p + 0, versionNeeded);
    StoreLe16(p + 2, flag);
    StoreLe16(p + 4, method);
    StoreLe16(p + 6, time);
    StoreLe16(p + 8, date);
    StoreLe32(p + 10, crc32);
    StoreLe32(p + 14, Field32(compressedSize));
    StoreLe32(p + 18, Field32(uncompressedSize));
    StoreLe16(p + 22, fileNameLength);
    StoreLe16(p + 24, extraFieldLength);
    return bytes;
}

TCentralFixedPart TCentralFixedPart::Parse(std::span<const uint8_t, kSize> bytes) {
    const uint8_t* p = bytes.data();
    TCentralFixedPart c;
    c.versionMadeBy = LoadLe16(p + 0);
    c.header = THeaderImage::Parse(bytes.subspan<2, THeaderImage::kSize>());
    c.fileCommentLength = LoadLe16(p + 28);
    c.diskNumberStart = LoadLe16(p + 30);
    c.internalAttributes = LoadLe16(p + 32);
    c.externalAttributes = LoadLe32(p + 34);
    c.localHeaderOffset = LoadLe32(p + 38);
    return c;
}

std::array<uint8_t, TCentralFixedPart::kSize> TCentralFixedPart::Serialize() const {
    std::array<uint8_t, kSize> bytes{};
    uint8_t* p = bytes.data();
    StoreLe16(p + 0, versionMadeBy);
    const auto image = header.Serialize();
    std::copy(image.begin(), image.end(), p + 2);
    StoreLe16(p + 28, fileCommentLength);
    StoreLe16(p + 30, diskNumberStart);
    StoreLe16(p + 32, internalAttributes);
    StoreLe32(p + 34, externalAttributes);
    StoreLe32(p + 38, Field32(localHeaderOffset));
    return bytes;
}

TCentralMetadata MetadataOf(const TCentralRecord& record) {
    return {record.fixed.versionMadeBy, record.fixed.externalAttributes, record.fileComment.value_or(ByteBuffer{})};
}

bool HasZip64Field(std::span<const uint8_t> extra) { return Zip64Field(extra).has_value(); }

bool HasExtraBlock(std::span<const uint8_t> extra, uint16_t tag) {
    bool found = false;
    ForEachExtraBlock(extra, [&](uint16_t blockTag, std::span<const uint8_t>) { found = found || blockTag == tag; });
    return found;
}

bool ApplyZip64Field(std::span<const uint8_t> extra, THeaderImage& header, uint64_t* localHeaderOffset) {
    const std::optional<std::span<const uint8_t>> field = Zip64Field(extra);
    // A local header names both sizes in its field even when only one is deferred.
    const bool bothSizes = localHeaderOffset == nullptr && field && field->size() >= 16 && header.NeedsZip64Sizes();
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
    resolve(header.uncompressedSize, bothSizes || header.uncompressedSize == kZip64Deferred);
    resolve(header.compressedSize, bothSizes || header.compressedSize == kZip64Deferred);
    if (localHeaderOffset != nullptr) resolve(*localHeaderOffset, *localHeaderOffset == kZip64Deferred);
    return field.has_value();
}

ByteBuffer WithZip64Field(std::span<const uint8_t> extra, std::span<const uint64_t> values) {
    ByteBuffer result;
    size_t at = 0;
    // Bytes behind the last well-formed block (alignment padding, a cut-off
    // block) are left out: readers refuse a block that runs past the end of
    // the field, and in front of a new ZIP64 block they would hide it.
    size_t walked = 0;
    ForEachExtraBlock(extra, [&](uint16_t tag, std::span<const uint8_t> data) {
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
        StoreLe16(block.data() + 2, static_cast<uint16_t>(8 * values.size()));
        for (size_t i = 0; i < values.size(); ++i) StoreLe64(block.data() + 4 + 8 * i, values[i]);
        result.insert(result.end(), block.begin(), block.end());
    }
    return result;
}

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
    return entryCount >= 0xFFFF || directorySize >= kZip64Deferred || directoryOffset >= kZip64Deferred;
}

ByteBuffer TEndOfCentralDir::Serialize() const {
    constexpr size_t kZip64RecordSize = 56;
    constexpr size_t kLocatorSize = 20;
    ByteBuffer bytes;
    if (NeedsZip64()) {
        bytes.resize(kZip64RecordSize + kLocatorSize);
        uint8_t* p = bytes.data();
        StoreLe32(p + 0, kZip64EndOfCentralDirSignature);
        StoreLe64(p + 4, kZip64RecordSize - 12);  // the size of what follows this field
        StoreLe16(p + 12, kZip64Version);          // version made by
        StoreLe16(p + 14, kZip64Version);          // version needed
        StoreLe32(p + 16, 0);                      // this disk
        StoreLe32(p + 20, 0);                      // disk of the directory start
        StoreLe64(p + 24, entryCount);
        StoreLe64(p + 32, entryCount);
        StoreLe64(p + 40, directorySize);
        StoreLe64(p + 48, directoryOffset);
        p += kZip64RecordSize;
        StoreLe32(p + 0, kZip64EndLocatorSignature);
        StoreLe32(p + 4, 0);                                   // disk of the ZIP64 end record
        StoreLe64(p + 8, directoryOffset + directorySize);     // where it starts
        StoreLe32(p + 16, 1);                                  // disks in all
    }
    const size_t at = bytes.size();
    bytes.resize(at + kSize);
    uint8_t* p = bytes.data() + at;
    const auto count16 = static_cast<uint16_t>(entryCount >= 0xFFFF ? 0xFFFF : entryCount);
    StoreLe32(p + 0, kEndOfCentralDirSignature);
    StoreLe16(p + 4, 0);  // this disk
    StoreLe16(p + 6, 0);  // disk of the directory start
    StoreLe16(p + 8, count16);
    StoreLe16(p + 10, count16);
    StoreLe32(p + 12, Field32(directorySize));
    StoreLe32(p + 16, Field32(directoryOffset));
    StoreLe16(p + 20, static_cast<uint16_t>(comment.size()));
    bytes.insert(bytes.end(), comment.begin(), comment.end());
    return bytes;
}

}  // namespace kelvane
