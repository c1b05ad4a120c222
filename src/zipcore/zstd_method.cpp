#include <zstd.h>
#include <zstd_errors.h>

#include <memory>
#include <new>
#include <string>

#include "zipcore/library_methods.h"
#include "zipcore/library_stream.h"

namespace kelvane {
namespace {

constexpr const char* kZstandard = "Zstandard";
constexpr int kWindowLogLimit = 30;
static_assert(uint64_t{1} << kWindowLogLimit == kLibraryDecoderMemoryLimit);

struct TFreeContext {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// The window the frame at the start of `input` asks for, in MiB (RFC 8878,
// 3.1.1.1): a window descriptor byte, or with the single-segment flag the
// content size. Above the limit when the header is not there to read.
uint64_t WindowMiB(std::span<const uint8_t> input) {
    constexpr uint64_t kUnknown = (kLibraryDecoderMemoryLimit >> 20) + 1;
    if (input.size() < 6) return kUnknown;
    uint64_t window = 0;
    if ((input[4] & 0x20) == 0) {
        const unsigned descriptor = input[5];
        const uint64_t base = uint64_t{1} << (10 + (descriptor >> 3));
        window = base + base / 8 * (descriptor & 7);
    } else {
        window = ZSTD_getFrameContentSize(input.data(), input.size());
        if (window == ZSTD_CONTENTSIZE_ERROR || window == ZSTD_CONTENTSIZE_UNKNOWN) return kUnknown;
    }
    return (window + (uint64_t{1} << 20) - 1) >> 20;
}

// The library's refusal of the data, as ours.
[[noreturn]] void RaiseFor(size_t result, std::span<const uint8_t> input) {
    switch (ZSTD_getErrorCode(result)) {
    case ZSTD_error_memory_allocation: throw std::bad_alloc();
    case ZSTD_error_frameParameter_windowTooLarge:
        throw EKzZipMethodMemory(kZstandard, WindowMiB(input), kLibraryDecoderMemoryLimit >> 20);
    case ZSTD_error_prefix_unknown: throw EKzZipMethodData(kZstandard, "it does not start with a Zstandard frame");
    case ZSTD_error_checksum_wrong: throw EKzZipMethodData(kZstandard, "the data does not match its own checksum");
    case ZSTD_error_dictionary_wrong: throw EKzZipMethodData(kZstandard, "it needs a dictionary");
    case ZSTD_error_frameParameter_unsupported:
    case ZSTD_error_version_unsupported:
        throw EKzZipMethodData(kZstandard, "its frame asks for options this decoder does not know");
    default: throw EKzZipMethodData(kZstandard, "the data is damaged");
    }
}

}  // namespace

// One or more frames, one after the other, as a multi-threaded writer makes
// them; the data is complete when its last frame is.
bool UnZstandard(TUnzipFrame& frame) {
    const std::unique_ptr<ZSTD_DCtx, TFreeContext> context(ZSTD_createDCtx());
    if (!context) throw std::bad_alloc();
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kWindowLogLimit);
    bool frameEnded = false;
    RunLibraryDecoder(frame, kZstandard, [&](std::span<const uint8_t> input, std::span<uint8_t> output) {
        ZSTD_inBuffer in{input.data(), input.size(), 0};
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        const size_t result = ZSTD_decompressStream(context.get(), &out, &in);
        if (ZSTD_isError(result)) RaiseFor(result, input);
        if (in.pos != 0 || out.pos != 0) frameEnded = result == 0;
        return TCodecStep{in.pos, out.pos, false};
    });
    return frameEnded;
}

}  // namespace kelvane
