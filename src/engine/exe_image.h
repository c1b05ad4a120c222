// How long the executable image at the front of a damaged self-extracting
// file is, by its own headers: what padding restores when the repaired file
// would be shorter than the program its stub was cut from.
#pragma once

#include <cstdint>

namespace kelvane {

class TStream64;

// The length of the executable image the source's headers describe:
// - PE/COFF: with a symbol table, the end of the COFF string table behind
//   it; else the furthest end of the headers or of any section's raw data.
// - ELF (32- or 64-bit, either byte order): the furthest end of its header,
//   its program and section header tables, any segment's file bytes and any
//   section that takes room in the file.
// The source's size when neither applies or a header does not hold: one
//   that cannot be read in full, an ELF table outside the file, an end
//   beyond 64-bit positions. Ends beyond the file are taken as they stand:
//   the image of a cut-off file. Reads nothing outside the file; the
//   source's position is left as it was.
int64_t GetExeImageEnd(TStream64& source);

// The system a program is for, by its first headers.
enum class TExeSystem { kUnknown, kWindows, kLinux };

// kWindows for a PE image ("MZ", and "PE\0\0" where the MS-DOS header points),
// kLinux for an ELF image, kUnknown for anything else or a header that
// cannot be read. The source's position is left as it was.
TExeSystem ExeSystemOf(TStream64& source);

}  // namespace kelvane
