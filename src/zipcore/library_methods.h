// The methods whose decoders come from the system's libraries: bzip2 (12),
// LZMA (14), Zstandard (93) and xz (95). Each runs inside the frame as
// Inflate does: compressed bytes come from the frame's input buffer,
// decoded bytes go out through its output buffer, so CRC-32, flushes,
// progress and Stop are the same as for every other method.
//
// Each returns true when the data ended where its format says it ends (the
// end of the bzip2 or xz stream, LZMA's end marker or declared size, the
// end of the last Zstandard frame), false when the compressed bytes ran out
// first; either way everything decoded has been written. Data the library
// rejects raises EKzZipMethodData naming the cause; data that asks for more
// memory than kLibraryDecoderMemoryLimit raises EKzZipMethodMemory; running
// out of memory raises std::bad_alloc.
#pragma once

#include <cstdint>

namespace kelvane {

class TUnzipFrame;

// The most a library decoder may allocate for one entry. The formats let a
// header ask for gigabytes (a 4 GiB LZMA dictionary, a 2 GiB Zstandard
// window); the writers in use stay far below this.
inline constexpr uint64_t kLibraryDecoderMemoryLimit = uint64_t{1} << 30;

// A build for a system without these libraries (the Windows cross build)
// decodes none of the four: they are then refused like any method without
// a decoder, before a byte is read.
#ifdef KELVANE_NO_LIBRARY_METHODS
inline constexpr bool kLibraryMethodsBuiltIn = false;
#else
inline constexpr bool kLibraryMethodsBuiltIn = true;
#endif

bool Bunzip2(TUnzipFrame& frame);
// `endMarker` is general-purpose flag bit 1: the stream ends with LZMA's
// end-of-stream marker rather than after the declared size.
bool UnLzma(TUnzipFrame& frame, bool endMarker);
bool UnZstandard(TUnzipFrame& frame);
bool UnXz(TUnzipFrame& frame);

}  // namespace kelvane
