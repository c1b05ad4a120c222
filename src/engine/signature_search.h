// The one search for ZIP signatures in a damaged file. It gives exactly the
// offsets a probe of 4 bytes at every position would give, but looks at the
// buffered bytes directly: a scan must keep up with the disk.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace kelvane {

class TFileBufferedStream64;

// Looks for the first offset in [position, limit) at which one of
// `signatures` (little-endian "PK" values) starts. Found: the stream stands
// at that offset and the result is true. Not found: the stream stands at
// `limit`, or at the last offset where 4 bytes could still start when that
// comes first, and the result is false.
bool SeekNextSignature(TFileBufferedStream64& stream, std::span<const uint32_t> signatures, int64_t limit);

}  // namespace kelvane
