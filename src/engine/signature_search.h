// The one search for ZIP signatures in a damaged file. It gives exactly the
// offsets a probe of 4 bytes at every position would give, but looks at the
// buffered bytes directly: a scan must keep up with the disk.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace kelvane {

class TFileBufferedStream64;

// Looks for the first offset in [position, limit) at which one of
// `signatures` (little-endian "PK" values) starts. Found: the stream stands
// at that offset and the result is true. Not found: the stream stands at
// `limit`, or at the last offset where 4 bytes could still start when that
// comes first, and the result is false.
bool SeekNextSignature(TFileBufferedStream64& stream, std::span<const uint32_t> signatures, int64_t limit);

// How far one search step may run before a scan looks at the stop flag, the
// window and the gauge again.
inline constexpr int64_t kScanSlice = 4 << 20;

// The search loops over bytes in memory; SeekNextSignature runs the fastest
// this processor has, chosen once.
enum class TScanKernel { kPortable, kSse2, kAvx2 };

// The kernels this processor can run, slowest first.
std::vector<TScanKernel> AvailableScanKernels();

// Offset within `bytes` of the first of `signatures` starting before `end`,
// or -1; `end` + 3 must not pass the end of `bytes`.
int64_t FindSignature(std::span<const uint8_t> bytes, size_t end, std::span<const uint32_t> signatures,
                      TScanKernel kernel);

}  // namespace kelvane
