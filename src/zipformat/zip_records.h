// ZIP on-disk records (classic format: 32-bit sizes and offsets, no ZIP64)
// and the repair engine's in-memory records built from them. All integers on
// disk are little-endian and packed without gaps.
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

// General purpose bit flag bits.
inline constexpr uint16_t kFlagEncrypted = 1u << 0;
inline constexpr uint16_t kFlagImplode8KDictionary = 1u << 1;
inline constexpr uint16_t kFlagImplode3Trees = 1u << 2;
inline constexpr uint16_t kFlagDataDescriptor = 1u << 3;

// Highest method number handed to the decompressor.
inline constexpr uint16_t kHighestKnownMethod = 10;

using ByteBuffer = std::vector<uint8_t>;

// Little-endian field access over a byte span, with offsets named by the caller.
uint16_t LoadLe16(const uint8_t* p);
uint32_t LoadLe32(const uint8_t* p);
void StoreLe16(uint8_t* p, uint16_t value);
void StoreLe32(uint8_t* p, uint32_t value);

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
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t fileNameLength = 0;
    uint16_t extraFieldLength = 0;

    static THeaderImage Parse(std::span<const uint8_t, kSize> bytes);
    std::array<uint8_t, kSize> Serialize() const;
};

// One salvaged entry on its way to the output.
struct TEntryRecord {
    THeaderImage header;
    ByteBuffer fileName;    // exactly header.fileNameLength bytes
    ByteBuffer extraField;  // exactly header.extraFieldLength bytes
    uint32_t localHeaderOffset = 0;  // low 32 bits of its position in the output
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
    uint32_t localHeaderOffset = 0;

    static TCentralFixedPart Parse(std::span<const uint8_t, kSize> bytes);
    std::array<uint8_t, kSize> Serialize() const;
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

// A place in the damaged file where a ZIP signature starts, with the data
// descriptor values that belong to it; signature 0 marks the end of the file.
struct TSignatureRecord {
    uint32_t signature = 0;
    int64_t offset = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
};

// The data descriptor without signature: CRC-32, compressed size,
// uncompressed size.
std::array<uint8_t, 12> SerializeDataDescriptor(const THeaderImage& header);

// End of central directory record without comment (22 bytes).
struct TEndOfCentralDir {
    static constexpr size_t kSize = 22;

    uint16_t entryCount = 0;  // both the disk's and the total count
    uint32_t directorySize = 0;
    uint32_t directoryOffset = 0;

    std::array<uint8_t, kSize> Serialize() const;
};

}  // namespace kelvane
