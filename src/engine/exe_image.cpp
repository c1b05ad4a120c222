#include "engine/exe_image.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "platform/exceptions.h"
#include "streams/stream64.h"
#include "zipformat/zip_records.h"

namespace kelvane {

namespace {

// `bytes.size()` bytes at `offset`, or nothing when they are not all there.
bool ReadAt(TStream64& source, int64_t offset, std::span<uint8_t> bytes) {
    if (offset < 0) return false;
    source.SetPosition(offset);
    const auto count = static_cast<int32_t>(bytes.size());
    return source.Read(bytes.data(), count) == count;
}

// ---- PE/COFF ----

constexpr size_t kDosHeaderSize = 64;
constexpr size_t kDosNewHeaderField = 60;  // signed 32-bit offset of the PE signature
constexpr size_t kPeHeadersSize = 4 + 20 + 224;  // signature, COFF file header, 32-bit optional header
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kSymbolSize = 18;

// Offsets into the 248 bytes read at the PE signature.
struct TPeFields {
    static constexpr size_t numberOfSections = 4 + 2;
    static constexpr size_t pointerToSymbolTable = 4 + 8;
    static constexpr size_t numberOfSymbols = 4 + 12;
    static constexpr size_t sizeOfOptionalHeader = 4 + 16;
};
// Offsets into a section header.
constexpr size_t kSizeOfRawData = 16;
constexpr size_t kPointerToRawData = 20;

// Empty when the file is no PE image or a header cannot be read in full.
// The sums are 32-bit, as the format's fields are.
std::optional<int64_t> PeImageEnd(TStream64& source) {
    std::array<uint8_t, kDosHeaderSize> dos{};
    if (!ReadAt(source, 0, dos)) return std::nullopt;
    const auto peOffset = static_cast<int32_t>(LoadLe32(dos.data() + kDosNewHeaderField));
    std::array<uint8_t, kPeHeadersSize> pe{};
    if (!ReadAt(source, peOffset, pe)) return std::nullopt;
    if (LoadLe32(pe.data()) != 0x00004550) return std::nullopt;  // "PE\0\0"

    if (const uint32_t symbols = LoadLe32(pe.data() + TPeFields::numberOfSymbols); symbols != 0) {
        const uint32_t stringTable = LoadLe32(pe.data() + TPeFields::pointerToSymbolTable) + kSymbolSize * symbols;
        std::array<uint8_t, 4> length{};
        const uint32_t stringTableLength = ReadAt(source, stringTable, length) ? LoadLe32(length.data()) : 0;
        return static_cast<uint32_t>(stringTable + stringTableLength);
    }
    int64_t end = int64_t{peOffset} + 24 + LoadLe16(pe.data() + TPeFields::sizeOfOptionalHeader);
    std::vector<uint8_t> sections(kSectionHeaderSize * LoadLe16(pe.data() + TPeFields::numberOfSections));
    if (!ReadAt(source, end, sections)) return std::nullopt;
    for (size_t at = 0; at < sections.size(); at += kSectionHeaderSize) {
        const uint32_t rawEnd = LoadLe32(&sections[at + kPointerToRawData]) + LoadLe32(&sections[at + kSizeOfRawData]);
        end = std::max<int64_t>(end, rawEnd);
    }
    return end;
}

// ---- ELF ----

// Where the fields this probe needs sit, for one ELF class.
struct TElfLayout {
    size_t word;         // size of an offset or size field
    size_t headerSize;   // the ELF header
    size_t phoff, shoff, phentsize, phnum, shentsize, shnum;
    size_t segmentSize;  // the part of a program header read
    size_t pOffset, pFilesz;
    size_t sectionSize;  // the part of a section header read
    size_t shType, shOffset, shSize;
};
constexpr TElfLayout kElf32{4, 52, 28, 32, 42, 44, 46, 48, 20, 4, 16, 24, 4, 16, 20};
constexpr TElfLayout kElf64{8, 64, 32, 40, 54, 56, 58, 60, 40, 8, 32, 40, 4, 24, 32};
constexpr uint32_t kSectionNoBits = 8;  // takes no room in the file (.bss)

class TElfReader {
public:
    TElfReader(const TElfLayout& layout, bool bigEndian) : layout_(layout), bigEndian_(bigEndian) {}

    uint64_t Field(const uint8_t* p, size_t width) const {
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) value |= uint64_t{p[bigEndian_ ? width - 1 - i : i]} << (8 * i);
        return value;
    }
    uint64_t Word(const uint8_t* p) const { return Field(p, layout_.word); }
    uint64_t Half(const uint8_t* p) const { return Field(p, 2); }

private:
    const TElfLayout& layout_;
    bool bigEndian_;
};

// offset + size as a file position; empty beyond 64-bit positions.
std::optional<int64_t> EndOf(uint64_t offset, uint64_t size) {
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (offset > kMax || size > kMax - offset) return std::nullopt;
    return static_cast<int64_t>(offset + size);
}

// A header table of `count` entries of `entrySize` bytes at `offset`, of
// which the first `used` bytes of each are read. Empty when it does not lie
// inside the file, or its entries are too small to hold the fields.
std::optional<std::vector<uint8_t>> ReadTable(TStream64& source, int64_t fileSize, uint64_t offset, uint64_t count,
                                              uint64_t entrySize, size_t used) {
    if (count == 0) return std::vector<uint8_t>{};
    const std::optional<int64_t> end = EndOf(offset, count * entrySize);
    if (entrySize < used || !end || *end > fileSize) return std::nullopt;
    std::vector<uint8_t> table(count * entrySize);
    if (!ReadAt(source, static_cast<int64_t>(offset), table)) return std::nullopt;
    return table;
}

// Empty when the file is no ELF image or its headers do not hold.
std::optional<int64_t> ElfImageEnd(TStream64& source, int64_t fileSize) {
    std::array<uint8_t, 64> header{};
    if (!ReadAt(source, 0, std::span(header).first(16))) return std::nullopt;
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return std::nullopt;
    const uint8_t elfClass = header[4], byteOrder = header[5];
    if ((elfClass != 1 && elfClass != 2) || (byteOrder != 1 && byteOrder != 2)) return std::nullopt;
    const TElfLayout& l = elfClass == 1 ? kElf32 : kElf64;
    if (!ReadAt(source, 0, std::span(header).first(l.headerSize))) return std::nullopt;
    const TElfReader r(l, byteOrder == 2);
    const uint8_t* h = header.data();

    const uint64_t phoff = r.Word(h + l.phoff), phnum = r.Half(h + l.phnum), phentsize = r.Half(h + l.phentsize);
    const uint64_t shoff = r.Word(h + l.shoff), shnum = r.Half(h + l.shnum), shentsize = r.Half(h + l.shentsize);
    const auto segments = ReadTable(source, fileSize, phoff, phnum, phentsize, l.segmentSize);
    const auto sections = ReadTable(source, fileSize, shoff, shnum, shentsize, l.sectionSize);
    if (!segments || !sections) return std::nullopt;

    // A table without entries has no place in the file, whatever its offset says.
    std::vector<std::optional<int64_t>> ends = {static_cast<int64_t>(l.headerSize)};
    if (phnum != 0) ends.push_back(EndOf(phoff, phnum * phentsize));
    if (shnum != 0) ends.push_back(EndOf(shoff, shnum * shentsize));
    for (size_t at = 0; at < segments->size(); at += phentsize) {
        const uint8_t* p = segments->data() + at;
        ends.push_back(EndOf(r.Word(p + l.pOffset), r.Word(p + l.pFilesz)));
    }
    for (size_t at = 0; at < sections->size(); at += shentsize) {
        const uint8_t* s = sections->data() + at;
        if (r.Field(s + l.shType, 4) == kSectionNoBits) continue;
        ends.push_back(EndOf(r.Word(s + l.shOffset), r.Word(s + l.shSize)));
    }
    int64_t end = 0;
    for (const auto& e : ends) {
        if (!e) return std::nullopt;
        end = std::max(end, *e);
    }
    return end;
}

bool IsPeImage(TStream64& source) {
    std::array<uint8_t, kDosHeaderSize> dos{};
    if (!ReadAt(source, 0, dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    std::array<uint8_t, 4> signature{};
    const auto peOffset = static_cast<int32_t>(LoadLe32(dos.data() + kDosNewHeaderField));
    return ReadAt(source, peOffset, signature) && LoadLe32(signature.data()) == 0x00004550;  // "PE\0\0"
}

bool IsElfImage(TStream64& source) {
    std::array<uint8_t, 4> magic{};
    return ReadAt(source, 0, magic) && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

}  // namespace

TExeSystem ExeSystemOf(TStream64& source) {
    const int64_t remembered = source.Position();
    TExeSystem system = TExeSystem::kUnknown;
    try {
        if (IsPeImage(source)) {
            system = TExeSystem::kWindows;
        } else if (IsElfImage(source)) {
            system = TExeSystem::kLinux;
        }
    } catch (const Exception&) {
        system = TExeSystem::kUnknown;
    }
    source.SetPosition(remembered);
    return system;
}

int64_t GetExeImageEnd(TStream64& source) {
    const int64_t remembered = source.Position();
    const int64_t size = source.Size();
    std::optional<int64_t> end;
    try {
        end = PeImageEnd(source);
        if (!end) end = ElfImageEnd(source, size);
    } catch (const Exception&) {
        end.reset();
    }
    source.SetPosition(remembered);
    return end.value_or(size);
}

}  // namespace kelvane
