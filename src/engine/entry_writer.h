// Writing salvaged entries and directory records to the repaired file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "zipformat/zip_records.h"

namespace kelvane {

class TFileStream64;
class TStreamView;
struct TCopyWatch;

// Writes the local header, `leadingZeros` zero bytes, the data through the
// view and, for bit 3, the data descriptor; records where the header went.
// Sizes that do not fit 32 bits go into a ZIP64 field (and a 64-bit
// descriptor). False when the watch saw a Stop: the entry is then cut off
// again, the target as it was before. Raises EReadError when the data could
// not be read in full and EFWriteError when the target took less than it was
// given.
bool WriteLocalEntry(TFileStream64& target, TEntryRecord& record, TStreamView& view, const TCopyWatch& watch,
                     uint64_t leadingZeros = 0);

// The entry's central directory file header, with a ZIP64 field for the
// values that do not fit 32 bits. Version made by, external attributes and
// comment are the surviving record's; without one, the version needed
// stands for the version made by (host MS-DOS) and the others are empty.
ByteBuffer CentralRecordBytes(const TEntryRecord& record, uint16_t internalAttributes);

// Signature, then the given parts.
ByteBuffer RecordBytes(uint32_t signature, std::initializer_list<std::span<const uint8_t>> parts);

// Hands the target's gathered writes on, then raises EFWriteError naming it
// when any write to it fell short: going on would report success over a
// truncated archive.
void RequireCompleteWrites(TFileStream64& target);

}  // namespace kelvane
