// The entries of a well-formed ZIP archive, read from its central directory,
// with where each entry's compressed bytes lie: enough to feed real archives
// made by Info-ZIP zip, python3's zipfile and the fixtures to the
// decompressor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kelvane::test {

struct ZipEntry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t modTime = 0;  // DOS time, the check value of entries with a data descriptor
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint64_t dataOffset = 0;  // first byte after the local header

    // The bytes the decompressor reads (encryption header included).
    Bytes CompressedBytes(const Bytes& archive) const;
};

// Throws std::runtime_error when no end record or directory is found.
std::vector<ZipEntry> ReadZipEntries(const Bytes& archive);

// An archive of one entry whose compressed bytes are `packed`, for handing
// hand-made entries to Info-ZIP unzip.
Bytes MakeZipArchive(const std::string& name, uint16_t method, uint16_t flags, uint32_t crc, uint32_t uncompressedSize,
                     const Bytes& packed);

}  // namespace kelvane::test
