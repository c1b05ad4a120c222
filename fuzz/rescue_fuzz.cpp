// libFuzzer target: the rescue of an entry's data over arbitrary bytes, as
// Deflate or Deflate64, with the sizes and the CRC-32 the entry claims.
// Whatever the bytes, the rescue ends, writes exactly the claimed size, and
// keeps its holes inside it.
//
// Input: byte 0 the variant (bit 0: Deflate64) and the uncompressed size's
// scale (bits 1-7: the size in units of 509 bytes, 0 = 1 byte); bytes 1-4
// the CRC-32, least significant first; the rest is the compressed data.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/entry_rescue.h"
#include "platform/exceptions.h"
#include "platform/file_handle.h"
#include "support/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvane;
    if (size < 5) return 0;
    TRescueEntry entry;
    entry.method = (data[0] & 1) != 0 ? 9 : 8;
    const unsigned scale = data[0] >> 1;
    entry.uncompressedSize = scale == 0 ? 1 : uint64_t{scale} * 509;
    entry.crc32 = uint32_t{data[1]} | uint32_t{data[2]} << 8 | uint32_t{data[3]} << 16 | uint32_t{data[4]} << 24;
    entry.compressedSize = size - 5;
    test::MemoryStream compressed(test::Bytes(data + 5, data + size));
    // A small budget keeps each input quick; the search it bounds is the same.
    TRescueOptions options;
    options.correctionBudget = 1 << 16;
    static const std::string path = "/tmp/kelvane-rescue-fuzz-" + std::to_string(getpid());
    TRescueResult result;
    {
        TFileStream64 out(path, kCreateMode);
        result = RescueEntryData(entry, compressed, out, options);
        if (out.Size() != static_cast<int64_t>(result.size)) __builtin_trap();
    }
    if (result.size != entry.uncompressedSize) __builtin_trap();
    result.holes.ForEach([&](const TByteRange& hole) {
        if (hole.start < 0 || hole.end > static_cast<int64_t>(result.size)) __builtin_trap();
    });
    return 0;
}
