/*
 * Lays out small PE and ELF images in memory that hold headers and tables but no section contents.
 * Fields are appended one after another, so the order and width of the writes alone decide each
 * field's offset, and leaving one out would shift the rest. Offsets and sizes of sections and
 * segments are written as given, without a check that the image reaches that far.
 */
#include "support/exe_images.h"

#include "support/zip_builder.h"

namespace kelvane::test {

Bytes PeImage(const std::vector<PeSection>& sections, uint32_t peOffset, uint32_t symbolTable, uint32_t symbols) {
    Bytes out(60, 0);
    out[0] = 'M';
    out[1] = 'Z';
    PutLe32(out, peOffset);
    // The 60 bytes and the offset field make a 64-byte DOS header, so a peOffset below 64 would
    // cut it short here.
    out.resize(peOffset, 0);
    PutLe32(out, 0x00004550);  // "PE\0\0"
    PutLe16(out, 0x014C);      // machine: i386
    PutLe16(out, static_cast<uint16_t>(sections.size()));
    PutLe32(out, 0);           // time stamp
    PutLe32(out, symbolTable);
    PutLe32(out, symbols);
    PutLe16(out, 224);         // size of the optional header
    PutLe16(out, 0x0102);      // characteristics: executable, 32-bit
    out.resize(out.size() + 224, 0);
    for (const PeSection& s : sections) {
        const size_t header = out.size();
        out.resize(header + 40, 0);
        Bytes fields;
        PutLe32(fields, s.rawSize);
        PutLe32(fields, s.rawPointer);
        // Raw size and raw pointer sit at 16 and 20 in the 40-byte section header; name and
        // virtual addresses stay zero.
        std::copy(fields.begin(), fields.end(), out.begin() + static_cast<std::ptrdiff_t>(header + 16));
    }
    return out;
}

namespace {

class ElfWriter {
public:
    explicit ElfWriter(bool bigEndian) : bigEndian_(bigEndian) {}

    void Put(Bytes& out, uint64_t value, size_t width) const {
        for (size_t i = 0; i < width; ++i) {
            // The value 0x3E in two bytes comes out as 3E 00 in little-endian order, and as 00 3E
            // in big-endian, where the first shift is 8.
            const size_t shift = 8 * (bigEndian_ ? width - 1 - i : i);
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    }

private:
    bool bigEndian_;
};

}  // namespace

ElfHeaderFields ElfFieldsOf(bool is64) {
    // Byte offsets within the ELF header of the two table offsets, then of entry size and count
    // for segments and for sections; they must agree with the order in which ElfImage writes.
    return is64 ? ElfHeaderFields{32, 40, 54, 56, 58, 60} : ElfHeaderFields{28, 32, 42, 44, 46, 48};
}

Bytes ElfImage(const ElfShape& shape, size_t minimumSize) {
    const ElfWriter w(shape.bigEndian);
    const size_t word = shape.is64 ? 8 : 4;
    const size_t headerSize = shape.is64 ? 64 : 52;
    const size_t phentsize = shape.is64 ? 56 : 32;
    const size_t shentsize = shape.is64 ? 64 : 40;
    const uint64_t phoff = shape.segments.empty() ? 0 : headerSize;
    // The section table follows the segment table directly: with two segments in a 64-bit image it
    // starts at 64 + 56 * 2 = 176. An absent table has offset 0.
    const uint64_t shoff = shape.sections.empty() ? 0 : headerSize + phentsize * shape.segments.size();

    Bytes out = {0x7F, 'E', 'L', 'F', static_cast<uint8_t>(shape.is64 ? 2 : 1),
                 static_cast<uint8_t>(shape.bigEndian ? 2 : 1), 1};
    out.resize(16, 0);
    w.Put(out, 2, 2);     // e_type: executable
    w.Put(out, 0x3E, 2);  // e_machine
    w.Put(out, 1, 4);     // e_version
    w.Put(out, 0, word);  // e_entry
    w.Put(out, phoff, word);
    w.Put(out, shoff, word);
    w.Put(out, 0, 4);  // e_flags
    w.Put(out, headerSize, 2);
    w.Put(out, phentsize, 2);
    w.Put(out, shape.segments.size(), 2);
    w.Put(out, shentsize, 2);
    w.Put(out, shape.sections.size(), 2);
    w.Put(out, 0, 2);  // e_shstrndx
    for (const ElfPart& p : shape.segments) {
        w.Put(out, p.type, 4);
        if (shape.is64) w.Put(out, 0, 4);  // p_flags comes second in 64-bit headers
        w.Put(out, p.offset, word);
        w.Put(out, 0, word);  // p_vaddr
        w.Put(out, 0, word);  // p_paddr
        w.Put(out, p.size, word);
        w.Put(out, p.size, word);  // p_memsz
        // In 32-bit headers p_flags stands here, after p_memsz.
        if (!shape.is64) w.Put(out, 0, 4);
        w.Put(out, 0, word);  // p_align
    }
    for (const ElfPart& s : shape.sections) {
        w.Put(out, 0, 4);  // sh_name
        w.Put(out, s.type, 4);
        w.Put(out, 0, word);  // sh_flags
        w.Put(out, 0, word);  // sh_addr
        w.Put(out, s.offset, word);
        w.Put(out, s.size, word);
        w.Put(out, 0, 4);     // sh_link
        w.Put(out, 0, 4);     // sh_info
        w.Put(out, 1, word);  // sh_addralign
        w.Put(out, 0, word);  // sh_entsize
    }
    // Only ever grows the image, so a small minimumSize can't cut off the tables.
    if (out.size() < minimumSize) out.resize(minimumSize, 0);
    return out;
}

}  // namespace kelvane::test
