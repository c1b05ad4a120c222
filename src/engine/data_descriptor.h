// Reading data descriptors back from the damaged file: CRC-32 and both
// sizes behind an entry's data, 12 bytes (20 with ZIP64 sizes), optionally
// after the descriptor signature.
#pragma once

#include <cstdint>
#include <optional>

namespace kelvane {

class TFileBufferedStream64;

struct TDescriptor {
    uint32_t crc32;
    uint64_t compressedSize;
    uint64_t uncompressedSize;
};

// The descriptor values at `offset`, 32-bit (`wide` false) or 64-bit sizes;
// nothing when the file has no bytes there. Keeps the source position.
std::optional<TDescriptor> DescriptorAt(TFileBufferedStream64& source, int64_t offset, bool wide);

// The 4-byte little-endian value at `offset`, if the file has it. Keeps the
// source position.
std::optional<uint32_t> ValueAt(TFileBufferedStream64& source, int64_t offset);

// The CRC-32 of the descriptor that directly follows an entry's data ending
// at `dataEnd`, with or without its signature, with 32- or 64-bit sizes,
// when its compressed size is the entry's; nothing when none there fits.
// Keeps the source position.
std::optional<uint32_t> DescriptorCrcBehind(TFileBufferedStream64& source, int64_t dataEnd, uint64_t compressedSize);

// Bytes of a descriptor without its signature.
inline int64_t DescriptorLength(bool wide) { return wide ? 20 : 12; }

}  // namespace kelvane
