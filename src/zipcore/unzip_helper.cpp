#include "zipcore/unzip_helper.h"

#include <optional>

#include "zipcore/exceptions.h"
#include "zipcore/inflate.h"
#include "zipcore/legacy_methods.h"
#include "zipcore/library_methods.h"
#include "zipcore/sliding_window_stream.h"
#include "zipcore/unzip_frame.h"
#include "zipcore/zip_crypt.h"
#include "zipcore/zip_methods.h"

namespace kelvane {
namespace {

// Deflate (8) and Deflate64 (9) are the two variants of one decoder.
std::optional<TInflateVariant> InflateVariantOf(uint8_t method) {
    if (method == 8) return TInflateVariant::kDeflate;
    if (method == 9) return TInflateVariant::kDeflate64;
    return std::nullopt;
}

}  // namespace

uint8_t PercentOf(int64_t done, int64_t total) {
    // Large totals are counted in 256-byte units, as the 32-bit original did
    // to keep done × 100 in range; kept so that every percentage is the same.
    if (total > 16384000) {
        done = static_cast<int64_t>(static_cast<uint64_t>(done + 128) >> 8);
        total = static_cast<int64_t>(static_cast<uint64_t>(total + 128) >> 8);
    }
    if (total <= 0) return 0;
    if (total <= done) return 100;
    return static_cast<uint8_t>(done * 100 / total);
}

TKzUnzipHelper::TKzUnzipHelper(TStream* const* source, TKzZDecoder* decoder, TStream* output)
    : PackedSize((*source)->Size()), source_(source), decoder_(decoder), output_(output) {}

TKzUnzipHelper::~TKzUnzipHelper() = default;

uint32_t TKzUnzipHelper::Decompress() {
    // Reduced and imploded entries copy earlier output back, which the
    // sliding window keeps readable.
    std::unique_ptr<TKzSlidingWindowStream> window;
    if (MethodCode >= 2 && MethodCode <= 6) window = std::make_unique<TKzSlidingWindowStream>(*output_);
    // Inflate keeps its window in the frame's own buffer; no other method
    // reads that buffer back.
    const std::optional<TInflateVariant> variant = InflateVariantOf(MethodCode);
    TUnzipFrame frame({source_, decoder_, window ? window.get() : output_, PackedSize, UnpackedSize, &ProgressHandler,
                      &crc_, &currentProgress_, variant ? InflateWindow(*variant) : 0});
    try {
        Dispatch(frame);
    } catch (...) {
        // The bytes decoded before the failure still reach the output. An
        // exception of this clean-up replaces the one that led to it.
        CleanUp(frame, window.get());
        throw;
    }
    CleanUp(frame, window.get());
    return ~crc_;
}

void TKzUnzipHelper::CleanUp(TUnzipFrame& frame, TKzSlidingWindowStream* window) {
    try {
        frame.FlushOutput();
    } catch (...) {
        if (window != nullptr) window->FlushWindow();
        throw;
    }
    if (window != nullptr) window->FlushWindow();
}

bool TKzUnzipHelper::Decodes(uint16_t method) { return MethodDecodes(method); }

void TKzUnzipHelper::Dispatch(TUnzipFrame& frame) {
    if (decoder_ != nullptr) {
        decoder_->VerifyHeader();
        frame.DeductEncryptionHeader();
    }
    switch (MethodCode) {
        case 0:
            frame.CopyStored();
            break;
        case 1:
            Unshrink(frame);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            Unreduce(frame, MethodCode - 1);
            break;
        case 6:
            Explode(frame, DictionarySelector == 2 ? 7 : 6, ExplodeTrees == 3);
            break;
        case kMethodDeflated:
        case kMethodDeflate64:
            streamComplete_ = Inflate(frame, *InflateVariantOf(MethodCode));
            return;
#ifndef KELVANE_NO_LIBRARY_METHODS
        case kMethodBzip2:
            streamComplete_ = Bunzip2(frame);
            return;
        case kMethodLzma:
            streamComplete_ = UnLzma(frame, EndMarker);
            return;
        case kMethodZstandard:
            streamComplete_ = UnZstandard(frame);
            return;
        case kMethodXz:
            streamComplete_ = UnXz(frame);
            return;
#endif
        default:
            // Tokenized (7), PKWARE DCL imploded (10), PPMd (98), AES (99)
            // and every number nobody has published a decoder for here.
            throw EKzZipInvalidMethod();
    }
    // Stored data ends with its packed size, which CopyStored read in full;
    // the legacy methods have no end marker and end at the declared size.
    streamComplete_ = MethodCode == 0 || frame.BytesProduced() >= frame.UnpackedSize();
}

}  // namespace kelvane
