/*
 * Assembles ZIP records in memory and checks finished archives with unzip and python. The Put
 * functions append to a buffer the caller owns; the header functions build on them and return
 * fresh buffers, which BuildArchive joins as stub, local entries, directory and end record. CRC
 * and sizes are written as the entry holds them, not recomputed from its data, so the caller must
 * set them or start from StoredEntry. Lengths and counts are cut to the width of their field, and
 * no Zip64 records are written.
 */
#include "support/zip_builder.h"

#include "support/deflate_tools.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace kelvane::test {

void PutLe16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Sends the low half first, so 0x04034B50 comes out as 50 4B 03 04, the bytes "PK\3\4".
void PutLe32(Bytes& out, uint32_t value) {
    PutLe16(out, static_cast<uint16_t>(value));
    PutLe16(out, static_cast<uint16_t>(value >> 16));
}

void PutLe64(Bytes& out, uint64_t value) {
    PutLe32(out, static_cast<uint32_t>(value));
    PutLe32(out, static_cast<uint32_t>(value >> 32));
}

// `bytes` must not be `out` itself: inserting a vector's own range into it is undefined.
void PutBytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// `front` is taken by value, so appending to it leaves an lvalue argument of the caller unchanged.
Bytes Concat(Bytes front, const Bytes& back) {
    PutBytes(front, back);
    return front;
}

LocalEntry StoredEntry(const std::string& name, const Bytes& data) {
    LocalEntry entry;
    entry.name = name;
    entry.data = data;
    // Method and flag keep their default 0. Stored data is not packed, so the CRC covers the very
    // bytes written and both sizes are equal.
    entry.crc = ZlibCrc32(data);
    entry.compressedSize = static_cast<uint32_t>(data.size());
    entry.uncompressedSize = static_cast<uint32_t>(data.size());
    return entry;
}

namespace {

// Version needed to extra field length: the part both headers share.
void PutHeaderImage(Bytes& out, const LocalEntry& e) {
    PutLe16(out, e.version);
    PutLe16(out, e.flag);
    PutLe16(out, e.method);
    PutLe16(out, e.time);
    PutLe16(out, e.date);
    PutLe32(out, e.crc);
    PutLe32(out, e.compressedSize);
    PutLe32(out, e.uncompressedSize);
    PutLe16(out, static_cast<uint16_t>(e.name.size()));
    PutLe16(out, static_cast<uint16_t>(e.extra.size()));
}

}  // namespace

// The signature and the 26 shared bytes make the fixed 30; the name and extra field must follow in
// the order of their lengths.
Bytes LocalHeaderBytes(const LocalEntry& e) {
    Bytes out;
    PutLe32(out, 0x04034B50);
    PutHeaderImage(out, e);
    PutBytes(out, ToBytes(e.name));
    PutBytes(out, e.extra);
    return out;
}

// The fixed part is 46 bytes: 4 signature, 2 version made by, 26 shared and 14 of its own. The
// extra field is the local one repeated.
Bytes CentralHeader(const LocalEntry& e, uint32_t offset, const CentralFields& fields) {
    Bytes out;
    PutLe32(out, 0x02014B50);
    PutLe16(out, fields.versionMadeBy);
    PutHeaderImage(out, e);
    PutLe16(out, static_cast<uint16_t>(fields.comment.size()));
    PutLe16(out, 0);  // disk number start
    PutLe16(out, fields.internalAttributes);
    PutLe32(out, fields.externalAttributes);
    PutLe32(out, offset);
    PutBytes(out, ToBytes(e.name));
    PutBytes(out, e.extra);
    PutBytes(out, ToBytes(fields.comment));
    return out;
}

Bytes LocalEntryBytes(const LocalEntry& entry) {
    Bytes out = LocalHeaderBytes(entry);
    PutBytes(out, entry.data);
    return out;
}

Bytes EndRecordBytes(uint16_t count, uint32_t size, uint32_t offset, const Bytes& comment) {
    Bytes out;
    PutLe32(out, 0x06054B50);
    PutLe16(out, 0);
    PutLe16(out, 0);
    // The first count is for this disk, the second for the whole archive; they are equal because
    // both disk numbers above are 0.
    PutLe16(out, count);
    PutLe16(out, count);
    PutLe32(out, size);
    PutLe32(out, offset);
    PutLe16(out, static_cast<uint16_t>(comment.size()));
    PutBytes(out, comment);
    return out;
}

Bytes BuildArchive(const std::vector<ArchiveEntry>& entries, const Bytes& stub) {
    Bytes out = stub;
    Bytes directory;
    for (const ArchiveEntry& e : entries) {
        // The offset must be taken before the local entry is appended. With a 100-byte stub and a
        // first entry of 30 + 1 + 5 bytes, the offsets are 100 and then 136. Headers gather in a
        // separate buffer because the directory comes after the last entry.
        PutBytes(directory, CentralHeader(e.local, static_cast<uint32_t>(out.size()), e.central));
        PutBytes(out, LocalEntryBytes(e.local));
    }
    const auto directoryStart = static_cast<uint32_t>(out.size());
    PutBytes(out, directory);
    PutBytes(out, EndRecordBytes(static_cast<uint16_t>(entries.size()), static_cast<uint32_t>(directory.size()), directoryStart));
    return out;
}

bool UnzipTestPasses(const std::string& archive, std::string* output) {
    // Only status 0 passes, so unzip's status 1 for mere warnings gives false too.
    return RunCommand("unzip -t " + ShellQuote(archive), output) == 0;
}

int RunPython(const std::string& code, const std::vector<std::string>& args, std::string* output) {
    // Debian's own interpreter starts in a tenth of the time a version shim takes.
    static const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    // Code and arguments are quoted one by one, so spaces and newlines in them do not split an
    // argument.
    std::string command = python + " -c " + ShellQuote(code);
    for (const auto& arg : args) command += " " + ShellQuote(arg);
    return RunCommand(command, output);
}

std::string PythonListing(const std::string& archive) {
    std::string out;
    // The exit status is dropped, so callers have only the returned text to judge by. testzip
    // stops at the first bad entry, so one name at most follows BAD.
    RunPython(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = z.testzip()\n"
        "print('BAD ' + bad if bad else '\\n'.join('%s %d' % (i.filename, i.file_size) for i in z.infolist()))",
        {archive}, &out);
    return out;
}

void DestroyDirectory(Bytes& archive) {
    // This is a plain byte search, so entry data must not contain the signature, or the zeros
    // would start there. The archive keeps its length, and its end record is wiped as well.
    const auto central = FindAll(archive, ToBytes("PK\1\2"));
    if (central.empty()) throw std::runtime_error("no central directory header to destroy");
    std::fill(archive.begin() + static_cast<ptrdiff_t>(central.front()), archive.end(), 0);
}

std::vector<size_t> FindAll(const Bytes& haystack, const Bytes& needle) {
    std::vector<size_t> hits;
    auto it = haystack.begin();
    while ((it = std::search(it, haystack.end(), needle.begin(), needle.end())) != haystack.end()) {
        hits.push_back(static_cast<size_t>(it - haystack.begin()));
        // Moving on by one byte, not by the needle's length, also finds overlapping hits: "aa" in
        // "aaa" gives 0 and 1.
        ++it;
    }
    return hits;
}

}  // namespace kelvane::test
