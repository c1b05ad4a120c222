// CRC-32 by carry-less multiplication (x86 PCLMULQDQ, and VPCLMULQDQ on
// 256-bit registers), chosen at run time by AccumulateCrc32 where the
// processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvane {

// True when this processor can run FoldCrc32.
bool CarrylessFoldAvailable();

// The running value `crc` after the `length` bytes at `p`; the same contract
// as AccumulateCrc32. `length` must be at least kFoldMinimum and a multiple
// of kFoldBlock; only call it when CarrylessFoldAvailable().
inline constexpr size_t kFoldBlock = 16;
inline constexpr size_t kFoldMinimum = 64;
uint32_t FoldCrc32(uint32_t crc, const uint8_t* p, size_t length);

// True when this processor can run FoldCrc32Wide (VPCLMULQDQ with AVX2).
bool WideCarrylessFoldAvailable();

// FoldCrc32 on 256-bit registers, twice the blocks per instruction. `length`
// must be at least kWideFoldMinimum and a multiple of kFoldBlock; only call
// it when WideCarrylessFoldAvailable().
inline constexpr size_t kWideFoldMinimum = 128;
uint32_t FoldCrc32Wide(uint32_t crc, const uint8_t* p, size_t length);

}  // namespace kelvane
