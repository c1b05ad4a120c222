/*
 * Reads a ZIP archive backwards from its end record to the directory and from there to each local
 * header, and writes one-entry archives. Reading yields offsets into the archive, not copies of
 * the data, so CompressedBytes must be given the same bytes that ReadZipEntries was. Structures
 * that do not fit raise std::runtime_error. The writer places the caller's CRC, size and packed
 * bytes without checking that they agree.
 */
#include "support/zip_entries.h"

#include <stdexcept>

namespace kelvane::test {
namespace {

// Little-endian read of up to 4 bytes. It starts at the highest byte and shifts each earlier one
// in below, so 50 4B 05 06 becomes 0x06054b50.
uint32_t Get(const Bytes& b, size_t at, int size) {
    if (at + static_cast<size_t>(size) > b.size()) throw std::runtime_error("ZIP record runs past the end");
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

}  // namespace

Bytes ZipEntry::CompressedBytes(const Bytes& archive) const {
    // Checked before the iterators are formed, since one past the vector's end would be undefined.
    if (dataOffset + compressedSize > archive.size()) throw std::runtime_error("entry runs past the end");
    const auto begin = archive.begin() + static_cast<std::ptrdiff_t>(dataOffset);
    return Bytes(begin, begin + compressedSize);
}

std::vector<ZipEntry> ReadZipEntries(const Bytes& archive) {
    // An end record without a comment takes 22 bytes, so this is the last place one can start. The
    // loop steps back from there over a trailing comment; npos means none was found.
    size_t end = archive.size() < 22 ? std::string::npos : archive.size() - 22;
    while (end != std::string::npos && Get(archive, end, 4) != 0x06054b50) end = end == 0 ? std::string::npos : end - 1;
    if (end == std::string::npos) throw std::runtime_error("no end of central directory record");
    const uint32_t count = Get(archive, end + 10, 2);
    const uint32_t directorySize = Get(archive, end + 12, 4);
    // The directory ends at the Zip64 end record when there is one (zip
    // writes one when it reads from a pipe), else at the end record.
    size_t directoryEnd = end;
    // The Zip64 locator is 20 bytes long and sits directly before the end record. Stepping back
    // from it finds the Zip64 end record, where the directory stops. Count and size still come
    // from the ordinary end record.
    if (end >= 20 && Get(archive, end - 20, 4) == 0x07064b50) {
        directoryEnd = end - 20;
        while (directoryEnd > 0 && Get(archive, directoryEnd, 4) != 0x06064b50) --directoryEnd;
    }
    // Offsets are taken relative to where the directory really starts, so a
    // stub in front of the archive does not matter.
    const size_t directory = directoryEnd - directorySize;
    // Real position minus recorded one. If 100 bytes were put in front of an archive that records
    // its directory at 500, it is found at 600 and the shift is 100; where the offsets already
    // count the stub, the shift is 0.
    const int64_t shift = static_cast<int64_t>(directory) - Get(archive, end + 16, 4);
    std::vector<ZipEntry> entries;
    for (size_t at = directory, i = 0; i < count; ++i) {
        if (Get(archive, at, 4) != 0x02014b50) throw std::runtime_error("bad central directory record");
        ZipEntry e;
        e.flags = static_cast<uint16_t>(Get(archive, at + 8, 2));
        e.method = static_cast<uint16_t>(Get(archive, at + 10, 2));
        e.modTime = static_cast<uint16_t>(Get(archive, at + 12, 2));
        e.crc = Get(archive, at + 16, 4);
        e.compressedSize = Get(archive, at + 20, 4);
        e.uncompressedSize = Get(archive, at + 24, 4);
        const uint32_t nameLength = Get(archive, at + 28, 2);
        const uint32_t extraLength = Get(archive, at + 30, 2);
        const uint32_t commentLength = Get(archive, at + 32, 2);
        // Recorded offsets need the same shift as the directory, so a recorded 0 becomes 100 in
        // that case.
        const auto local = static_cast<size_t>(Get(archive, at + 42, 4) + shift);
        e.name.assign(archive.begin() + static_cast<std::ptrdiff_t>(at + 46),
                      archive.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameLength));
        if (Get(archive, local, 4) != 0x04034b50) throw std::runtime_error("bad local header for " + e.name);
        // The name and extra lengths are read again from the local header, because its extra field
        // may differ in length from the central one.
        e.dataOffset = local + 30 + Get(archive, local + 26, 2) + Get(archive, local + 28, 2);
        entries.push_back(e);
        // 46 is the fixed part of a central header; leaving out one of the three variable lengths
        // would make the next signature check fail.
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

Bytes MakeZipArchive(const std::string& name, uint16_t method, uint16_t flags, uint32_t crc, uint32_t uncompressedSize,
                     const Bytes& packed) {
    Bytes out;
    auto put = [&](uint32_t v, int size) {
        for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Writes the 24 bytes from flags to extra length that both headers share. The version fields
    // differ in number, so they are written before each call.
    auto common = [&] {
        put(flags, 2);
        put(method, 2);
        put(0x5A21, 2);  // 10:09:02
        put(0x5B8F, 2);  // 2025-12-15
        put(crc, 4);
        put(static_cast<uint32_t>(packed.size()), 4);
        put(uncompressedSize, 4);
        put(static_cast<uint32_t>(name.size()), 2);
        put(0, 2);
    };
    put(0x04034b50, 4);
    put(10, 2);
    common();
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), packed.begin(), packed.end());
    // Taken once the packed bytes are in, as the directory starts there: a 4-byte name and 10
    // packed bytes give 30 + 4 + 10 = 44.
    const auto directory = static_cast<uint32_t>(out.size());
    put(0x02014b50, 4);
    put(10, 2);
    put(10, 2);
    common();
    put(0, 2);
    put(0, 2);
    put(0, 2);
    put(0, 4);
    // The local header offset is 0 because the only entry starts the archive.
    put(0, 4);
    out.insert(out.end(), name.begin(), name.end());
    // Measured after the name is appended and before the end record begins, so a 4-byte name gives
    // 46 + 4 = 50.
    const auto directorySize = static_cast<uint32_t>(out.size()) - directory;
    put(0x06054b50, 4);
    // One 4-byte zero fills both 2-byte disk numbers.
    put(0, 4);
    put(1, 2);
    put(1, 2);
    put(directorySize, 4);
    put(directory, 4);
    put(0, 2);
    return out;
}

}  // namespace kelvane::test
