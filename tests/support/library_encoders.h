// The encoders of the system's compression libraries, for tests that need
// streams the formats' own writers made: bzip2, LZMA in the form a ZIP
// entry stores it, Zstandard and xz.
#pragma once

#include "support/temp_dir.h"

namespace kelvane::test {

Bytes Bzip2Compress(const Bytes& data);
// The ZIP entry's LZMA data: version, properties size and the 5 property
// bytes, then the raw stream, with LZMA's end marker when `endMarker` (the
// entry then sets flag bit 1).
Bytes ZipLzmaCompress(const Bytes& data, bool endMarker);
Bytes ZstandardCompress(const Bytes& data);
Bytes XzCompress(const Bytes& data);

}  // namespace kelvane::test
