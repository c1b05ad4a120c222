// Seeded sample data for decompressor tests: the same seed gives the same
// bytes on every run.
#pragma once

#include <cstdint>

#include "support/temp_dir.h"

namespace kelvane::test {

// Uniformly random bytes.
Bytes RandomBytes(size_t size, uint32_t seed);
// Words of a small vocabulary separated by spaces and line breaks.
Bytes Text(size_t size, uint32_t seed);

}  // namespace kelvane::test
