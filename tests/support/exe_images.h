// Executable headers written field by field, for the image-length probe:
// just the fields it reads, the rest zeros. Neither image would run.
#pragma once

#include <cstdint>
#include <vector>

#include "support/temp_dir.h"

namespace kelvane::test {

// A section's raw data as its header declares it.
struct PeSection {
    uint32_t rawPointer = 0;
    uint32_t rawSize = 0;
};

// An MS-DOS header whose offset 60 points at a PE signature at `peOffset`,
// a COFF file header with the section count and symbol table, a 224-byte
// optional header, then the section headers. The file is those bytes alone.
Bytes PeImage(const std::vector<PeSection>& sections, uint32_t peOffset = 64, uint32_t symbolTable = 0,
              uint32_t symbols = 0);

// A program segment or a section as its header declares it.
struct ElfPart {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t type = 1;  // for sections: 8 takes no room in the file
};

struct ElfShape {
    bool is64 = true;
    bool bigEndian = false;
    std::vector<ElfPart> segments = {};
    std::vector<ElfPart> sections = {};
};

// The ELF header, then the program header table, then the section header
// table, each entry of the class's size; `minimumSize` pads with zeros.
Bytes ElfImage(const ElfShape& shape, size_t minimumSize = 0);

// Offsets of the ELF header's fields that tests bend.
struct ElfHeaderFields {
    size_t phoff, shoff, phentsize, phnum, shentsize, shnum;
};
ElfHeaderFields ElfFieldsOf(bool is64);

}  // namespace kelvane::test
