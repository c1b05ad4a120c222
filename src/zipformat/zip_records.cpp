#include "zipformat/zip_records.h"

#include <algorithm>

namespace kelvane {

uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void StoreLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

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
    StoreLe32(p + 14, compressedSize);
    StoreLe32(p + 18, uncompressedSize);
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
    StoreLe32(p + 38, localHeaderOffset);
    return bytes;
}

std::array<uint8_t, 12> SerializeDataDescriptor(const THeaderImage& header) {
    std::array<uint8_t, 12> bytes{};
    StoreLe32(bytes.data() + 0, header.crc32);
    StoreLe32(bytes.data() + 4, header.compressedSize);
    StoreLe32(bytes.data() + 8, header.uncompressedSize);
    return bytes;
}

std::array<uint8_t, TEndOfCentralDir::kSize> TEndOfCentralDir::Serialize() const {
    std::array<uint8_t, kSize> bytes{};
    uint8_t* p = bytes.data();
    StoreLe32(p + 0, kEndOfCentralDirSignature);
    StoreLe16(p + 4, 0);  // this disk
    StoreLe16(p + 6, 0);  // disk of the directory start
    StoreLe16(p + 8, entryCount);
    StoreLe16(p + 10, entryCount);
    StoreLe32(p + 12, directorySize);
    StoreLe32(p + 16, directoryOffset);
    StoreLe16(p + 20, 0);  // no comment
    return bytes;
}

}  // namespace kelvane
