// Hand-made ZIP bytes for tests, written field by field with our own
// little-endian writer (independent of the product's record code), and the
// references the repaired outputs are checked with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kelvane::test {

void PutLe16(Bytes& out, uint16_t value);
void PutLe32(Bytes& out, uint32_t value);
void PutLe64(Bytes& out, uint64_t value);
void PutBytes(Bytes& out, const Bytes& bytes);
Bytes Concat(Bytes front, const Bytes& back);

// One entry as a local header sees it.
struct LocalEntry {
    std::string name;
    Bytes data;  // the stored (compressed) bytes
    uint16_t flag = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    Bytes extra;
    uint16_t version = 20;
    uint16_t time = 0x6000;
    uint16_t date = 0x5A21;
};

// A stored entry with correct CRC and sizes (CRC computed by zlib).
LocalEntry StoredEntry(const std::string& name, const Bytes& data);

// The 30-byte header, name and extra field (no data).
Bytes LocalHeaderBytes(const LocalEntry& entry);
// The central directory fields a local header does not have.
struct CentralFields {
    uint16_t versionMadeBy = 0x031E;
    uint16_t internalAttributes = 0;
    std::string comment;
    uint32_t externalAttributes = 0;
};

// A central directory header for `e` with its local header at `offset`.
Bytes CentralHeader(const LocalEntry& e, uint32_t offset, const CentralFields& fields = {});

// Header, name, extra field and data.
Bytes LocalEntryBytes(const LocalEntry& entry);

// The end of central directory record with `count` entries on this disk and in all.
Bytes EndRecordBytes(uint16_t count, uint32_t size, uint32_t offset, const Bytes& comment = {});

struct ArchiveEntry {
    LocalEntry local;
    CentralFields central = {};
};

// A well-formed archive of `entries` behind `stub`, every offset counted
// from the first byte of the stub, as a self-extracting file has them.
Bytes BuildArchive(const std::vector<ArchiveEntry>& entries, const Bytes& stub = {});

// `unzip -t` over the archive; true when it reports no errors. `output`
// receives what it printed.
bool UnzipTestPasses(const std::string& archive, std::string* output = nullptr);

// Runs python3 code with the given arguments (sys.argv[1:]); returns the exit status.
int RunPython(const std::string& code, const std::vector<std::string>& args, std::string* output = nullptr);

// Every entry as python's zipfile reads it: "name size" per line, after
// checking every CRC; "BAD name" when one fails.
std::string PythonListing(const std::string& archive);

// Zeros from the first central header to the end: the directory is gone.
// Throws std::runtime_error when there is no central header.
void DestroyDirectory(Bytes& archive);

// Occurrences of `needle` in `haystack`, as offsets.
std::vector<size_t> FindAll(const Bytes& haystack, const Bytes& needle);

}  // namespace kelvane::test
