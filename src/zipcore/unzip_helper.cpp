#include "zipcore/unzip_helper.h"

#include "zipcore/exceptions.h"
#include "zipcore/inflate.h"
#include "zipcore/unzip_frame.h"
#include "zipcore/zip_crypt.h"

namespace kelvane {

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
    UnzipFrame frame({source_, decoder_, output_, PackedSize, UnpackedSize, &ProgressHandler, &crc_,
                      &currentProgress_});
    try {
        Dispatch(frame);
    } catch (...) {
        // The bytes decoded before the failure still go out. Should this
        // flush fail too, its exception is the one the caller sees.
        frame.FlushOutput();
        throw;
    }
    frame.FlushOutput();
    return ~crc_;
}

void TKzUnzipHelper::Dispatch(UnzipFrame& frame) {
    if (decoder_ != nullptr) {
        decoder_->VerifyHeader();
        frame.DeductEncryptionHeader();
    }
    switch (MethodCode) {
        case 0:
            frame.CopyStored();
            break;
        case 8:
            Inflate(frame);
            break;
        default:
            throw EKzZipInvalidMethod();
    }
}

}  // namespace kelvane
