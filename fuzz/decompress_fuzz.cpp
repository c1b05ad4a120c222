// libFuzzer target: Decompress over arbitrary bytes, for every method value
// (the library methods bzip2 12, LZMA 14, Zstandard 93 and xz 95 among
// them), optionally through a traditional-encryption decoder.
//
// Input: byte 0 the method; byte 1 the settings (bit 0: 8 KB dictionary,
// and for LZMA the end marker, as flag bit 1 is both; bit 1: three trees,
// bit 2: attach a decoder with the one-byte check,
// bits 3-7: UnpackedSize as a multiple of 4099 bytes, 0 = none); bytes 2-3
// the check value's top bits for the decoder; the rest is the entry.
#include <cstddef>
#include <cstdint>

#include "platform/exceptions.h"
#include "support/memory_stream.h"
#include "zipcore/unzip_helper.h"
#include "zipcore/zip_crypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvane;
    if (size < 4) return 0;
    const uint8_t method = data[0];
    const uint8_t settings = data[1];
    const uint32_t check = uint32_t{data[2]} << 24 | uint32_t{data[3]} << 16;
    test::MemoryStream source(test::Bytes(data + 4, data + size));
    test::MemoryStream sink;
    TStream* sourceVariable = &source;
    TKzZDecoder decoder("fuzz", &sourceVariable, check, true);
    decoder.Retries = 1;
    TKzUnzipHelper helper(&sourceVariable, (settings & 4) ? &decoder : nullptr, &sink);
    helper.MethodCode = method;
    helper.DictionarySelector = (settings & 1) ? 2 : 1;
    helper.ExplodeTrees = (settings & 2) ? 3 : 2;
    helper.EndMarker = (settings & 1) != 0;
    helper.UnpackedSize = int64_t{settings >> 3} * 4099;
    int64_t lastPercent = -1;
    helper.ProgressHandler = [&](uint8_t percent, bool&) {
        if (percent <= lastPercent || percent > 100) __builtin_trap();
        lastPercent = percent;
    };
    try {
        helper.Decompress();
    } catch (const Exception&) {
        // Every documented failure is one of ours; anything else escapes and
        // is reported by the fuzzer.
    }
    return 0;
}
