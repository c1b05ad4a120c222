// ZIP on-disk records and the repair engine's in-memory records built from
// them. All integers on disk are little-endian and packed without gaps. Sizes
// and offsets are 64-bit in memory; on disk a 32-bit field that holds
// 0xFFFFFFFF defers to the ZIP64 extended-information extra field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvane {

inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
inline constexpr uint32_t kDataDescriptorSignature = 0x08074B50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
inline constexpr uint32_t kEndOfCentralDirSignature = 0x06054B50;
inline constexpr uint32_t kZip64EndOfCentralDirSignature = 0x06064B50;
inline constexpr uint32_t kZip64EndLocatorSignature = 0x07064B50;

// A 32-bit size or offset field holding this value is in the ZIP64 field.
inline constexpr uint32_t kZip64Deferred = 0xFFFFFFFF;
inline constexpr uint16_t kZip64ExtraTag = 0x0001;
// The extra block of an entry encrypted with AES (method 99): its key
// strength and the method that compressed it.
inline constexpr uint16_t kAesExtraTag = 0x9901;
// Version needed to extract an entry that uses ZIP64 fields.
inline constexpr uint16_t kZip64Version = 45;

// General purpose bit flag bits.
inline constexpr uint16_t kFlagEncrypted = 1u << 0;
inline constexpr uint16_t kFlagImplode8KDictionary = 1u << 1;
inline constexpr uint16_t kFlagImplode3Trees = 1u << 2;
inline constexpr uint16_t kFlagLzmaEndMarker = 1u << 1;  // LZMA entries: the stream ends with its marker
inline constexpr uint16_t kFlagDataDescriptor = 1u << 3;
inline constexpr uint16_t kFlagUtf8Name = 1u << 11;

using ByteBuffer = std::vector<uint8_t>;

// Little-endian field access over a byte span, with offsets named by the caller.
uint16_t LoadLe16(const uint8_t* p);
uint32_t LoadLe32(const uint8_t* p);
uint64_t LoadLe64(const uint8_t* p);
void StoreLe16(uint8_t* p, uint16_t value);
void StoreLe32(uint8_t* p, uint32_t value);
void StoreLe64(uint8_t* p, uint64_t value);

// Bytes 4-29 of a local file header and 6-31 of a central directory header:
//
//   +0 version needed  +2 flag  +4 method  +6 time  +8 date  +10 CRC-32
//   +14 compressed size  +18 uncompressed size  +22 name length
//   +24 extra field length
struct THeaderImage {
    static constexpr size_t kSize = 26;

    uint16_t versionNeeded = 0;
    uint16_t flag = 0;
    uint16_t method = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t fileNameLength = 0;
    uint16_t extraFieldLength = 0;

    static THeaderImage Parse(std::span<const uint8_t, kSize> bytes);
    // A size that does not fit in 32 bits is written as 0xFFFFFFFF; the
    // caller puts it in a ZIP64 field.
    std::array<uint8_t, kSize> Serialize() const;
    bool NeedsZip64Sizes() const { return compressedSize >= kZip64Deferred || uncompressedSize >= kZip64Deferred; }
};

// What an entry's surviving central record says of it beyond its header:
// the host tells readers how to read the name and the attributes (Unix
// modes, folders, links).
struct TCentralMetadata {
    uint16_t versionMadeBy = 0;
    uint32_t externalAttributes = 0;
    ByteBuffer fileComment;  // empty when the damaged file ended inside it
};

// One salvaged entry on its way to the output.
struct TEntryRecord {
    THeaderImage header;
    ByteBuffer fileName;    // exactly header.fileNameLength bytes
    ByteBuffer extraField;  // exactly header.extraFieldLength bytes
    uint64_t localHeaderOffset = 0;  // its position in the output
    bool zip64 = false;     // the damaged file's header carried a ZIP64 field: its descriptor is 64-bit
    std::optional<TCentralMetadata> metadata;  // with a surviving central record only
};

// Bytes 4-45 of a central directory file header: the 42-byte fixed part.
struct TCentralFixedPart {
    static constexpr size_t kSize = 42;

    uint16_t versionMadeBy = 0;
    THeaderImage header;
    uint16_t fileCommentLength = 0;
    uint16_t diskNumberStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint64_t localHeaderOffset = 0;

    static TCentralFixedPart Parse(std::span<const uint8_t, kSize> bytes);
    std::array<uint8_t, kSize> Serialize() const;
    // The whole record's size: signature, fixed part, name, extra field, comment.
    size_t RecordSize() const {
        return 4 + kSize + size_t{header.fileNameLength} + header.extraFieldLength + fileCommentLength;
    }
};

// A central directory file header found in the damaged file. The extra field
// or the comment is missing when the file ended before it; the lengths still
// hold what the header said.
struct TCentralRecord {
    TCentralFixedPart fixed;
    ByteBuffer fileName;
    std::optional<ByteBuffer> extraField;
    std::optional<ByteBuffer> fileComment;
};

// What the record says of its entry beyond the header; no comment when the
// damaged file ended inside it.
TCentralMetadata MetadataOf(const TCentralRecord& record);

// Replaces each value of `header` (and of `localHeaderOffset`, in a central
// record) that holds 0xFFFFFFFF with the next 64-bit value of the ZIP64 field
// in `extra`, in the format's order: uncompressed size, compressed size,
// local header offset. A local header's ZIP64 field carries both sizes. A
// deferred value with no ZIP64 value for it becomes 0: unknown, for the
// cross-check to fill. True when `extra` holds a ZIP64 field.
bool ApplyZip64Field(std::span<const uint8_t> extra, THeaderImage& header, uint64_t* localHeaderOffset = nullptr);

// Whether `extra` holds a ZIP64 field.
bool HasZip64Field(std::span<const uint8_t> extra);

// Whether `extra` holds a well-formed block with the tag.
bool HasExtraBlock(std::span<const uint8_t> extra, uint16_t tag);

// `extra` without its ZIP64 fields and without the bytes behind its last
// well-formed block, and with a ZIP64 field that holds `values` (in the
// format's order) when any are given.
ByteBuffer WithZip64Field(std::span<const uint8_t> extra, std::span<const uint64_t> values);

// The data descriptor without signature: CRC-32, compressed size,
// uncompressed size; the sizes 64-bit for an entry with ZIP64 sizes.
ByteBuffer SerializeDataDescriptor(const THeaderImage& header, bool zip64);

// The fixed part of the classic end of central directory record, its
// comment following:
//
//   +0 signature  +4 this disk  +6 disk of the directory start
//   +8 entries on this disk  +10 entries in all  +12 directory size
//   +16 directory offset  +20 comment length
//
// A count, size or offset too large for its field holds all ones there and
// is in the ZIP64 end record.
struct TEndRecordImage {
    static constexpr size_t kSize = 22;

    uint32_t signature = kEndOfCentralDirSignature;
    uint16_t diskNumber = 0;
    uint16_t directoryDisk = 0;
    uint64_t entriesOnDisk = 0;
    uint64_t totalEntries = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;
    uint16_t commentLength = 0;

    static TEndRecordImage Parse(std::span<const uint8_t, kSize> bytes);
    std::array<uint8_t, kSize> Serialize() const;
};

// The ZIP64 end of central directory locator, 20 bytes right in front of the
// classic end record:
//
//   +0 signature  +4 disk of the ZIP64 end record  +8 its offset (64-bit)
//   +16 disks in all
struct TZip64EndLocator {
    static constexpr size_t kSize = 20;

    uint32_t signature = kZip64EndLocatorSignature;
    uint32_t recordDisk = 0;
    uint64_t recordOffset = 0;
    uint32_t diskCount = 0;

    static TZip64EndLocator Parse(std::span<const uint8_t, kSize> bytes);
    std::array<uint8_t, kSize> Serialize() const;
};

// The fixed part of the ZIP64 end of central directory record (its extensible
// data, if any, follows):
//
//   +0 signature  +4 size of the rest (64-bit)  +12 version made by
//   +14 version needed  +16 this disk  +20 disk of the directory start
//   +24 entries on this disk (64-bit)  +32 entries in all (64-bit)
//   +40 directory size (64-bit)  +48 directory offset (64-bit)
struct TZip64EndRecord {
    static constexpr size_t kSize = 56;

    uint32_t signature = kZip64EndOfCentralDirSignature;
    uint64_t recordSize = 0;
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint32_t diskNumber = 0;
    uint32_t directoryDisk = 0;
    uint64_t entriesOnDisk = 0;
    uint64_t totalEntries = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;

    static TZip64EndRecord Parse(std::span<const uint8_t, kSize> bytes);
    std::array<uint8_t, kSize> Serialize() const;
};

// The end of the central directory a repair writes: the classic record and
// the archive comment, preceded by the ZIP64 end record and its locator when
// a count, size or offset does not fit the classic one.
struct TEndOfCentralDir {
    uint64_t entryCount = 0;  // both the disk's and the total count
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;
    ByteBuffer comment;       // at most 65535 bytes

    bool NeedsZip64() const;
    ByteBuffer Serialize() const;
};

}  // namespace kelvane
